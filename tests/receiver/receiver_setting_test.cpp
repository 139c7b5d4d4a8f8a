/*
 * Checks how the receiver settings are parsed: the endpoint text, the beamwidth and the dwell time
 * each alone, then all three together from TToolSettings, and the strict decimal form beneath the
 * numbers. Each test runs a table of rows through one parser under SCOPED_TRACE, so a failing row
 * names its input. A rejected value keeps the default (endpoint disabled, 3 degrees, 2 seconds)
 * and gives an error built from the key, the value and a fixed phrase. ParseSettings gathers those
 * errors in key order and keeps every value that did parse.
 */
#include "receiver/receiver_setting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config_reader.h"
#include "receiver/decimal_text.h"

namespace {

TEST(ReceiverSetting, ReceiverValues) {
  struct Row {
    std::string value;
    bool enabled;
    std::string host;
    int port;
  };
  const std::vector<Row> rows = {
      {"", false, "", 0},
      {"4532", true, "127.0.0.1", 4532},
      {"65535", true, "127.0.0.1", 65535},
      {"1", true, "127.0.0.1", 1},
      {"192.168.1.30:4532", true, "192.168.1.30", 4532},
      {"sdr.local:4532", true, "sdr.local", 4532},
      {"my-sdr_2:4532", true, "my-sdr_2", 4532},
      {"[::1]:4532", true, "::1", 4532},
      {"[fe80::1:AB]:4533", true, "fe80::1:AB", 4533},
      {"[::ffff:192.168.1.30]:4532", true, "::ffff:192.168.1.30", 4532},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("[receiver]=" + row.value);
    const receiver::Endpoint endpoint = receiver::ParseEndpoint(row.value);
    EXPECT_EQ(endpoint.Enabled, row.enabled);
    EXPECT_EQ(endpoint.Host, row.host);
    EXPECT_EQ(endpoint.Port, row.port);
    EXPECT_EQ(endpoint.Error, "");
  }
}

// Every rejected value gives the same endpoint as the empty value: disabled, empty host, port 0.
// Unlike the empty value, it also gives the error "[receiver]=<value>: not a host and port". The
// rows cover ports outside 1 to 65535, a missing host or port, IPv6 without or with broken
// brackets, and characters no host name has.
TEST(ReceiverSetting, ReceiverValuesThatNameNoServer) {
  const std::vector<std::string> values = {
      "abc",               // no port
      "0",                 // a port to listen on, not to connect to
      "127.0.0.1:0",       //
      "65536",             //
      "-4532",             //
      "4532x",             //
      ":4532",             // no host
      "host:",             // no port
      "host:port",         //
      "::1:4532",          // IPv6 without brackets
      "[::1:4532",         //
      "[]:4532",           //
      "[sdr.local]:4532",  // a name in brackets
      "[1.2.3.4]:4532",    // no colon: not IPv6
      "[::1%eth0]:4532",   // no zone
      "s/dr:4532",         // not a host name
      "sdr@home:4532",     //
  };
  for (const std::string& value : values) {
    SCOPED_TRACE("[receiver]=" + value);
    const receiver::Endpoint endpoint = receiver::ParseEndpoint(value);
    EXPECT_FALSE(endpoint.Enabled);
    EXPECT_EQ(endpoint.Host, "");
    EXPECT_EQ(endpoint.Port, 0);
    EXPECT_EQ(endpoint.Error, "[receiver]=" + value + ": not a host and port");
  }
}

// A bad beam falls back to 3 degrees with an error. The accepted forms are ParseDecimal's: a sign,
// a leading or trailing point. The value must also be above 0, so "0", "0.0" and "-0" fail. The
// 400 nines pass the form but lie beyond the double range, so that row fails too.
TEST(ReceiverSetting, BeamValues) {
  struct Row {
    std::string value;
    double degrees;
    bool error;
  };
  const std::vector<Row> rows = {
      {"", 3, false},          {"3", 3, false},
      {"2.5", 2.5, false},     {"+0.8", 0.8, false},
      {".5", 0.5, false},      {"12.", 12, false},
      {"0.001", 0.001, false}, {"0", 3, true},
      {"0.0", 3, true},        {"-0", 3, true},
      {"-2", 3, true},         {"abc", 3, true},
      {"2,5", 3, true},  // a comma is no decimal point in params.cfg
      {"3deg", 3, true},       {"1e1", 3, true},
      {".", 3, true},          {"+", 3, true},
      {"1.2.3", 3, true},      {std::string(400, '9'), 3, true},  // beyond the double range
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("[beam]=" + row.value);
    const receiver::Number beam = receiver::ParseBeam(row.value);
    EXPECT_EQ(beam.Value, row.degrees);
    EXPECT_EQ(beam.Error,
              row.error ? "[beam]=" + row.value + ": not a beamwidth above 0 degrees" : "");
  }
}

// Dwell must lie within 0.2 to 30 seconds, both ends included. "0.2" and "30.0" pass, while
// "0.19", "0.1999999" and "30.0001" fail and fall back to 2 seconds.
TEST(ReceiverSetting, DwellValues) {
  struct Row {
    std::string value;
    double seconds;
    bool error;
  };
  const std::vector<Row> rows = {
      {"", 2, false},         {"2", 2, false},      {"0.2", 0.2, false}, {"30", 30, false},
      {"30.0", 30, false},    {"1.5", 1.5, false},  {"+5", 5, false},    {"0.19", 2, true},
      {"0.1999999", 2, true}, {"30.0001", 2, true}, {"99", 2, true},     {"0", 2, true},
      {"-1", 2, true},        {"two", 2, true},     {"2s", 2, true},     {"1,5", 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("[dwell]=" + row.value);
    const receiver::Number dwell = receiver::ParseDwell(row.value);
    EXPECT_EQ(dwell.Value, row.seconds);
    EXPECT_EQ(dwell.Error,
              row.error ? "[dwell]=" + row.value + ": not between 0.2 and 30 seconds" : "");
  }
}

// One bad key does not reset the others. With "sdr:4532", "x" and "5", the endpoint and the 5
// second dwell stand while beam returns to 3. Errors lists the keys as receiver, beam, dwell.
TEST(ReceiverSetting, SettingsFromTheReader) {
  struct Row {
    std::string name;
    TToolSettings tool;
    bool enabled;
    double beam;
    double dwell;
    std::vector<std::string> errors;
  };
  // Builds settings holding only the three keys under test; every other field keeps its default.
  const auto tool = [](std::string receiverValue, std::string beam, std::string dwell) {
    TToolSettings settings;
    settings.Receiver = std::move(receiverValue);
    settings.Beam = std::move(beam);
    settings.Dwell = std::move(dwell);
    return settings;
  };
  const std::vector<Row> rows = {
      {"none set: defaults", tool("", "", ""), false, 3, 2, {}},
      {"all set", tool("4532", "1.5", "0.5"), true, 1.5, 0.5, {}},
      {"every one wrong, in key order",
       tool("abc", "0", "99"),
       false,
       3,
       2,
       {"[receiver]=abc: not a host and port", "[beam]=0: not a beamwidth above 0 degrees",
        "[dwell]=99: not between 0.2 and 30 seconds"}},
      {"one wrong keeps the others",
       tool("sdr:4532", "x", "5"),
       true,
       3,
       5,
       {"[beam]=x: not a beamwidth above 0 degrees"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const receiver::Settings settings = receiver::ParseSettings(row.tool);
    EXPECT_EQ(settings.Receiver.Enabled, row.enabled);
    EXPECT_EQ(settings.Beam, row.beam);
    EXPECT_EQ(settings.Dwell, row.dwell);
    EXPECT_EQ(settings.Errors, row.errors);
  }
}

// ParseDecimal takes an optional sign, digits, and at most one point with a digit on at least one
// side. Blanks, an exponent, a hex prefix, a comma, words such as INF or nan, and an embedded NUL
// all give nullopt. The NUL row is built with an explicit length of 2 so that the byte after "1"
// reaches the parser.
TEST(DecimalText, Forms) {
  struct Row {
    std::string text;
    bool number;
    double value;
  };
  const std::vector<Row> rows = {
      {"0", true, 0},      {"-73", true, -73},
      {"+12", true, 12},   {"-0.5", true, -0.5},
      {".25", true, 0.25}, {"7.", true, 7},
      {"007", true, 7},    {"", false, 0},
      {"-", false, 0},     {".", false, 0},
      {"-.", false, 0},    {" 1", false, 0},
      {"1 ", false, 0},    {"1e3", false, 0},
      {"0x10", false, 0},  {"1..2", false, 0},
      {"--1", false, 0},   {"+-1", false, 0},
      {"INF", false, 0},   {"nan", false, 0},
      {"1,5", false, 0},   {std::string("1\0", 2), false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.text + "\"");
    const std::optional<double> value = receiver::ParseDecimal(row.text);
    // ASSERT rather than EXPECT, so *value is never read from an empty optional.
    ASSERT_EQ(value.has_value(), row.number);
    if (row.number) {
      EXPECT_EQ(*value, row.value);
    }
  }
}

}  // namespace
