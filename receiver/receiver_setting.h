#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TToolSettings;

// The receiver's settings from params.cfg, from the raw first words the config
// reader keeps: where its rigctld server is, the antenna's beamwidth and how
// long to dwell on each point. A value that cannot be used leaves the default
// and gives an error text naming the line and why.
namespace receiver {

inline constexpr std::string_view DefaultHost = "127.0.0.1";
inline constexpr double DefaultBeam = 3;   // degrees
inline constexpr double DefaultDwell = 2;  // seconds
inline constexpr double MinDwell = 0.2;
inline constexpr double MaxDwell = 30;

// "[receiver]=": "4532" is 127.0.0.1 port 4532; "HOST:PORT" names the host,
// an IPv6 address in brackets ("[::1]:4532"). A host is a name or an IPv4
// address (letters, digits, '.', '-', '_'), not looked up here.
struct Endpoint {
  bool Enabled = false;  // a server is named
  std::string Host;      // brackets removed
  std::uint16_t Port = 0;
  std::string Error;  // why a non-empty value names no server
};

// An empty value names no server and gives no error.
Endpoint ParseEndpoint(std::string_view value);

// A number from a key, or the key's default and why not.
struct Number {
  double Value = 0;
  std::string Error;
};

// "[beam]=": degrees, finite and above 0; "" gives DefaultBeam.
Number ParseBeam(std::string_view value);

// "[dwell]=": seconds, MinDwell to MaxDwell; "" gives DefaultDwell.
Number ParseDwell(std::string_view value);

struct Settings {
  Endpoint Receiver;
  double Beam = DefaultBeam;
  double Dwell = DefaultDwell;
  std::vector<std::string> Errors;  // in the order receiver, beam, dwell
};

Settings ParseSettings(const TToolSettings& settings);

}  // namespace receiver
