/*
 * Turns the raw text of three config keys into a receiver server, a beamwidth and a dwell time.
 * Each parser returns a usable value and an error text instead of failing, keeping the default on
 * bad text. The endpoint reuses the listening-address splitter, then adds the checks a server to
 * connect to needs. ParseSettings collects the non-empty errors in the order receiver, beam,
 * dwell.
 */
#include "receiver/receiver_setting.h"

#include <cmath>
#include <optional>

#include "config/config_reader.h"
#include "receiver/decimal_text.h"
#include "rotctld/listen_setting.h"

namespace receiver {

namespace {

bool IsHostNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// The '.' lets an IPv6 address end in dotted IPv4 form.
bool IsIPv6Character(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
         c == '.';
}

bool AllOf(std::string_view text, bool (*accepted)(char)) {
  for (const char c : text) {
    if (!accepted(c)) return false;
  }
  return true;
}

Endpoint FailedEndpoint(std::string_view value) {
  Endpoint endpoint;
  endpoint.Error = "[receiver]=" + std::string(value) + ": not a host and port";
  return endpoint;
}

// The key carries its "=", so this gives for example "[beam]=abc: not a beamwidth above 0
// degrees".
Number Failed(std::string_view key, std::string_view value, std::string_view why, double fallback) {
  return Number{fallback, std::string(key) + std::string(value) + ": " + std::string(why)};
}

}  // namespace

Endpoint ParseEndpoint(std::string_view value) {
  // Empty names no server and gives no error, unlike any value that fails below.
  if (value.empty()) return {};
  // The listening address's split: a port alone, ADDRESS:PORT, [IPv6]:PORT.
  const TListenSetting split = ParseListenSetting(value);
  if (!split.Error.empty() || !split.Enabled) return FailedEndpoint(value);
  // A server to connect to has a port; 0 only means "any" to a listener.
  if (split.Port == 0) return FailedEndpoint(value);
  // Bracketed text must give an address holding a ':' and only hex digits, ':' and '.'; names are
  // then checked against the host-name set.
  const bool bracketed = value.front() == '[';
  if (bracketed) {
    if (split.Address.find(':') == std::string::npos || !AllOf(split.Address, IsIPv6Character)) {
      return FailedEndpoint(value);
    }
  } else if (!AllOf(split.Address, IsHostNameCharacter)) {
    return FailedEndpoint(value);
  }
  Endpoint endpoint;
  endpoint.Enabled = true;
  // A port alone: the receiver's server runs on this computer.
  endpoint.Host =
      value.find(':') == std::string_view::npos ? std::string(DefaultHost) : split.Address;
  endpoint.Port = split.Port;
  return endpoint;
}

Number ParseBeam(std::string_view value) {
  if (value.empty()) return {DefaultBeam, ""};
  const std::optional<double> degrees = ParseDecimal(value);
  // The negated test also rejects NaN; "0" and "-3" fail and give 3 degrees.
  if (!degrees || !std::isfinite(*degrees) || !(*degrees > 0)) {
    return Failed("[beam]=", value, "not a beamwidth above 0 degrees", DefaultBeam);
  }
  return {*degrees, ""};
}

Number ParseDwell(std::string_view value) {
  if (value.empty()) return {DefaultDwell, ""};
  const std::optional<double> seconds = ParseDecimal(value);
  // Negated so NaN fails too; "0.1" gives 2 seconds and an error, while "30" is accepted.
  if (!seconds || !(*seconds >= MinDwell && *seconds <= MaxDwell)) {
    return Failed("[dwell]=", value, "not between 0.2 and 30 seconds", DefaultDwell);
  }
  return {*seconds, ""};
}

// Each field takes the parser's value even on error, so a bad line still leaves the default in
// use.
Settings ParseSettings(const TToolSettings& settings) {
  Settings parsed;
  parsed.Receiver = ParseEndpoint(settings.Receiver);
  if (!parsed.Receiver.Error.empty()) parsed.Errors.push_back(parsed.Receiver.Error);
  const Number beam = ParseBeam(settings.Beam);
  parsed.Beam = beam.Value;
  if (!beam.Error.empty()) parsed.Errors.push_back(beam.Error);
  const Number dwell = ParseDwell(settings.Dwell);
  parsed.Dwell = dwell.Value;
  if (!dwell.Error.empty()) parsed.Errors.push_back(dwell.Error);
  return parsed;
}

}  // namespace receiver
