#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Where the rotator server listens, from the value of "[rotctld]=" in
// params.cfg: "4533" listens on the loopback address only, "ADDRESS:PORT" on
// that address ("0.0.0.0:4533", "[::]:4533", "192.168.1.20:4533"). Port 0 lets
// the system pick a free port.
struct TListenSetting {
  bool Enabled = false;
  std::string Address;  // an IPv4 or IPv6 literal, not yet checked; brackets removed
  std::uint16_t Port = 0;
  std::string Error;  // why a non-empty value gives no server
};

inline constexpr std::string_view DefaultListenAddress = "127.0.0.1";

// An empty value gives no server and no error.
TListenSetting ParseListenSetting(std::string_view value);

// "127.0.0.1:4533", "[::1]:4533".
std::string ListenAddressText(std::string_view address, std::uint16_t port);
