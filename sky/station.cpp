/*
 * Turns the station keys of the settings into a Station, and a Station back into display text.
 * ParseStation trims each key and reads latitude and longitude as whole numbers; failing those, it
 * reads a Maidenhead locator through LocatorCentre. It then applies the height, and the first bad
 * key returns its LineError text with no station.
 */
#include "sky/station.h"

#include <array>
#include <cmath>
#include <string_view>

#include "config/number_text.h"
#include "sky/text_fields.h"

namespace sky {
namespace {

using fields::LineError;
using fields::ScanWholeNumber;
using fields::TrimBlanks;

constexpr std::string_view kLatitudeKey = "[latitude]=";
constexpr std::string_view kLongitudeKey = "[longitude]=";
constexpr std::string_view kHeightKey = "[height]=";
constexpr std::string_view kLocatorKey = "[locator]=";

// One character pair of a locator: the first picks one of `count` cells of
// `widthDeg` in longitude, the second one of `count` cells of `heightDeg` in
// latitude.
struct LocatorPair {
  char first;  // the lowest character, upper case for letters
  int count;
  double widthDeg;
  double heightDeg;
};
// Each pair divides the cell of the one before: 18 by 18 fields of 20 by 10 degrees, then 10 by 10
// squares of 2 by 1 degrees, then 24 by 24 subsquares, then 10 by 10 extended squares.
constexpr std::array<LocatorPair, 4> kLocatorPairs = {{
    {'A', 18, 20.0, 10.0},                // field
    {'0', 10, 2.0, 1.0},                  // square
    {'A', 24, 2.0 / 24.0, 1.0 / 24.0},    // subsquare, 5' by 2.5'
    {'0', 10, 2.0 / 240.0, 1.0 / 240.0},  // extended square, 30" by 15"
}};

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The cell index a locator character stands for, or -1.
int LocatorIndex(char c, const LocatorPair& pair) {
  // Case is folded first, so 'j' and 'J' both give 9. 'S' gives 18, past a field's 18 cells, and a
  // letter in a digit pair also falls outside: both return -1.
  const int index = UpperAscii(c) - pair.first;
  return index >= 0 && index < pair.count ? index : -1;
}

// LocatorCentre rejects other lengths, and ParseStation picks its error text by whether the length
// or the characters were wrong.
bool LocatorLengthOk(std::size_t length) {
  return length == 4 || length == 6 || length == 8;
}

// The usual way of writing a locator: field letters upper case, subsquare
// letters lower case ("JO62qm").
std::string NormalLocator(std::string_view locator) {
  // Positions 0 and 1 go upper case and the rest lower, which leaves digits as they are: "jo62QM"
  // becomes "JO62qm".
  std::string text(locator);
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = i < 2 ? UpperAscii(text[i]) : LowerAscii(text[i]);
  }
  return text;
}

struct Angle {
  std::optional<double> deg;
  std::string error;
};

// The value of `key`, a number from -limit to limit.
Angle ScanAngle(std::string_view key, std::string_view value, double limitDeg,
                std::string_view rangeText) {
  const std::optional<double> number = ScanWholeNumber(value);
  if (!number) return {std::nullopt, LineError(key, value, "not a number")};
  // Written negated so a NaN fails too; an overflowing number comes back infinite and fails the
  // range.
  if (!(*number >= -limitDeg && *number <= limitDeg)) {
    return {std::nullopt, LineError(key, value, rangeText)};
  }
  return {*number, {}};
}

// "52.5200 N": degrees to 4 decimals (about 10 m) and the hemisphere letter;
// a value that rounds to zero takes the positive letter.
std::string Hemisphere(double deg, char positive, char negative) {
  const std::string digits = FormatFixed(std::fabs(deg), 4, 0);
  // The digits are only zeros and the point, e.g. "0.0000" for -0.00001, so no S or W appears
  // beside a printed zero.
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  return digits + ' ' + (deg < 0 && !zero ? negative : positive);
}

std::string Metres(double heightM) {
  std::string text = FormatFixed(heightM, 0, 0);
  // A height just below zero, such as -0.3, can round to "-0", which is shown as plain 0.
  if (text == "-0") text = "0";
  return text + " m";
}

}  // namespace

StationResult ParseStation(const TSkySettings& keys) {
  const std::string_view latitude = TrimBlanks(keys.Latitude);
  const std::string_view longitude = TrimBlanks(keys.Longitude);
  const std::string_view height = TrimBlanks(keys.Height);
  const std::string_view locator = TrimBlanks(keys.Locator);

  Station station;
  if (!latitude.empty() && !longitude.empty()) {
    const Angle lat = ScanAngle(kLatitudeKey, latitude, 90, "not between -90 and 90");
    if (!lat.deg) return {std::nullopt, lat.error};
    const Angle lon = ScanAngle(kLongitudeKey, longitude, 180, "not between -180 and 180");
    if (!lon.deg) return {std::nullopt, lon.error};
    station.latitudeDeg = *lat.deg;
    station.longitudeDeg = *lon.deg;
  } else if (!locator.empty()) {
    const std::optional<LatLon> centre = LocatorCentre(locator);
    if (!centre) {
      // A right length means some character was out of its pair's range, so the message lists what
      // each pair allows.
      const std::string_view why = LocatorLengthOk(locator.size())
                                       ? "not a locator (letters A-R, digits, letters A-X, digits)"
                                       : "not a locator of 4, 6 or 8 characters";
      return {std::nullopt, LineError(kLocatorKey, locator, why)};
    }
    station.latitudeDeg = centre->latitudeDeg;
    station.longitudeDeg = centre->longitudeDeg;
    station.locator = NormalLocator(locator);
  } else if (!latitude.empty()) {
    return {std::nullopt, LineError(kLatitudeKey, latitude, "no [longitude]= line")};
  } else if (!longitude.empty()) {
    return {std::nullopt, LineError(kLongitudeKey, longitude, "no [latitude]= line")};
  } else {
    // Returning here skips the height check, so a malformed [height]= goes unreported when there
    // is no position.
    return {};
  }

  if (!height.empty()) {
    const std::optional<double> metres = ScanWholeNumber(height);
    if (!metres) return {std::nullopt, LineError(kHeightKey, height, "not a number")};
    if (!(*metres >= kMinStationHeightM && *metres <= kMaxStationHeightM)) {
      return {std::nullopt, LineError(kHeightKey, height, "not between -500 and 10000 metres")};
    }
    station.heightM = *metres;
  }
  return {station, {}};
}

std::optional<LatLon> LocatorCentre(std::string_view locator) {
  if (!LocatorLengthOk(locator.size())) return std::nullopt;
  double lonDeg = -180;
  double latDeg = -90;
  const LocatorPair* last = nullptr;
  // Each pass adds one pair's offset from the corner at -180, -90. For "JO62qm": J=9 gives
  // longitude 0 and O=14 latitude 50; 6 and 2 give 12 and 52; q=16 adds 16/12 for 13.3333, and
  // m=12 adds 0.5 for 52.5.
  for (std::size_t i = 0; i * 2 < locator.size(); ++i) {
    const LocatorPair& pair = kLocatorPairs[i];
    const int lonIndex = LocatorIndex(locator[2 * i], pair);
    const int latIndex = LocatorIndex(locator[2 * i + 1], pair);
    if (lonIndex < 0 || latIndex < 0) return std::nullopt;
    lonDeg += lonIndex * pair.widthDeg;
    latDeg += latIndex * pair.heightDeg;
    last = &pair;
  }
  // Half the last, smallest cell gives its centre: 13.3333 + 1/24 = 13.375 E and 52.5 + 1/48 =
  // 52.5208 N. `last` is set because the length is at least 4.
  return LatLon{latDeg + last->heightDeg / 2, lonDeg + last->widthDeg / 2};
}

std::string DescribeStation(const Station& station) {
  const std::string lat = Hemisphere(station.latitudeDeg, 'N', 'S');
  const std::string lon = Hemisphere(station.longitudeDeg, 'E', 'W');
  const std::string height = Metres(station.heightM);
  if (station.locator.empty()) return lat + "  " + lon + "  " + height;
  return station.locator + " (" + lat + ' ' + lon + ") " + height;
}

}  // namespace sky
