#pragma once

// Finding the centre of the beam around a target: a state machine without a
// clock or I/O. It works in offsets on the sky from the target, so that the
// caller can re-evaluate them against the target's position at each move; the
// rotors turn by RotorOffset() of them. Qt-free.
#include <span>
#include <string>
#include <vector>

namespace peak {

// An offset on the sky from the target: x across (azimuth times cos(elevation)),
// y in elevation.
struct Offset {
  double xDeg = 0;
  double yDeg = 0;
};

// What the rotors turn by for an offset on the sky at `elevationDeg`: the
// azimuth by x / cos(elevation), the elevation by y. Near the zenith the
// azimuth grows without bound; the caller keeps the mount's limits.
Offset RotorOffset(Offset sky, double elevationDeg);

struct Config {
  double beamwidthDeg = 3.0;  // half-power width
  double startElevationDeg = 45.0;
  int noiseReadings = 8;  // at the start, before any move
  int readingsPerPosition = 4;
  int maxPositions = 30;  // the start counts as one
  // How long a position takes, only to reckon when each reading was taken,
  // so that a strength drifting with time is told from one changing with the
  // pointing.
  double dwellSeconds = 2.0;
  double secondsPerReading = 1.0;
};

enum class NoPeakReason {
  kNoSignal,         // the strength does not stand out of the noise
  kChangesWithTime,  // it changes while the mount stands still or comes back
  kOnEdge,           // the best lies on the scan's edge, or too far out
  kNotConfirmed,     // centre and start measured again disagree with the scan
};

struct Step {
  enum class Kind { kMeasure, kDone, kNoPeak };
  Kind kind = Kind::kMeasure;
  // kMeasure: where to point, then `readings` readings. kDone: the centre.
  // kNoPeak: the start, where to point back to.
  Offset offset;
  int readings = 0;
  double strengthDb = 0;  // kDone: at the centre, measured again
  double gainDb = 0;      // kDone: centre over start, both measured again
  NoPeakReason reason = NoPeakReason::kNoSignal;
  std::string why;  // kNoPeak: for the operator
};

class PeakSearch {
 public:
  explicit PeakSearch(const Config& config = {});

  // What to do now. The same until Feed() is given the readings it asks for.
  const Step& Next() const { return step_; }
  // The readings (dB) taken at the offset Next() asked for. False, and no
  // effect, if the count is not the one asked for or the search has ended.
  bool Feed(std::span<const double> readingsDb);

  const Config& config() const { return config_; }
  int positionsUsed() const { return static_cast<int>(samples_.size()); }
  // The receiver's noise (dB, one reading) learnt at the start; 0 before.
  double noiseDb() const { return sigmaDb_; }

 private:
  // One position measured: in beamwidths on the sky, and when (seconds after
  // the start, by the configured reckoning).
  struct Sample {
    double x = 0;
    double y = 0;
    double meanDb = 0;
    int readings = 0;
    double seconds = 0;
  };
  struct Fit;
  enum class Phase { kNoise, kRound, kConfirmStart, kConfirmCentre, kConfirmStartAgain, kEnded };

  void LearnNoise(std::span<const double> readingsDb);
  void EndRound();
  void StartRound(double cx, double cy);
  void Confirm();
  void EndConfirm();
  void Ask(double x, double y, int readings);
  void NoPeak(NoPeakReason reason, std::string why);
  Fit FitAround(double cx, double cy, double belowBestDb, double radius, bool withDrift) const;
  double SpacingOf(int round) const;

  Config config_;
  Step step_;
  Phase phase_ = Phase::kNoise;
  std::vector<Sample> samples_;
  std::vector<Sample> pending_;  // the round's positions still to measure
  double sigmaDb_ = 0;
  double seconds_ = 0;
  int round_ = 0;
  double roundX_ = 0;  // the round's centre, beamwidths
  double roundY_ = 0;
  double centreX_ = 0;  // the centre to confirm, beamwidths
  double centreY_ = 0;
  std::vector<double> confirmDb_;
};

}  // namespace peak
