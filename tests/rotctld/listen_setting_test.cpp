#include "rotctld/listen_setting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected outcome for one value; error stands for a non-empty Error, and all refused rows expect
// Enabled false, an empty address and port 0.
struct Row {
  std::string value;
  bool enabled;
  std::string address;
  int port;
  bool error;
};

TEST(ListenSetting, ValuesOfTheKey) {
  const std::vector<Row> rows = {
      {"", false, "", 0, false},
      {"4533", true, "127.0.0.1", 4533, false},
      {"0", true, "127.0.0.1", 0, false},
      {"65535", true, "127.0.0.1", 65535, false},
      {"0.0.0.0:4533", true, "0.0.0.0", 4533, false},
      {"192.168.1.20:4534", true, "192.168.1.20", 4534, false},
      {"[::]:4533", true, "::", 4533, false},
      {"[::1]:4533", true, "::1", 4533, false},
      // Not checked here, only split: the server says a bad address is bad.
      {"nonsense:4533", true, "nonsense", 4533, false},
      {"65536", false, "", 0, true},
      {"99999999999999999999", false, "", 0, true},
      {"abc", false, "", 0, true},
      {"4533x", false, "", 0, true},
      {"-4533", false, "", 0, true},
      {":4533", false, "", 0, true},
      {"0.0.0.0:", false, "", 0, true},
      {"0.0.0.0:port", false, "", 0, true},
      {"::1:4533", false, "", 0, true},
      {"[]:4533", false, "", 0, true},
      {"[::1:4533", false, "", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("[rotctld]=" + row.value);
    const TListenSetting setting = ParseListenSetting(row.value);
    EXPECT_EQ(setting.Enabled, row.enabled);
    EXPECT_EQ(setting.Address, row.address);
    EXPECT_EQ(setting.Port, row.port);
    EXPECT_EQ(!setting.Error.empty(), row.error);
    if (row.error) {
      // Each refusal's message must contain the rejected value verbatim, so "65536" appears in the
      // text reported for "65536".
      EXPECT_NE(setting.Error.find(row.value), std::string::npos);
    }
  }
}

// IPv6 addresses are bracketed so the port's colon stays apart from the address's own colons, the
// reverse of what ParseListenSetting accepts.
TEST(ListenSetting, AddressTextBracketsIPv6) {
  EXPECT_EQ(ListenAddressText("127.0.0.1", 4533), "127.0.0.1:4533");
  EXPECT_EQ(ListenAddressText("::1", 4533), "[::1]:4533");
}

}  // namespace
