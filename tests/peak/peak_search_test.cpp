/*
 * Drives the peak search against the simulated receiver and checks how its scans end. Each test
 * builds a PeakSearch, sometimes with its own Config, and a Receiver with a beam shape, a true
 * centre, a noise seed and an optional strength that changes with time. sim::Run then alternates
 * Next and Feed until the step is no longer a measurement. The tests check the end step, the
 * positions used and the farthest offset asked for. The tests call Next several times for the same
 * step, so only an accepted Feed moves the search on; one test runs that loop by hand to add jumps
 * to chosen positions.
 */
#include "peak/peak_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/peak/simulated_receiver.h"

namespace {

using peak::Config;
using peak::NoPeakReason;
using peak::Offset;
using peak::PeakSearch;
using peak::Step;
using peak::sim::Beam;
using peak::sim::Outcome;
using peak::sim::Receiver;

// The distance from where the search ended to the receiver's true centre, in the receiver's
// beamwidths: ending 0.3° from the centre with a 3° beam gives 0.1, the largest error any test
// accepts.
double ErrorBw(const Outcome& out, const Receiver& receiver) {
  return std::hypot(out.end.offset.xDeg - receiver.centre.xDeg,
                    out.end.offset.yDeg - receiver.centre.yDeg) /
         receiver.beamwidthDeg;
}

const char* Name(Beam beam) {
  return beam == Beam::kGaussian ? "Gaussian" : "Airy";
}

TEST(RotorOffset, AzimuthWidensWithElevation) {
  struct Case {
    double xDeg, yDeg, elevationDeg, azimuthDeg;
  };
  // The azimuth offset is the sky offset divided by the cosine of the elevation, and the y offset
  // is left alone: at 60° the cosine is 0.5, so 1° becomes 2°, and at 0° nothing changes.
  const std::vector<Case> cases = {
      {1, 0.5, 0, 1},
      {1, 0.5, 60, 2},
      {-1.5, -2, 45, -1.5 * std::sqrt(2.0)},
      {0.3, 0, 80, 0.3 / std::cos(80 * std::numbers::pi / 180)},
  };
  for (const Case& c : cases) {
    const Offset rotor = peak::RotorOffset({c.xDeg, c.yDeg}, c.elevationDeg);
    EXPECT_NEAR(rotor.xDeg, c.azimuthDeg, 1e-12) << c.elevationDeg;
    EXPECT_EQ(rotor.yDeg, c.yDeg);
  }
}

TEST(SimulatedReceiver, AiryPatternLandmarks) {
  // Half power at half a beamwidth for both beams, by construction.
  EXPECT_NEAR(peak::sim::BeamDb(Beam::kGaussian, 0.5), -3.0103, 1e-3);
  EXPECT_NEAR(peak::sim::BeamDb(Beam::kAiry, 0.5), -3.0103, 1e-3);
  // The dish's first null, 1.22 λ/D with a half-power width of 1.029 λ/D,
  // lies 1.19 beamwidths out; its first sidelobe is 17.6 dB down.
  double nullBw = 0, sidelobeDb = -1e9;
  // The scan starts past the main lobe's half-power point and moves in steps of 1e-4 beamwidths.
  // The first sample below -60 dB marks the first null; every later sample up to 2 beamwidths
  // feeds the sidelobe maximum. For example, 1.22 divided by 1.029 gives the expected 1.186.
  for (double r = 0.9; r < 2.0; r += 1e-4) {
    const double db = peak::sim::BeamDb(Beam::kAiry, r);
    // The sampled curve only gets close to zero at the null, so crossing -60 dB stands for it; the
    // null is found only once, because later samples skip this test.
    if (nullBw == 0 && db < -60) nullBw = r;
    if (nullBw != 0) sidelobeDb = std::max(sidelobeDb, db);
  }
  EXPECT_NEAR(nullBw, 1.186, 0.005);
  EXPECT_NEAR(sidelobeDb, -17.57, 0.05);
}

TEST(PeakSearch, StartsByListeningAtTheStart) {
  PeakSearch search;
  // The first step listens at the start, offset (0, 0), for the configured number of noise
  // readings.
  EXPECT_EQ(search.Next().kind, Step::Kind::kMeasure);
  EXPECT_EQ(search.Next().offset.xDeg, 0);
  EXPECT_EQ(search.Next().offset.yDeg, 0);
  EXPECT_EQ(search.Next().readings, search.config().noiseReadings);
  // Readings of another count are refused and change nothing.
  const std::vector<double> three = {-50, -50, -50};
  // A Feed with the wrong reading count returns false and uses no position, and the same step is
  // still asked for afterwards.
  EXPECT_FALSE(search.Feed(three));
  EXPECT_EQ(search.positionsUsed(), 0);
  EXPECT_EQ(search.Next().readings, search.config().noiseReadings);
}

TEST(PeakSearch, RefusesReadingsOnceEnded) {
  PeakSearch search;
  Receiver flat;
  // With the pointing ignored, the run is expected to end in no peak; after that, Feed refuses
  // both an empty set and a full one, and the position count stays the same.
  flat.pointing = false;
  peak::sim::Run(search, flat);
  ASSERT_EQ(search.Next().kind, Step::Kind::kNoPeak);
  const int used = search.positionsUsed();
  EXPECT_FALSE(search.Feed(std::vector<double>{}));
  EXPECT_FALSE(search.Feed(std::vector<double>(4, -50.0)));
  EXPECT_EQ(search.positionsUsed(), used);
}

// Both beams, several noises, eight directions at half a beamwidth and at one,
// low, middle and high elevations, two beamwidths.
TEST(PeakSearch, FindsTheCentreAroundTheStart) {
  // 2 beams × 2 beamwidths × 3 elevations × 2 start distances × 8 directions × 5 seeds gives 960
  // runs.
  for (const Beam beam : {Beam::kGaussian, Beam::kAiry}) {
    for (const double beamwidthDeg : {3.0, 0.7}) {
      for (const double elevationDeg : {5.0, 45.0, 80.0}) {
        for (const double startBw : {0.5, 1.0}) {
          for (int direction = 0; direction < 8; ++direction) {
            for (const unsigned seed : {11u, 12u, 13u, 14u, 15u}) {
              Config config;
              config.beamwidthDeg = beamwidthDeg;
              config.startElevationDeg = elevationDeg;
              PeakSearch search(config);
              Receiver receiver;
              receiver.beam = beam;
              receiver.beamwidthDeg = beamwidthDeg;
              receiver.rng.seed(seed);
              // The directions are 10°, 55°, … 325°: they are turned 10° off the axes, so that no
              // centre lies exactly on x or y.
              const double a = (direction * 45 + 10) * std::numbers::pi / 180;
              receiver.centre = {startBw * beamwidthDeg * std::cos(a),
                                 startBw * beamwidthDeg * std::sin(a)};
              const Outcome out = peak::sim::Run(search, receiver);
              const std::string where =
                  std::string(Name(beam)) + " beam " + std::to_string(beamwidthDeg) + "°, el " +
                  std::to_string(elevationDeg) + ", start " + std::to_string(startBw) + " bw at " +
                  std::to_string(direction * 45 + 10) + "°, seed " + std::to_string(seed) + ": " +
                  out.end.why;
              // The 1e-9 allows for rounding in the hypot and the division, so that an offset of
              // exactly two beamwidths still passes.
              EXPECT_LE(out.farthestBw, 2.0 + 1e-9) << where;
              EXPECT_LE(out.positions, 30) << where;
              // At half a beamwidth, every run must find the centre. At one beamwidth, ending in
              // no peak is accepted and the rest of the checks are skipped; a Done end still has
              // to meet them.
              if (startBw <= 0.5) {
                ASSERT_EQ(out.end.kind, Step::Kind::kDone) << where;
              } else if (out.end.kind == Step::Kind::kNoPeak) {
                continue;
              }
              ASSERT_EQ(out.end.kind, Step::Kind::kDone) << where;
              EXPECT_LE(ErrorBw(out, receiver), 0.1) << where;
              // Centre and start as measured: the beam's own figures, the
              // centre's loss for a tenth of a beamwidth included.
              EXPECT_NEAR(out.end.gainDb, -peak::sim::BeamDb(beam, startBw), 1.5) << where;
              EXPECT_NEAR(out.end.strengthDb, receiver.peakDb, 1.5) << where;
            }
          }
        }
      }
    }
  }
}

TEST(PeakSearch, NoPeakWhereTheStrengthIgnoresThePointing) {
  struct Case {
    const char* what;
    double noiseDb;
  };
  // With pointing off, the strength is the floor (peakDb −40 minus 30 = −70 dB) plus noise; a
  // noise of 0 gives a steady carrier, which must still end in no peak.
  const std::vector<Case> cases = {
      {"tuned elsewhere, noisy", 0.5},
      {"tuned elsewhere, very noisy", 2.0},
      {"a steady carrier", 0.0},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      PeakSearch search;
      Receiver receiver;
      receiver.pointing = false;
      receiver.noiseDb = c.noiseDb;
      receiver.rng.seed(seed);
      const Outcome out = peak::sim::Run(search, receiver);
      EXPECT_EQ(out.end.kind, Step::Kind::kNoPeak) << c.what << ", seed " << seed;
      EXPECT_FALSE(out.end.why.empty());
      EXPECT_EQ(out.end.offset.xDeg, 0);
      EXPECT_EQ(out.end.offset.yDeg, 0);
      EXPECT_LE(out.farthestBw, 2.0 + 1e-9);
    }
  }
}

// 2 modes × 32 sawtooth phases × 4 seeds. With replaceByTime, the reading is the sawtooth alone;
// without it, the sawtooth is added to a beam centred at (0.6, −0.3).
TEST(PeakSearch, NoPeakOnADummyRadiosSawtoothWhereverItStarts) {
  for (const bool withBeam : {false, true}) {
    for (int phaseSeconds = 0; phaseSeconds < 32; ++phaseSeconds) {
      for (unsigned seed = 1; seed <= 4; ++seed) {
        PeakSearch search;
        Receiver receiver;
        // The dummy radio's strength alone, or on top of a real beam's.
        receiver.replaceByTime = !withBeam;
        receiver.overTime = peak::sim::Sawtooth(phaseSeconds);
        receiver.centre = {0.6, -0.3};
        receiver.rng.seed(seed);
        const Outcome out = peak::sim::Run(search, receiver);
        EXPECT_EQ(out.end.kind, Step::Kind::kNoPeak)
            << "phase " << phaseSeconds << " s, seed " << seed << ", beam " << withBeam;
        EXPECT_LE(out.farthestBw, 2.0 + 1e-9);
        EXPECT_LE(out.positions, 30);
      }
    }
  }
}

// A fade of 6 dB over about the scan's length, or over half of it: either no
// peak, or the right centre; never a wrong one. A fade alone is no peak.
TEST(PeakSearch, FadingGivesTheRightCentreOrNone) {
  for (const Beam beam : {Beam::kGaussian, Beam::kAiry}) {
    for (const double fadeSeconds : {80.0, 160.0}) {
      for (const double sign : {-1.0, 1.0}) {
        for (int direction = 0; direction < 8; ++direction) {
          for (unsigned seed = 1; seed <= 3; ++seed) {
            PeakSearch search;
            Receiver receiver;
            receiver.beam = beam;
            receiver.rng.seed(seed);
            const double a = direction * std::numbers::pi / 4;
            receiver.centre = {1.5 * std::cos(a), 1.5 * std::sin(a)};
            // 6 dB over 80 s is ±0.075 dB a second, and over 160 s ±0.0375. The centre is 1.5°
            // from the start, half the receiver's default 3° beamwidth.
            const double dbPerSecond = sign * 6 / fadeSeconds;
            receiver.overTime = [dbPerSecond](double s, std::mt19937&) { return dbPerSecond * s; };
            const Outcome out = peak::sim::Run(search, receiver);
            const std::string where = std::string(Name(beam)) + ", 6 dB in " +
                                      std::to_string(fadeSeconds) + " s, sign " +
                                      std::to_string(sign) + ", direction " +
                                      std::to_string(direction) + ", seed " + std::to_string(seed);
            // A fade may end a run either way, so only a Done end is checked for position.
            if (out.end.kind == Step::Kind::kDone) {
              EXPECT_LE(ErrorBw(out, receiver), 0.1) << where;
            }
            EXPECT_LE(out.positions, 30) << where;

            // The same fade with the pointing ignored leaves just the floor and the drift, which
            // must never look like a peak; the receiver's random generator carries on from the run
            // above.
            PeakSearch alone;
            receiver.pointing = false;
            EXPECT_EQ(peak::sim::Run(alone, receiver).end.kind, Step::Kind::kNoPeak) << where;
          }
        }
      }
    }
  }
}

// The confirmation, disturbed: the start measured again before the centre
// (first) or after it (second), or the centre measured again, off by a jump.
TEST(PeakSearch, ConfirmsAgainstTheStartMeasuredAgain) {
  struct Case {
    const char* what;
    int disturbed;  // 0: the start before the centre, 1: the centre, 2: the start after
    double jumpDb;
    Step::Kind kind;
    NoPeakReason reason;
  };
  const std::vector<Case> cases = {
      {"undisturbed", -1, 0, Step::Kind::kDone, {}},
      {"start up before the centre", 0, 6, Step::Kind::kNoPeak, NoPeakReason::kChangesWithTime},
      {"start down after the centre", 2, -6, Step::Kind::kNoPeak, NoPeakReason::kChangesWithTime},
      {"centre down", 1, -6, Step::Kind::kNoPeak, NoPeakReason::kNotConfirmed},
      {"centre up", 1, 6, Step::Kind::kNoPeak, NoPeakReason::kNotConfirmed},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      PeakSearch search;
      Receiver receiver;
      receiver.centre = {1.2, 0.6};
      receiver.rng.seed(seed);
      // The confirmation starts at the first return to the start after the
      // noise was learnt there.
      int confirming = -1;
      double seconds = 0;
      while (search.Next().kind == Step::Kind::kMeasure) {
        const Step step = search.Next();
        const bool atStart = step.offset.xDeg == 0 && step.offset.yDeg == 0;
        if (confirming >= 0) {
          ++confirming;
        } else if (atStart && search.positionsUsed() > 0) {
          confirming = 0;
        }
        std::vector<double> readings;
        for (int i = 0; i < step.readings; ++i) {
          // Time here advances one second per reading and has no dwell, unlike sim::Run, which
          // uses the Config's figures.
          seconds += 1;
          readings.push_back(receiver.Reading(step.offset, seconds) +
                             (confirming == c.disturbed ? c.jumpDb : 0));
        }
        search.Feed(readings);
      }
      // The loop ends at the second start, so the confirmation is exactly three positions: start,
      // centre, start.
      EXPECT_EQ(confirming, 2) << c.what;
      EXPECT_EQ(search.Next().kind, c.kind) << c.what << ", seed " << seed;
      // A jump at either start gives kChangesWithTime, and a jump at the centre gives
      // kNotConfirmed; the reason is checked only when there is no peak.
      if (c.kind == Step::Kind::kNoPeak) {
        EXPECT_EQ(search.Next().reason, c.reason) << c.what << ", seed " << seed;
      }
    }
  }
}

TEST(PeakSearch, AStrengthClimbingAtTheStartIsNoPeak) {
  for (const double dbPerSecond : {1.0, -1.0, 2.0}) {
    PeakSearch search;
    Receiver receiver;
    receiver.overTime = [dbPerSecond](double s, std::mt19937&) { return dbPerSecond * s; };
    // A drift of 1 or 2 dB a second, up or down, is caught while the noise is being learnt at the
    // start, so the run ends with only that one position used.
    const Outcome out = peak::sim::Run(search, receiver);
    EXPECT_EQ(out.end.kind, Step::Kind::kNoPeak) << dbPerSecond;
    EXPECT_EQ(out.end.reason, NoPeakReason::kChangesWithTime) << dbPerSecond;
    EXPECT_EQ(out.positions, 1) << dbPerSecond;
  }
}

// A beam whose centre lies about or beyond the two beamwidths the search may
// look: it follows it without asking further out, and ends at no centre
// rather than at one on the edge of what it saw. With more positions allowed
// it follows it further.
TEST(PeakSearch, NeverLooksBeyondTwoBeamwidths) {
  for (const int maxPositions : {30, 60}) {
    for (const Beam beam : {Beam::kGaussian, Beam::kAiry}) {
      for (const double centreBw : {1.4, 1.7, 2.0, 2.5, 3.0}) {
        for (int direction = 0; direction < 8; ++direction) {
          for (unsigned seed = 1; seed <= 3; ++seed) {
            Config config;
            config.maxPositions = maxPositions;
            PeakSearch search(config);
            Receiver receiver;
            receiver.beam = beam;
            receiver.rng.seed(seed);
            const double a = direction * std::numbers::pi / 4;
            // The centres lie 1.4 to 3 times the receiver's 3° beamwidth away, in 8 directions.
            // Whatever the limit of 30 or 60 positions, no offset beyond 2 bw may be asked for,
            // and a Done end must still be within 0.1 bw.
            receiver.centre = {centreBw * 3.0 * std::cos(a), centreBw * 3.0 * std::sin(a)};
            const Outcome out = peak::sim::Run(search, receiver);
            const std::string where = std::string(Name(beam)) + " at " + std::to_string(centreBw) +
                                      " bw, direction " + std::to_string(direction) + ", seed " +
                                      std::to_string(seed) + ", " + std::to_string(maxPositions);
            EXPECT_LE(out.farthestBw, 2.0 + 1e-9) << where;
            EXPECT_LE(out.positions, maxPositions) << where;
            if (out.end.kind == Step::Kind::kDone) {
              EXPECT_LE(ErrorBw(out, receiver), 0.1) << where;
            }
          }
        }
      }
    }
  }
}

}  // namespace
