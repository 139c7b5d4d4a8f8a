#include "sky/positions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

constexpr double kRadPerDeg = std::numbers::pi / 180;
constexpr double kDegPerRad = 180 / std::numbers::pi;

sky::Utc FromUnixSeconds(std::int64_t seconds) {
  return sky::Utc{std::chrono::seconds{seconds}};
}

// How far apart two directions are on the sky, degrees, for small differences.
double SkyDistanceDeg(const sky::AzEl& a, const sky::AzEl& b) {
  const double azimuthStep = std::remainder(a.azimuthDeg - b.azimuthDeg, 360);
  return std::hypot(azimuthStep * std::cos(b.elevationDeg * kRadPerDeg),
                    a.elevationDeg - b.elevationDeg);
}

enum class Body { Sun, Moon };

struct ReferenceRow {
  const char* station;
  double latitudeDeg;
  double longitudeDeg;
  double heightM;
  std::int64_t unixSeconds;
  Body body;
  double azimuthDeg;
  double elevationDeg;
};

const ReferenceRow kReference[] = {
#include "reference_positions.inc"
};

// Required: 0.01 degree. Against this reference the method holds 0.7" for the
// Sun and 6" for the Moon, and the bounds stay near that so that a lost step
// fails: aberration alone is 20", the Sun's light time 20", TT taken as UTC
// moves the Moon 38".
constexpr double kSunAllowedDeg = 4.0 / 3600;
constexpr double kMoonAllowedDeg = 15.0 / 3600;

TEST(SunAndMoon, MatchAnIndependentReference) {
  for (const ReferenceRow& row : kReference) {
    const sky::Station station{row.latitudeDeg, row.longitudeDeg, row.heightM, ""};
    const sky::Utc utc = FromUnixSeconds(row.unixSeconds);
    const bool sun = row.body == Body::Sun;
    const sky::Position position =
        sun ? sky::SunPosition(station, utc) : sky::MoonPosition(station, utc);
    const sky::AzEl expected{row.azimuthDeg, row.elevationDeg};
    EXPECT_LE(SkyDistanceDeg(position.azel, expected), sun ? kSunAllowedDeg : kMoonAllowedDeg)
        << (sun ? "Sun" : "Moon") << " from " << row.station << " at Unix time " << row.unixSeconds
        << ": " << position.azel.azimuthDeg << "/" << position.azel.elevationDeg << ", expected "
        << row.azimuthDeg << "/" << row.elevationDeg;
    EXPECT_GE(position.azel.azimuthDeg, 0);
    EXPECT_LT(position.azel.azimuthDeg, 360);
  }
}

TEST(SunAndMoon, DubiousYearIsAWarning) {
  // The reference table has 2040 too: the figures themselves are checked there.
  const sky::Station berlin{52.52, 13.405, 34, ""};
  const sky::Utc in2040 = sys_days{std::chrono::year{2040} / 6 / 21} + 12h;
  const sky::Utc in2024 = sys_days{std::chrono::year{2024} / 6 / 21} + 12h;
  for (const sky::Position& position :
       {sky::SunPosition(berlin, in2040), sky::MoonPosition(berlin, in2040)}) {
    EXPECT_TRUE(position.dubiousYear);
    EXPECT_TRUE(std::isfinite(position.azel.azimuthDeg));
    EXPECT_TRUE(std::isfinite(position.azel.elevationDeg));
  }
  EXPECT_FALSE(sky::SunPosition(berlin, in2024).dubiousYear);
  EXPECT_FALSE(sky::MoonPosition(berlin, in2024).dubiousYear);
}

TEST(SunAndMoon, SubSecondInstantsInterpolate) {
  // The time of day reaches ERFA with its fraction of a second: half a second
  // later the Moon stands between its places a second apart.
  const sky::Station station{-33.8688, 151.2093, 58, ""};
  const sky::Utc at = FromUnixSeconds(1900000000);
  const sky::AzEl before = sky::MoonPosition(station, at).azel;
  const sky::AzEl middle = sky::MoonPosition(station, at + 500ms).azel;
  const sky::AzEl after = sky::MoonPosition(station, at + 1s).azel;
  const sky::AzEl mean{(before.azimuthDeg + after.azimuthDeg) / 2,
                       (before.elevationDeg + after.elevationDeg) / 2};
  EXPECT_GT(SkyDistanceDeg(before, after), 1e-4);
  EXPECT_LT(SkyDistanceDeg(middle, mean), 1e-6);
}

// --- Geostationary ------------------------------------------------------------

constexpr double kEquatorM = 6378137.0;
constexpr double kFlattening = 1 / 298.257223563;
constexpr double kOrbitM = 42164170.0;

// Elevation of a satellite at central angle `gammaRad` from the radius through
// the station, `stationRadiusM` from the Earth's centre, above the plane square
// to that radius.
double SphericalElevationDeg(double gammaRad, double stationRadiusM) {
  return std::atan2(std::cos(gammaRad) - stationRadiusM / kOrbitM, std::sin(gammaRad)) * kDegPerRad;
}

TEST(Geostationary, StationUnderTheSatellite) {
  for (const double height : {0.0, 1000.0}) {
    const sky::AzEl seen = sky::GeostationaryPosition({0, 19.2, height, ""}, 19.2);
    EXPECT_NEAR(seen.elevationDeg, 90, 1e-9);
  }
}

TEST(Geostationary, OnTheEquatorEastAndWest) {
  // On the equator the ellipsoid's normal runs through the Earth's centre: the
  // spherical closed form is exact with the station's radius a + h.
  struct Case {
    double satelliteLongitudeDeg;
    double heightM;
    double azimuthDeg;
  };
  const std::vector<Case> cases = {
      {30, 0, 90}, {-30, 0, 270}, {60, 2000, 90}, {-75, 0, 270}, {81, 0, 90}, {90, 0, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.satelliteLongitudeDeg);
    const sky::AzEl seen =
        sky::GeostationaryPosition({0, 0, c.heightM, ""}, c.satelliteLongitudeDeg);
    EXPECT_NEAR(seen.azimuthDeg, c.azimuthDeg, 1e-9);
    EXPECT_NEAR(seen.elevationDeg,
                SphericalElevationDeg(std::fabs(c.satelliteLongitudeDeg) * kRadPerDeg,
                                      kEquatorM + c.heightM),
                1e-9);
  }
  // A quarter turn away the satellite is below the horizon.
  EXPECT_NEAR(sky::GeostationaryPosition({0, 0, 0, ""}, 90).elevationDeg,
              -std::atan(kEquatorM / kOrbitM) * kDegPerRad, 1e-9);
}

TEST(Geostationary, OnTheSatellitesMeridian) {
  // Due south of a northern station, due north of a southern one. The closed
  // form takes the geocentric latitude psi and radius; the ellipsoid's normal
  // leans (phi - psi) further from the satellite than the radius does.
  for (const double latDeg : {10.0, 45.0, 52.52, 70.0, 80.0}) {
    SCOPED_TRACE(latDeg);
    const double phi = latDeg * kRadPerDeg;
    const double e2 = kFlattening * (2 - kFlattening);
    const double n = kEquatorM / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    const double rho = n * std::cos(phi);
    const double z = n * (1 - e2) * std::sin(phi);
    const double psi = std::atan2(z, rho);
    const double expectedDeg =
        SphericalElevationDeg(psi, std::hypot(rho, z)) - (phi - psi) * kDegPerRad;

    const sky::AzEl north = sky::GeostationaryPosition({latDeg, -7.5, 0, ""}, -7.5);
    EXPECT_NEAR(north.azimuthDeg, 180, 1e-9);
    EXPECT_NEAR(north.elevationDeg, expectedDeg, 1e-9);
    const sky::AzEl south = sky::GeostationaryPosition({-latDeg, 120, 0, ""}, 120);
    EXPECT_NEAR(std::remainder(south.azimuthDeg, 360), 0, 1e-9);
    EXPECT_NEAR(south.elevationDeg, expectedDeg, 1e-9);
  }
}

TEST(Geostationary, EastAndWestOfAMidLatitudeStation) {
  // The spherical-Earth textbook forms, good to the Earth's flattening (a
  // fifth of a degree), and the mirror image West of the station.
  const double latDeg = 45;
  for (const double offsetDeg : {5.0, 20.0, 45.0}) {
    SCOPED_TRACE(offsetDeg);
    const sky::AzEl east = sky::GeostationaryPosition({latDeg, 10, 0, ""}, 10 + offsetDeg);
    const sky::AzEl west = sky::GeostationaryPosition({latDeg, 10, 0, ""}, 10 - offsetDeg);
    const double lat = latDeg * kRadPerDeg;
    const double offset = offsetDeg * kRadPerDeg;
    const double cosGamma = std::cos(lat) * std::cos(offset);
    EXPECT_NEAR(east.azimuthDeg, 180 - std::atan(std::tan(offset) / std::sin(lat)) * kDegPerRad,
                0.25);
    EXPECT_NEAR(east.elevationDeg,
                SphericalElevationDeg(std::acos(cosGamma), kEquatorM * (1 - kFlattening / 2)),
                0.25);
    EXPECT_NEAR(west.azimuthDeg, 360 - east.azimuthDeg, 1e-9);
    EXPECT_NEAR(west.elevationDeg, east.elevationDeg, 1e-9);
  }
}

TEST(TargetPosition, DispatchesByKind) {
  const sky::Station station{52.52, 13.405, 34, ""};
  const sky::Utc utc = FromUnixSeconds(1800000000);
  const auto same = [](const sky::Position& a, const sky::Position& b) {
    return a.azel.azimuthDeg == b.azel.azimuthDeg && a.azel.elevationDeg == b.azel.elevationDeg &&
           a.dubiousYear == b.dubiousYear;
  };
  EXPECT_TRUE(same(sky::TargetPosition({sky::Target::Kind::Sun, "Sun", 0}, station, utc),
                   sky::SunPosition(station, utc)));
  EXPECT_TRUE(same(sky::TargetPosition({sky::Target::Kind::Moon, "Moon", 0}, station, utc),
                   sky::MoonPosition(station, utc)));
  EXPECT_TRUE(
      same(sky::TargetPosition({sky::Target::Kind::Geostationary, "Astra", 19.2}, station, utc),
           sky::Position{sky::GeostationaryPosition(station, 19.2), false}));
}

}  // namespace
