#include "sky/positions.h"

#include <erfa.h>
#include <erfam.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace sky {
namespace {

constexpr double kRadPerDeg = std::numbers::pi / 180;
constexpr double kDegPerRad = 180 / std::numbers::pi;

using Vector = std::array<double, 3>;

// --- Sun and Moon -----------------------------------------------------------
//
// system_clock meets ERFA's dates only in ToErfa, degrees meet radians only in
// BodyPosition; everything between is radians, au, au/day and TT days.
//
// Earth rotation takes UT1 as UTC (|UT1 - UTC| < 0.9 s: at most 13.5" in hour
// angle) and no polar motion (under 0.5"): both wait on IERS bulletins that an
// offline tool cannot have. TDB is taken as TT (under 2 ms apart).

// The instant in ERFA's terms.
struct ErfaInstant {
  double utc1 = 0, utc2 = 0;  // UTC, ERFA's two-part quasi Julian date
  double tt1 = 0, tt2 = 0;    // TT, two-part Julian date
  int status = 0;             // ERFA's: +1 dubious year, negative: unusable
};

ErfaInstant ToErfa(Utc utc) {
  namespace chr = std::chrono;
  // system_clock runs on Unix time, which leaves leap seconds out: its
  // calendar date and time of day are UTC's (but for 23:59:60 itself).
  const chr::sys_days day = chr::floor<chr::days>(utc);
  const chr::year_month_day date{day};
  auto sinceMidnight = utc - day;
  const auto hours = chr::duration_cast<chr::hours>(sinceMidnight);
  sinceMidnight -= hours;
  const auto minutes = chr::duration_cast<chr::minutes>(sinceMidnight);
  sinceMidnight -= minutes;
  const double seconds = chr::duration<double>(sinceMidnight).count();

  ErfaInstant at;
  at.status = eraDtf2d(
      "UTC", static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
      static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(hours.count()),
      static_cast<int>(minutes.count()), seconds, &at.utc1, &at.utc2);
  if (at.status < 0) return at;
  double tai1 = 0;
  double tai2 = 0;
  const int taiStatus = eraUtctai(at.utc1, at.utc2, &tai1, &tai2);
  if (taiStatus != 0) at.status = taiStatus;
  if (at.status < 0) return at;
  eraTaitt(tai1, tai2, &at.tt1, &at.tt2);
  return at;
}

// A body's barycentric (BCRS) place and motion: au, au/day.
struct BodyState {
  Vector p{};
  Vector v{};
};

// The Earth's centre from the solar-system barycentre, and the Sun's.
struct EarthSun {
  BodyState earth;
  BodyState sun;
};

EarthSun EarthAndSun(const ErfaInstant& at) {
  double heliocentric[2][3];
  double barycentric[2][3];
  // Its own status flags dates outside 1900-2100 only: the leap seconds run
  // out long before.
  eraEpv00(at.tt1, at.tt2, heliocentric, barycentric);
  EarthSun state;
  for (int i = 0; i < 3; ++i) {
    state.earth.p[i] = barycentric[0][i];
    state.earth.v[i] = barycentric[1][i];
    state.sun.p[i] = barycentric[0][i] - heliocentric[0][i];
    state.sun.v[i] = barycentric[1][i] - heliocentric[1][i];
  }
  return state;
}

BodyState Moon(const ErfaInstant& at, const BodyState& earth) {
  // Geometric, from the Earth's centre (no light time in it).
  double geocentric[2][3];
  eraMoon98(at.tt1, at.tt2, geocentric);
  BodyState moon;
  for (int i = 0; i < 3; ++i) {
    moon.p[i] = earth.p[i] + geocentric[0][i];
    moon.v[i] = earth.v[i] + geocentric[1][i];
  }
  return moon;
}

// Where `body` appears from the observer that `astrom` describes, in radians:
// azimuth from North through East and zenith distance.
struct Observed {
  double azimuthRad;
  double zenithDistanceRad;
};

Observed Observe(const BodyState& body, eraASTROM& astrom) {
  // From the observer (astrom.eb includes its geocentric place: that is the
  // Moon's parallax, up to a degree) to where the body was when the light
  // left it: 1.3 s before for the Moon, 8.3 min for the Sun. The second pass
  // moves that by microseconds, the third by nothing that counts.
  double toBody[3];
  double lightTimeDays = 0;
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < 3; ++i) toBody[i] = body.p[i] - body.v[i] * lightTimeDays - astrom.eb[i];
    lightTimeDays = eraPm(toBody) * ERFA_AULT / ERFA_DAYSEC;
  }

  double distanceAu = 0;
  double direction[3];
  eraPn(toBody, &distanceAu, direction);
  // The Sun bends no light towards its own centre, and the Moon is too near
  // for its light to be bent by a measurable amount: no deflection step.
  // Aberration, annual and diurnal: astrom.v is the observer's own velocity.
  double aberrated[3];
  eraAb(direction, astrom.v, astrom.em, astrom.bm1, aberrated);
  // GCRS to CIRS, then the Earth's rotation to the local horizon.
  double cirs[3];
  eraRxp(astrom.bpn, aberrated, cirs);
  double ri = 0;
  double di = 0;
  eraC2s(cirs, &ri, &di);
  Observed seen{};
  double hourAngle = 0;
  double declination = 0;
  double rightAscension = 0;
  // Azimuth and zenith distance both come out of atan2, good at the zenith
  // and the horizon; with the pressure 0 given below it adds no refraction.
  eraAtioq(ri, di, &astrom, &seen.azimuthRad, &seen.zenithDistanceRad, &hourAngle, &declination,
           &rightAscension);
  return seen;
}

enum class Body { Sun, Moon };

// ERFA is built for plain SSE. Code that leaves the upper halves of the AVX
// registers dirty (Qt's image fills do, on some Intel processors) makes every
// SSE instruction after it pay for that: the Sun and the Moon then cost ten
// times as much. Clearing the upper halves first, where the processor has
// AVX, costs nothing.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx"))) void ClearUpperHalvesAvx() {
  __builtin_ia32_vzeroupper();
}
void ClearUpperHalves() {
  static const bool hasAvx = __builtin_cpu_supports("avx");
  if (hasAvx) ClearUpperHalvesAvx();
}
#else
void ClearUpperHalves() {}
#endif

Position BodyPosition(Body body, const Station& station, Utc utc) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  ClearUpperHalves();
  const ErfaInstant at = ToErfa(utc);
  // Out of ERFA's calendar (beyond system_clock's range, in fact): no position.
  if (at.status < 0) return {{kNaN, kNaN}, true};

  eraASTROM astrom{};
  double equationOfOrigins = 0;
  constexpr double kUt1MinusUtcS = 0;
  constexpr double kPolarMotionRad = 0;
  constexpr double kPressureHpa = 0;  // no refraction
  constexpr double kTemperatureC = 15;
  constexpr double kHumidity = 0;
  constexpr double kWavelengthUm = 0.55;
  const int status =
      eraApco13(at.utc1, at.utc2, kUt1MinusUtcS, station.longitudeDeg * kRadPerDeg,
                station.latitudeDeg * kRadPerDeg, station.heightM, kPolarMotionRad, kPolarMotionRad,
                kPressureHpa, kTemperatureC, kHumidity, kWavelengthUm, &astrom, &equationOfOrigins);
  if (status < 0) return {{kNaN, kNaN}, true};

  const EarthSun earthSun = EarthAndSun(at);
  const BodyState state = body == Body::Sun ? earthSun.sun : Moon(at, earthSun.earth);
  const Observed seen = Observe(state, astrom);

  Position position;
  double azimuthDeg = seen.azimuthRad * kDegPerRad;  // eraAtioq gives 0 to 2 pi
  if (azimuthDeg >= 360) azimuthDeg -= 360;
  position.azel = {azimuthDeg, 90 - seen.zenithDistanceRad * kDegPerRad};
  position.dubiousYear = at.status == 1 || status == 1;
  return position;
}

// --- Geostationary ------------------------------------------------------------

constexpr double kWgs84EquatorM = 6378137.0;
constexpr double kWgs84Flattening = 1 / 298.257223563;
constexpr double kGeostationaryRadiusM = 42164170.0;

// Earth-centred, Earth-fixed, metres: X to longitude 0 on the equator, Z north.
Vector StationEcef(const Station& station) {
  const double lat = station.latitudeDeg * kRadPerDeg;
  const double lon = station.longitudeDeg * kRadPerDeg;
  const double e2 = kWgs84Flattening * (2 - kWgs84Flattening);
  const double sinLat = std::sin(lat);
  // The radius of curvature in the prime vertical.
  const double n = kWgs84EquatorM / std::sqrt(1 - e2 * sinLat * sinLat);
  const double h = station.heightM;
  return {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
          (n * (1 - e2) + h) * sinLat};
}

}  // namespace

Position SunPosition(const Station& station, Utc utc) {
  return BodyPosition(Body::Sun, station, utc);
}

Position MoonPosition(const Station& station, Utc utc) {
  return BodyPosition(Body::Moon, station, utc);
}

AzEl GeostationaryPosition(const Station& station, double satelliteLongitudeDeg) {
  const double satLon = satelliteLongitudeDeg * kRadPerDeg;
  const Vector satellite{kGeostationaryRadiusM * std::cos(satLon),
                         kGeostationaryRadiusM * std::sin(satLon), 0};
  const Vector site = StationEcef(station);
  const Vector d{satellite[0] - site[0], satellite[1] - site[1], satellite[2] - site[2]};

  // Into the station's East, North, Up (Up along the ellipsoid's normal).
  const double lat = station.latitudeDeg * kRadPerDeg;
  const double lon = station.longitudeDeg * kRadPerDeg;
  const double sinLat = std::sin(lat);
  const double cosLat = std::cos(lat);
  const double sinLon = std::sin(lon);
  const double cosLon = std::cos(lon);
  const double east = -sinLon * d[0] + cosLon * d[1];
  const double north = -sinLat * cosLon * d[0] - sinLat * sinLon * d[1] + cosLat * d[2];
  const double up = cosLat * cosLon * d[0] + cosLat * sinLon * d[1] + sinLat * d[2];

  double azimuthDeg = std::atan2(east, north) * kDegPerRad;
  if (azimuthDeg < 0) azimuthDeg += 360;
  if (azimuthDeg >= 360) azimuthDeg -= 360;
  return {azimuthDeg, std::atan2(up, std::hypot(east, north)) * kDegPerRad};
}

Position TargetPosition(const Target& target, const Station& station, Utc utc) {
  switch (target.kind) {
    case Target::Kind::Sun:
      return SunPosition(station, utc);
    case Target::Kind::Moon:
      return MoonPosition(station, utc);
    case Target::Kind::Geostationary:
      return {GeostationaryPosition(station, target.geoLongitudeDeg), false};
  }
  return {};
}

}  // namespace sky
