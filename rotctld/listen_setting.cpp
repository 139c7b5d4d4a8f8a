/*
 * Reads the "[rotctld]=" value into a TListenSetting. A value made only of digits is a port on
 * DefaultListenAddress. Anything else is split at its last colon into an address, with its
 * brackets stripped, and a port. Every rejection goes through Failed, so Error is set and Enabled
 * stays false. ListenAddressText writes the pair back, bracketing any address that holds a colon.
 */
#include "rotctld/listen_setting.h"

#include <charconv>

namespace {

bool ParsePort(std::string_view text, std::uint16_t& port) {
  // Allowing at most five digits keeps from_chars well away from unsigned overflow; "65536" still
  // passes this check and is caught by the range check.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

TListenSetting Failed(std::string_view value) {
  TListenSetting setting;
  setting.Error = "[rotctld]=" + std::string(value) + " is neither a port nor ADDRESS:PORT";
  return setting;
}

}  // namespace

TListenSetting ParseListenSetting(std::string_view value) {
  TListenSetting setting;
  // Enabled stays false and Error stays empty.
  if (value.empty()) return setting;
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    if (!ParsePort(value, setting.Port)) return Failed(value);
    setting.Address = DefaultListenAddress;
    setting.Enabled = true;
    return setting;
  }
  // The port follows the last colon; an IPv6 address is written in brackets.
  const std::size_t colon = value.rfind(':');
  // ":4533" has no address before its colon.
  if (colon == std::string_view::npos || colon == 0) return Failed(value);
  std::string_view address = value.substr(0, colon);
  if (address.front() == '[') {
    // "[]:1" leaves nothing between the brackets.
    if (address.size() < 3 || address.back() != ']') return Failed(value);
    address = address.substr(1, address.size() - 2);
  } else if (address.find(':') != std::string_view::npos) {
    // An unbracketed address with a colon, such as "::1:4533", is refused.
    return Failed(value);
  }
  // "host:" fails here, because its port is empty.
  if (!ParsePort(value.substr(colon + 1), setting.Port)) return Failed(value);
  setting.Address = address;
  setting.Enabled = true;
  return setting;
}

std::string ListenAddressText(std::string_view address, std::uint16_t port) {
  const std::string host(address);
  const std::string bracketed = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return bracketed + ":" + std::to_string(port);
}
