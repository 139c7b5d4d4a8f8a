#pragma once

#include <chrono>

#include "sky/station.h"
#include "sky/targets.h"

// Where a target stands for the station at an instant: azimuth from North
// through East (0 to 360), elevation above the horizon, in degrees, without
// refraction. The Sun and the Moon are apparent topocentric positions from
// ERFA (the Earth from its epv00, the Moon from its moon98, seen from the
// station on the WGS84 ellipsoid with light time and aberration, then
// precession-nutation and the Earth's rotation), taking UT1 as UTC and no polar
// motion: within a few arcseconds for the Sun and 20" for the Moon. A
// geostationary satellite is plain geometry. Qt-free.
namespace sky {

using Utc = std::chrono::system_clock::time_point;

struct Position {
  AzEl azel;
  // ERFA's leap-second table does not vouch for the year of `utc`: before
  // 1960, or more than five years after the library's release year (ERFA
  // 2.0.0: from 2027 on). Past the table's end the figures still hold to well
  // within the window's two decimals for years (a leap second moves the Moon
  // by 0.5"), but are unchecked. Outside ERFA's calendar, which system_clock
  // never reaches, the figures are NaN and this is set too.
  bool dubiousYear = false;
};

Position SunPosition(const Station& station, Utc utc);
Position MoonPosition(const Station& station, Utc utc);
// The satellite on the equator at its longitude, 42,164.17 km from the
// Earth's centre, seen from the station on the WGS84 ellipsoid.
AzEl GeostationaryPosition(const Station& station, double satelliteLongitudeDeg);

// Any target.
Position TargetPosition(const Target& target, const Station& station, Utc utc);

}  // namespace sky
