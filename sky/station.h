#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config_reader.h"

// Where the station stands, from the [latitude]=, [longitude]=, [height]= and
// [locator]= lines of params.cfg. Qt-free.
namespace sky {

// Geodetic, on the WGS84 ellipsoid.
struct Station {
  double latitudeDeg = 0;   // North positive, -90 to 90
  double longitudeDeg = 0;  // East positive, -180 to 180
  // Metres above sea level, taken as above the ellipsoid: the geoid's 100 m
  // at most move the Moon by well under a tenth of an arcsecond.
  double heightM = 0;
  // The [locator]= it came from, written the usual way ("JO62qm" for
  // "jo62QM"); "" when from latitude/longitude.
  std::string locator;
};

// [height]= accepts from below the Dead Sea shore to above the highest summit.
inline constexpr double kMinStationHeightM = -500;
inline constexpr double kMaxStationHeightM = 10000;

struct StationResult {
  std::optional<Station> station;
  // Why there is none when the keys are there but wrong, naming the line and
  // the reason, e.g. "[latitude]=95: not between -90 and 90"; "" otherwise
  // (no keys at all is no error: the window says what is missing).
  std::string error;
};

// Latitude and longitude win over a locator when both are given (the locator is
// then not looked at); a latitude without a longitude (or the reverse) is an
// error unless a locator stands in, in which case the lone one is not looked
// at. A height without a position is no error; [height]= absent means 0.
// Numbers are read whole: "." as the decimal point, an optional exponent,
// nothing after them but blanks. The first wrong line is the error.
StationResult ParseStation(const TSkySettings& keys);

// The centre of a Maidenhead square of 4, 6 or 8 characters (letters in either
// case): latitude and longitude in degrees; nullopt for anything else.
struct LatLon {
  double latitudeDeg;
  double longitudeDeg;
};
std::optional<LatLon> LocatorCentre(std::string_view locator);

// How the window shows the station: "52.5200 N  13.4050 E  34 m" or with the
// locator "JO62qm (52.5208 N 13.3750 E) 34 m": degrees to 4 decimals with N/S
// and E/W, whole metres. Plain ASCII.
std::string DescribeStation(const Station& station);

}  // namespace sky
