// The simulated receiver: the dish's beam on the sky, the true references,
// the noise and rounding, and its rigctld requests.

#include "receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "board.h"
#include "sky/positions.h"

namespace {

using namespace std::chrono_literals;
using sim::ReceiverSettings;

constexpr double kPi = std::numbers::pi;
// Where J1 has its first zero and the first sidelobe its top, in units of the
// half-power beamwidth: 3.8317 / 1.6163 / 2 and 5.1356 / 1.6163 / 2.
constexpr double kFirstNullBeams = 1.18532;
constexpr double kFirstSidelobeBeams = 1.58866;

const sky::Utc kNoon = std::chrono::sys_days{std::chrono::year{2024} / 6 / 21} + 12h;

ReceiverSettings Quiet(double beamDeg = 3) {
  ReceiverSettings settings;
  settings.beamDeg = beamDeg;
  settings.noiseDb = 0;
  settings.wholeDb = false;
  return settings;
}

// The direction `distanceDeg` from `from` along a great circle leaving it at
// `bearingDeg` (0 towards the zenith, 90 towards growing azimuth).
sky::AzEl Offset(sky::AzEl from, double bearingDeg, double distanceDeg) {
  const double el = from.elevationDeg * kPi / 180;
  const double b = bearingDeg * kPi / 180;
  const double d = distanceDeg * kPi / 180;
  const double el2 =
      std::asin(std::sin(el) * std::cos(d) + std::cos(el) * std::sin(d) * std::cos(b));
  const double daz = std::atan2(std::sin(b) * std::sin(d) * std::cos(el),
                                std::cos(d) - std::sin(el) * std::sin(el2));
  return {from.azimuthDeg + daz * 180 / kPi, el2 * 180 / kPi};
}

// ---- the sky ---------------------------------------------------------------

TEST(AngleBetweenTest, GreatCircleDistances) {
  const struct {
    sky::AzEl a, b;
    double deg;
  } cases[] = {
      {{123, 45}, {123, 45}, 0},         {{10, 0}, {11, 0}, 1},  // along the horizon
      {{10, 20}, {10, 21.5}, 1.5},                               // up
      {{359.5, 0}, {0.5, 0}, 1},                                 // across North
      {{-90, 10}, {270, 10}, 0},                                 // a turn apart
      {{0, 60}, {1, 60}, 0.4999952},  // an azimuth degree shrinks with cos(el)
      {{0, 90}, {200, 90}, 0},        // the zenith has no azimuth
      {{0, 0}, {180, 0}, 180},           {{0, -90}, {0, 90}, 180},
      {{0, 100}, {180, 80}, 0},           // over the top
      {{30, 40}, {30, 40 + 1e-7}, 1e-7},  // no cancellation in small angles
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.azimuthDeg << "," << c.a.elevationDeg << " to "
                                    << c.b.azimuthDeg << "," << c.b.elevationDeg);
    EXPECT_NEAR(sim::AngleBetweenDeg(c.a, c.b), c.deg, 1e-6 * std::max(c.deg, 1e-3));
    EXPECT_NEAR(sim::AngleBetweenDeg(c.b, c.a), c.deg, 1e-6 * std::max(c.deg, 1e-3));
  }
}

// ---- the beam --------------------------------------------------------------

TEST(BeamTest, HalfPowerAtHalfTheBeamwidthForAnyWidth) {
  for (const double beam : {0.1, 1.0, 3.0, 12.0}) {
    SCOPED_TRACE(beam);
    EXPECT_DOUBLE_EQ(sim::BeamGain(0, beam), 1.0);
    EXPECT_NEAR(sim::BeamGain(beam / 2, beam), 0.5, 1e-9);
    EXPECT_NEAR(sim::BeamGain(-beam / 2, beam), 0.5, 1e-9);
    EXPECT_LT(sim::BeamGain(kFirstNullBeams * beam, beam), 1e-9);
  }
}

// From the centre out to the first null the gain only falls, without a step
// where the small-angle series hands over to the Bessel function.
TEST(BeamTest, MainLobeFallsSmoothly) {
  const double beam = 3;
  double previous = sim::BeamGain(0, beam);
  for (double off = 1e-7; off < kFirstNullBeams * beam; off += std::min(off * 0.05, 0.001)) {
    const double gain = sim::BeamGain(off, beam);
    ASSERT_LE(gain, previous) << off;
    ASSERT_GT(gain, previous - 0.001) << off;
    previous = gain;
  }
}

TEST(BeamTest, StrengthAcrossThePattern) {
  const ReceiverSettings settings = Quiet();  // 3 degrees, -40 dB on the signal, -75 dB floor
  const struct {
    double offBeams;  // off the centre, in beamwidths
    double db;
    double tolerance;
  } cases[] = {
      {0, -40, 0.01},
      {0.5, -43.01, 0.02},
      {kFirstNullBeams, -75, 0.01},         // the null sinks to the floor
      {kFirstSidelobeBeams, -57.49, 0.02},  // 17.57 dB down, plus the floor
      {10, -75, 0.05},
      {60, -75, 0.01},  // the far side of the sky
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offBeams);
    EXPECT_NEAR(sim::StrengthDb(c.offBeams * settings.beamDeg, settings), c.db, c.tolerance);
  }
  // Nowhere below the floor nor above the peak.
  for (double off = 0; off <= 180; off += 0.01) {
    const double db = sim::StrengthDb(off, settings);
    ASSERT_GE(db, settings.floorDb) << off;
    ASSERT_LE(db, settings.peakDb + 0.01) << off;
  }
}

// The signal comes from the target whichever way the dish leaves it: the same
// strength at the same distance in every direction, the sky's references
// taken off the rotor angles.
TEST(ReceiverTest, PatternIsTheSameInEveryDirection) {
  ReceiverSettings settings = Quiet();
  settings.azimuthReferenceDeg = 180.8;
  settings.elevationReferenceDeg = -0.5;
  for (const sky::AzEl target : {sky::AzEl{90, 30}, sky::AzEl{200, 5}, sky::AzEl{10, 80}}) {
    sim::Receiver receiver(settings, target);
    for (const double distance : {0.5, 1.5, 3.0}) {
      const double want = sim::StrengthDb(distance, settings);
      for (double bearing = 0; bearing < 360; bearing += 22.5) {
        SCOPED_TRACE(testing::Message() << target.azimuthDeg << "," << target.elevationDeg
                                        << " distance " << distance << " bearing " << bearing);
        const sky::AzEl sky = Offset(target, bearing, distance);
        EXPECT_NEAR(receiver.Strength(sky.azimuthDeg - 180.8, sky.elevationDeg + 0.5, kNoon), want,
                    1e-6);
      }
    }
  }
}

// With the rotors' zeros really at 180.8 and -0.5, a target at 90, 30 peaks at
// rotor angles -90.8 and 30.5, not at the -90 and 30 that references of 180
// and 0 would have.
TEST(ReceiverTest, TrueReferencesMoveThePeak) {
  ReceiverSettings settings = Quiet();
  settings.azimuthReferenceDeg = 180.8;
  settings.elevationReferenceDeg = -0.5;
  sim::Receiver receiver(settings, sky::AzEl{90, 30});

  double best = -1000;
  double bestAz = 0;
  double bestEl = 0;
  for (int i = -60; i <= 60; ++i) {
    for (int j = -60; j <= 60; ++j) {
      const double az = -90 + i * 0.025;
      const double el = 30 + j * 0.025;
      const double db = receiver.Strength(az, el, kNoon);
      if (db > best) {
        best = db;
        bestAz = az;
        bestEl = el;
      }
    }
  }
  EXPECT_NEAR(bestAz, -90.8, 1e-6);
  EXPECT_NEAR(bestEl, 30.5, 1e-6);
  EXPECT_NEAR(best, settings.peakDb, 0.01);
  // 0.85 degrees off on the sky at the naive angles: about 1 dB down.
  EXPECT_NEAR(receiver.Strength(-90, 30, kNoon), sim::StrengthDb(0.8544, settings), 0.01);

  // The same direction with the rotors a turn on, or over the top.
  for (const auto& [az, el] :
       {std::pair{269.2, 30.5}, std::pair{-450.8, 30.5}, std::pair{89.2, 150.5}}) {
    SCOPED_TRACE(testing::Message() << az << "," << el);
    EXPECT_NEAR(receiver.Strength(az, el, kNoon), settings.peakDb, 0.01);
  }
}

TEST(ReceiverTest, TrackedTargetsMoveWithTheTime) {
  const sky::Station station{52.52, 13.405, 34, ""};
  const ReceiverSettings settings = Quiet();

  // A geostationary satellite stays put.
  const sky::Target geo{sky::Target::Kind::Geostationary, "geo", 19.2};
  const sky::AzEl where = sky::GeostationaryPosition(station, 19.2);
  sim::Receiver onGeo(settings, sim::TrackedSource{geo, station});
  for (const sky::Utc utc : {kNoon, kNoon + 6h}) {
    EXPECT_NEAR(onGeo.Strength(where.azimuthDeg - 180, where.elevationDeg, utc), -40, 0.01);
  }

  // The Sun walks out of a 3 degree beam within the hour.
  const sky::Target sun{sky::Target::Kind::Sun, "Sun", 0};
  const sky::AzEl sunNow = sky::SunPosition(station, kNoon).azel;
  sim::Receiver onSun(settings, sim::TrackedSource{sun, station});
  EXPECT_NEAR(onSun.Strength(sunNow.azimuthDeg - 180, sunNow.elevationDeg, kNoon), -40, 0.01);
  EXPECT_LT(onSun.Strength(sunNow.azimuthDeg - 180, sunNow.elevationDeg, kNoon + 1h), -60);
}

// ---- noise and rounding ----------------------------------------------------

// Readings `offDeg` above a target at 90, 30.
std::vector<double> Readings(ReceiverSettings settings, int count, double offDeg = 0) {
  sim::Receiver receiver(settings, sky::AzEl{90, 30});
  std::vector<double> readings;
  for (int i = 0; i < count; ++i) readings.push_back(receiver.Strength(-90, 30 + offDeg, kNoon));
  return readings;
}

TEST(ReceiverNoiseTest, SpreadAsSetAndRepeatableBySeed) {
  ReceiverSettings settings = Quiet();
  settings.noiseDb = 0.5;
  settings.seed = 7;
  const std::vector<double> readings = Readings(settings, 20000);
  double sum = 0;
  double squares = 0;
  for (const double db : readings) sum += db;
  const double mean = sum / static_cast<double>(readings.size());
  for (const double db : readings) squares += (db - mean) * (db - mean);
  const double deviation = std::sqrt(squares / static_cast<double>(readings.size() - 1));
  EXPECT_NEAR(mean, sim::StrengthDb(0, settings), 0.02);
  EXPECT_NEAR(deviation, 0.5, 0.02);

  EXPECT_EQ(Readings(settings, 50), std::vector<double>(readings.begin(), readings.begin() + 50));
  settings.seed = 8;
  EXPECT_NE(Readings(settings, 50), std::vector<double>(readings.begin(), readings.begin() + 50));
}

TEST(ReceiverNoiseTest, WholeDbRoundsToTheNearest) {
  ReceiverSettings settings = Quiet();
  settings.wholeDb = true;
  // Quiet, the readings are the pattern's value rounded, across the main lobe.
  for (double off = 0; off < 4; off += 0.01) {
    const double exact = sim::StrengthDb(off, settings);
    const double got = Readings(settings, 1, off)[0];
    ASSERT_EQ(got, std::round(got)) << off;
    ASSERT_LE(std::fabs(got - exact), 0.5) << off;
  }

  // With noise, whole numbers still, spread as the noise says: within half a
  // decibel of the truth about 68 % of the time for a noise of 0.5 dB.
  settings.noiseDb = 0.5;
  const std::vector<double> readings = Readings(settings, 10000);
  int onTheDot = 0;
  for (const double db : readings) {
    ASSERT_EQ(db, std::round(db));
    ASSERT_LE(std::fabs(db + 40), 3);
    if (db == -40) ++onTheDot;
  }
  EXPECT_NEAR(onTheDot / 10000.0, 0.683, 0.02);

  // A peak just under 0 dB rounds to 0, not -0.
  settings.noiseDb = 0;
  settings.peakDb = -0.3;
  EXPECT_FALSE(std::signbit(Readings(settings, 1)[0]));
}

TEST(FormatStrengthTest, WholeAsSuchOtherwiseTwoDecimals) {
  const struct {
    double db;
    const char* text;
  } cases[] = {
      {-41, "-41"},        {5, "5"},         {0.0, "0"},        {-0.0, "0"},
      {-40.366, "-40.37"}, {-0.001, "0.00"}, {-75.5, "-75.50"},
  };
  for (const auto& c : cases) EXPECT_EQ(sim::FormatStrength(c.db), c.text) << c.db;
}

// ---- rigctld's requests ------------------------------------------------------

TEST(RigctlSessionTest, AnswersLineByLineInAnyPieces) {
  const std::string longLine(sim::kMaxRigctlLine, 'x');
  const struct {
    std::string in;
    std::string out;  // readings count down from -41 with each request
    bool quit = false;
  } cases[] = {
      {"l STRENGTH\n", "-41\n"},
      {"\\get_level STRENGTH\n", "-41\n"},
      {"l STRENGTH\r\n", "-41\n"},
      {" \tl  STRENGTH \t\r\n", "-41\n"},
      {"l STRENGTH", ""},  // not yet a line
      {"l STRENGTH\nl STRENGTH\nl STRENGTH\n", "-41\n-42\n-43\n"},
      {"\n\r\n  \n", ""},
      // Not what this receiver does.
      {"l strength\n", "RPRT -11\n"},
      {"l\n", "RPRT -11\n"},
      {"l STRENGTH 1\n", "RPRT -11\n"},
      {"l SWR\n", "RPRT -11\n"},
      {"L STRENGTH -20\n", "RPRT -11\n"},
      {"f\n", "RPRT -11\n"},
      {"\\dump_state\n", "RPRT -11\n"},
      {"+l STRENGTH\n", "RPRT -11\n"},
      {std::string("\0\xFF\x1B[A\n", 6), "RPRT -11\n"},
      {"f\nl STRENGTH\n\\chk_vfo\nl STRENGTH\n", "RPRT -11\n-41\nRPRT -11\n-42\n"},
      // Hanging up: nothing after it is looked at.
      {"q\n", "", true},
      {"Q\r\n", "", true},
      {"l STRENGTH\nq\nl STRENGTH\n", "-41\n", true},
      {"q", "", false},
      // Long lines: the longest is taken, a longer one answered once and dropped.
      {longLine + "\n", "RPRT -11\n"},
      {longLine + "y\n", "RPRT -1\n"},
      {longLine + "y", "RPRT -1\n"},
      {longLine + longLine + longLine + "\nl STRENGTH\n", "RPRT -1\n-41\n"},
      {longLine + "q\nl STRENGTH\n", "RPRT -1\n-41\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << sim::Escape(c.in.substr(0, 40)) << '"');
    // Whole, byte by byte, and in pieces of 3.
    for (const size_t piece : {c.in.size(), size_t{1}, size_t{3}}) {
      SCOPED_TRACE(piece);
      sim::RigctlSession session;
      double next = -41;
      const auto strength = [&] { return next--; };
      std::string out;
      for (size_t at = 0; at < c.in.size(); at += piece) {
        out += session.Receive(std::string_view(c.in).substr(at, piece), strength);
      }
      EXPECT_EQ(out, c.out);
      EXPECT_EQ(session.Quit(), c.quit);
    }
  }
}

// However much more of a line already answered as too long comes.
TEST(RigctlSessionTest, EndlessLineIsAnsweredOnce) {
  sim::RigctlSession session;
  const auto strength = [] { return -50.0; };
  std::string out;
  const std::string chunk(4096, 'z');
  for (int i = 0; i < 1000; ++i) out += session.Receive(chunk, strength);
  EXPECT_EQ(out, "RPRT -1\n");
  EXPECT_EQ(session.Receive("\nl STRENGTH\n", strength), "-50\n");
}

}  // namespace
