#pragma once
// A receiver for the peak search to run against, in simulated time: a round
// main lobe about a true centre, Gaussian noise, whole-dB readings, and
// optionally a strength that moves with time instead of with the pointing.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "peak/peak_search.h"

namespace peak::sim {

enum class Beam { kGaussian, kAiry };

// Gain over the centre (dB) at `rBw` beamwidths off it.
inline double BeamDb(Beam beam, double rBw) {
  if (beam == Beam::kGaussian) return -10 * std::log10(2.0) * 4 * rBw * rBw;
  // Uniformly lit circular dish: [2 J1(u)/u]², with u at the half-power
  // radius (half a beamwidth) where it falls to one half, u = 1.6163.
  static const double kHalfPowerU = [] {
    double lo = 1, hi = 2;
    for (int i = 0; i < 60; ++i) {
      const double mid = 0.5 * (lo + hi);
      const double a = 2 * std::cyl_bessel_j(1.0, mid) / mid;
      (a * a > 0.5 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }();
  const double u = kHalfPowerU * 2 * rBw;
  if (u < 1e-9) return 0;
  const double a = 2 * std::cyl_bessel_j(1.0, u) / u;
  return 10 * std::log10(a * a);
}

struct Receiver {
  Beam beam = Beam::kGaussian;
  double beamwidthDeg = 3;
  Offset centre;                 // the beam's true centre, on the sky
  double peakDb = -40;           // at the centre
  double floorBelowPeakDb = 30;  // the receiver's own floor, nulls fill up to it
  double noiseDb = 0.5;
  bool pointing = true;  // false: tuned elsewhere, the strength ignores the pointing
  // Added to the strength at a time (seconds since the start); may replace it.
  std::function<double(double seconds, std::mt19937& rng)> overTime;
  bool replaceByTime = false;  // the time's strength alone, as a dummy radio's
  std::mt19937 rng{1};

  double Reading(Offset at, double seconds) {
    double db = peakDb - floorBelowPeakDb;
    if (pointing) {
      const double r = std::hypot(at.xDeg - centre.xDeg, at.yDeg - centre.yDeg) / beamwidthDeg;
      const double lobe = std::pow(10, BeamDb(beam, r) / 10);
      db = peakDb + 10 * std::log10(lobe + std::pow(10, -floorBelowPeakDb / 10));
    }
    if (overTime) db = (replaceByTime ? 0 : db) + overTime(seconds, rng);
    return std::round(db + std::normal_distribution<double>(0, noiseDb)(rng));
  }
};

// Hamlib's dummy radio: from -56 dB up about 1 dB a second plus 0-3 dB at
// random, back down every 32 s; `phaseSeconds` is where in its cycle it is at
// the start.
inline std::function<double(double, std::mt19937&)> Sawtooth(double phaseSeconds) {
  return [phaseSeconds](double seconds, std::mt19937& rng) {
    return -56 + std::fmod(seconds + phaseSeconds, 32.0) +
           std::uniform_real_distribution<double>(0, 3)(rng);
  };
}

struct Outcome {
  Step end;
  int positions = 0;
  double farthestBw = 0;  // the largest offset asked for
  double seconds = 0;
};

inline Outcome Run(PeakSearch& search, Receiver& receiver) {
  Outcome out;
  const Config& c = search.config();
  for (int guard = 0; guard < 1000 && search.Next().kind == Step::Kind::kMeasure; ++guard) {
    const Step step = search.Next();
    out.farthestBw =
        std::max(out.farthestBw, std::hypot(step.offset.xDeg, step.offset.yDeg) / c.beamwidthDeg);
    out.seconds += c.dwellSeconds;
    std::vector<double> readings;
    for (int i = 0; i < step.readings; ++i) {
      out.seconds += c.secondsPerReading;
      readings.push_back(receiver.Reading(step.offset, out.seconds));
    }
    search.Feed(readings);
  }
  out.end = search.Next();
  out.positions = search.positionsUsed();
  return out;
}

}  // namespace peak::sim
