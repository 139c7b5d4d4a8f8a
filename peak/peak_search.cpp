#include "peak/peak_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

namespace peak {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
// Whole-dB readings carry at least the rounding's own noise, 1/sqrt(12) dB;
// a little more keeps a lucky quiet start from making every wiggle count.
constexpr double kNoiseFloorDb = 0.4;
// Nothing asked for lies further than this from the target, in beamwidths.
constexpr double kReachBw = 2.0;
// A round moves the pattern by at most this, so that one bad fit cannot run off.
constexpr double kMaxStepBw = 0.6;
// The pattern is done when the fitted centre is this well known.
constexpr double kEnoughVertexSeBw = 0.02;
// Beyond this the fit's residuals are not the receiver's noise: with 0.5 dB of
// noise a round main lobe stays below 6 over many thousand searches.
constexpr double kMisfitChi2PerDof = 10;
constexpr int kParams = 5;  // level, x, y, curvature, drift

std::string Format(const char* format, double a, double b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

Offset RotorOffset(Offset sky, double elevationDeg) {
  return {sky.xDeg / std::cos(elevationDeg * kDegToRad), sky.yDeg};
}

// A paraboloid in dB, round as the beam is, plus a drift in time:
//   level + bx·x + by·y + curvature·(x² + y²) + drift·minutes.
// A Gaussian beam is exactly that in dB; the Airy pattern nearly so inside
// the half-power circle. The drift soaks up a slow fade that would otherwise
// pull the centre towards the positions measured first.
struct PeakSearch::Fit {
  bool ok = false;
  std::array<double, kParams> p{};
  std::array<double, kParams> se{};
  double vertexX = 0;
  double vertexY = 0;
  double vertexSe = 0;
  double chi2PerDof = 0;
  bool Peaked(double t) const { return ok && p[3] < 0 && p[3] / se[3] <= -t; }
};

PeakSearch::PeakSearch(const Config& config) : config_(config) {
  config_.noiseReadings = std::max(config_.noiseReadings, 3);
  config_.readingsPerPosition = std::max(config_.readingsPerPosition, 1);
  Ask(0, 0, config_.noiseReadings);
}

void PeakSearch::Ask(double x, double y, int readings) {
  step_ = {};
  step_.kind = Step::Kind::kMeasure;
  step_.offset = {x * config_.beamwidthDeg, y * config_.beamwidthDeg};
  step_.readings = readings;
}

void PeakSearch::NoPeak(NoPeakReason reason, std::string why) {
  phase_ = Phase::kEnded;
  step_ = {};
  step_.kind = Step::Kind::kNoPeak;
  step_.reason = reason;
  step_.why = std::move(why);
}

bool PeakSearch::Feed(std::span<const double> readingsDb) {
  if (step_.kind != Step::Kind::kMeasure || readingsDb.size() != std::size_t(step_.readings)) {
    return false;
  }
  Sample s;
  s.x = step_.offset.xDeg / config_.beamwidthDeg;
  s.y = step_.offset.yDeg / config_.beamwidthDeg;
  s.readings = step_.readings;
  seconds_ += config_.dwellSeconds;
  s.seconds = seconds_ + 0.5 * s.readings * config_.secondsPerReading;
  seconds_ += s.readings * config_.secondsPerReading;
  double sum = 0;
  for (double r : readingsDb) sum += r;
  s.meanDb = sum / s.readings;
  samples_.push_back(s);

  switch (phase_) {
    case Phase::kNoise:
      LearnNoise(readingsDb);
      break;
    case Phase::kRound:
      if (!pending_.empty()) pending_.erase(pending_.begin());
      if (pending_.empty()) {
        EndRound();
      } else {
        Ask(pending_.front().x, pending_.front().y, config_.readingsPerPosition);
      }
      break;
    case Phase::kConfirmStart:
      confirmDb_.push_back(s.meanDb);
      phase_ = Phase::kConfirmCentre;
      Ask(centreX_, centreY_, config_.readingsPerPosition);
      break;
    case Phase::kConfirmCentre:
      confirmDb_.push_back(s.meanDb);
      phase_ = Phase::kConfirmStartAgain;
      Ask(0, 0, config_.readingsPerPosition);
      break;
    case Phase::kConfirmStartAgain:
      confirmDb_.push_back(s.meanDb);
      EndConfirm();
      break;
    case Phase::kEnded:
      break;
  }
  return true;
}

void PeakSearch::LearnNoise(std::span<const double> readingsDb) {
  // A straight line through the readings: its slope is a strength moving with
  // time while the mount stands still, what is left about it is the noise.
  const double n = static_cast<double>(readingsDb.size());
  double meanI = (n - 1) / 2, meanR = samples_.back().meanDb;
  double sii = 0, sir = 0;
  for (std::size_t i = 0; i < readingsDb.size(); ++i) {
    const double di = static_cast<double>(i) - meanI;
    sii += di * di;
    sir += di * (readingsDb[i] - meanR);
  }
  const double slopeDbPerReading = sir / sii;
  double residuals = 0;
  for (std::size_t i = 0; i < readingsDb.size(); ++i) {
    const double r = readingsDb[i] - meanR - slopeDbPerReading * (static_cast<double>(i) - meanI);
    residuals += r * r;
  }
  sigmaDb_ = std::max(kNoiseFloorDb, std::sqrt(residuals / (n - 2)));
  const double slopeSe = sigmaDb_ / std::sqrt(sii);
  const double driftDb = std::abs(slopeDbPerReading) * (n - 1);
  if (std::abs(slopeDbPerReading) > 6 * slopeSe && driftDb > 3) {
    NoPeak(NoPeakReason::kChangesWithTime,
           Format("the strength moved %.1f dB while the mount stood still at the start", driftDb));
    return;
  }
  StartRound(0, 0);
}

double PeakSearch::SpacingOf(int round) const {
  static constexpr std::array<double, 4> kSpacingBw = {0.5, 0.4, 0.3, 0.25};
  return kSpacingBw[std::min<std::size_t>(std::size_t(round - 1), kSpacingBw.size() - 1)];
}

void PeakSearch::StartRound(double cx, double cy) {
  ++round_;
  phase_ = Phase::kRound;
  roundX_ = cx;
  roundY_ = cy;
  const double s = SpacingOf(round_);
  pending_.clear();
  auto add = [&](double angleDeg, double radius) {
    pending_.push_back({cx + radius * std::cos(angleDeg * kDegToRad),
                        cy + radius * std::sin(angleDeg * kDegToRad), 0, 0, 0});
  };
  if (round_ == 1) {
    // A square about the start, which is measured already. Opposite corners
    // follow each other so that a slow fade hardly leans on either axis.
    for (double a : {0, 180, 90, 270}) add(a, s);
    for (double a : {45, 225, 135, 315}) add(a, s * std::sqrt(2.0));
  } else {
    // The centre and a cross, turned by 45° every other round so that the
    // rounds together cover all directions.
    const double turn = round_ % 2 == 0 ? 0 : 45;
    pending_.push_back({cx, cy, 0, 0, 0});
    for (double a : {0, 180, 90, 270}) add(a + turn, s);
  }
  Ask(pending_.front().x, pending_.front().y, config_.readingsPerPosition);
}

PeakSearch::Fit PeakSearch::FitAround(double cx, double cy, double belowBestDb, double radius,
                                      bool withDrift) const {
  Fit fit;
  std::vector<const Sample*> used;
  double best = -1e300;
  for (const Sample& s : samples_) {
    if (std::hypot(s.x - cx, s.y - cy) <= radius) best = std::max(best, s.meanDb);
  }
  for (const Sample& s : samples_) {
    if (std::hypot(s.x - cx, s.y - cy) <= radius && s.meanDb >= best - belowBestDb) {
      used.push_back(&s);
    }
  }
  const int np = withDrift ? kParams : kParams - 1;
  if (used.size() < std::size_t(np) + 2) return fit;

  // Weighted least squares through the normal equations, in beamwidths and
  // minutes, which keeps them well scaled.
  std::array<std::array<double, 2 * kParams>, kParams> m{};
  std::array<double, kParams> rhs{};
  auto row = [](const Sample& s) {
    return std::array<double, kParams>{1, s.x, s.y, s.x * s.x + s.y * s.y, s.seconds / 60};
  };
  const double variance = sigmaDb_ * sigmaDb_;
  for (const Sample* s : used) {
    const auto a = row(*s);
    const double w = s->readings / variance;
    for (int i = 0; i < np; ++i) {
      for (int j = 0; j < np; ++j) m[i][j] += w * a[i] * a[j];
      rhs[i] += w * a[i] * s->meanDb;
    }
  }
  for (int i = 0; i < np; ++i) m[i][np + i] = 1;
  // Gauss-Jordan: the inverse is the covariance, wanted for the errors.
  for (int col = 0; col < np; ++col) {
    int pivot = col;
    for (int r = col + 1; r < np; ++r) {
      if (std::abs(m[r][col]) > std::abs(m[pivot][col])) pivot = r;
    }
    if (std::abs(m[pivot][col]) < 1e-12) return fit;
    std::swap(m[pivot], m[col]);
    const double inv = 1 / m[col][col];
    for (int j = 0; j < 2 * np; ++j) m[col][j] *= inv;
    for (int r = 0; r < np; ++r) {
      if (r == col) continue;
      const double f = m[r][col];
      for (int j = 0; j < 2 * np; ++j) m[r][j] -= f * m[col][j];
    }
  }
  for (int i = 0; i < np; ++i) {
    fit.p[i] = 0;
    for (int j = 0; j < np; ++j) fit.p[i] += m[i][np + j] * rhs[j];
  }
  double chi2 = 0;
  for (const Sample* s : used) {
    const auto a = row(*s);
    double model = 0;
    for (int i = 0; i < np; ++i) model += fit.p[i] * a[i];
    chi2 += s->readings / variance * (s->meanDb - model) * (s->meanDb - model);
  }
  fit.chi2PerDof = chi2 / static_cast<double>(used.size() - np);
  // What the noise learnt at the start does not explain widens the errors.
  const double scale = std::max(1.0, fit.chi2PerDof);
  for (int i = 0; i < np; ++i) fit.se[i] = std::sqrt(m[i][np + i] * scale);
  fit.ok = true;
  if (fit.p[3] < 0) {
    fit.vertexX = -fit.p[1] / (2 * fit.p[3]);
    fit.vertexY = -fit.p[2] / (2 * fit.p[3]);
    fit.vertexSe = std::hypot(fit.se[1], fit.se[2]) / (2 * -fit.p[3]);
  }
  return fit;
}

void PeakSearch::EndRound() {
  const int m = config_.readingsPerPosition;
  const double s = SpacingOf(round_);
  if (round_ == 1) {
    double lo = 1e300, hi = -1e300;
    for (const Sample& sample : samples_) {
      lo = std::min(lo, sample.meanDb);
      hi = std::max(hi, sample.meanDb);
    }
    if (hi - lo < 4 * sigmaDb_ * std::sqrt(2.0 / m)) {
      NoPeak(NoPeakReason::kNoSignal,
             Format("the strength stays within %.1f dB across the scan, noise %.1f dB", hi - lo,
                    sigmaDb_));
      return;
    }
  }
  // Early on the pattern reaches down the beam's flanks; later only the top,
  // where the paraboloid holds for any round beam.
  const bool early = round_ <= 2;
  // In the first round a drift cannot be told from the curvature: the start,
  // the only position inside the square, was measured before all the others.
  Fit fit = FitAround(roundX_, roundY_, early ? 10.0 : 8.0, early ? 1.2 : 1.0, round_ > 1);
  if (!early && !fit.Peaked(4)) {
    // Too few positions on the top to show its curvature: its flanks too.
    fit = FitAround(roundX_, roundY_, 10.0, 1.2, true);
  }
  if (round_ == 1 && fit.ok) {
    double strongest = 0;
    for (int i = 1; i < 4; ++i) strongest = std::max(strongest, std::abs(fit.p[i] / fit.se[i]));
    if (strongest < 4) {
      if (fit.chi2PerDof > 9) {
        NoPeak(NoPeakReason::kChangesWithTime,
               "the strength varies in a way the pointing does not explain");
      } else {
        NoPeak(NoPeakReason::kNoSignal, "the strength does not follow the pointing");
      }
      return;
    }
  }

  // Where to go next: the fitted centre, or without a fitted top the
  // strongest position seen, never further than a step.
  double tx = 0, ty = 0;
  const bool peaked = fit.Peaked(4);
  if (peaked) {
    tx = fit.vertexX;
    ty = fit.vertexY;
  } else {
    const Sample* best = &samples_.front();
    for (const Sample& sample : samples_) {
      if (sample.meanDb > best->meanDb) best = &sample;
    }
    tx = best->x;
    ty = best->y;
  }
  const double offCentre = std::hypot(tx - roundX_, ty - roundY_);
  const bool converged =
      peaked && round_ >= 2 && offCentre <= 0.6 * s && fit.vertexSe <= kEnoughVertexSeBw;
  const int left = config_.maxPositions - positionsUsed();
  const int confirmPositions = 3;
  const int roundPositions = 5;
  if (converged || left < roundPositions + confirmPositions) {
    if (peaked && offCentre <= s && std::hypot(tx, ty) <= kReachBw - 0.5) {
      centreX_ = tx;
      centreY_ = ty;
      Confirm();
    } else {
      NoPeak(NoPeakReason::kOnEdge,
             peaked ? Format("the best lies %.2f beamwidths out, on the scan's edge",
                             std::hypot(tx, ty))
                    : "no top found inside the scan");
    }
    return;
  }
  double stepX = tx - roundX_, stepY = ty - roundY_;
  if (offCentre > kMaxStepBw) {
    stepX *= kMaxStepBw / offCentre;
    stepY *= kMaxStepBw / offCentre;
  }
  double nx = roundX_ + stepX, ny = roundY_ + stepY;
  // The next pattern stays within reach of the target.
  const double reach = kReachBw - SpacingOf(round_ + 1);
  const double r = std::hypot(nx, ny);
  if (r > reach) {
    nx *= reach / r;
    ny *= reach / r;
  }
  StartRound(nx, ny);
}

void PeakSearch::Confirm() {
  phase_ = Phase::kConfirmStart;
  confirmDb_.clear();
  Ask(0, 0, config_.readingsPerPosition);
}

void PeakSearch::EndConfirm() {
  const double m = config_.readingsPerPosition;
  const double start1 = confirmDb_[0], centre = confirmDb_[1], start2 = confirmDb_[2];
  // The start measured before and after the centre: a fade between them
  // cancels in their mean, a jump shows in their difference.
  const double startTol = 4 * sigmaDb_ * std::sqrt(2 / m) + 0.5;
  if (std::abs(start1 - start2) > startTol) {
    NoPeak(NoPeakReason::kChangesWithTime,
           Format("the start measured twice differs by %.1f dB", std::abs(start1 - start2)));
    return;
  }
  // All of the lobe the scan has seen, for the most leverage on the curvature.
  const Fit fit = FitAround(centreX_, centreY_, 10.0, 1.2, true);
  if (!fit.Peaked(4)) {
    NoPeak(NoPeakReason::kNotConfirmed, "the top does not stand out once measured again");
    return;
  }
  // A sidelobe's ring, or the main lobe and a sidelobe together, make no
  // round paraboloid: the misfit gives them away where the curvature would not.
  if (fit.chi2PerDof > kMisfitChi2PerDof) {
    NoPeak(NoPeakReason::kNotConfirmed,
           Format("the strength about the top does not have a beam's shape (misfit %.0f times "
                  "the noise)",
                  fit.chi2PerDof));
    return;
  }
  const double gain = centre - 0.5 * (start1 + start2);
  const double expected = fit.p[1] * centreX_ + fit.p[2] * centreY_ +
                          fit.p[3] * (centreX_ * centreX_ + centreY_ * centreY_);
  // The paraboloid reaches out to the start only approximately for an Airy
  // beam: allow for a share of the gain besides the noise.
  const double gainTol = 4 * sigmaDb_ * std::sqrt(1.5 / m) + 0.5 + 0.3 * std::abs(expected);
  if (std::abs(gain - expected) > gainTol) {
    NoPeak(NoPeakReason::kNotConfirmed,
           Format("centre over start measured again %.1f dB, expected %.1f dB", gain, expected));
    return;
  }
  phase_ = Phase::kEnded;
  step_ = {};
  step_.kind = Step::Kind::kDone;
  step_.offset = {centreX_ * config_.beamwidthDeg, centreY_ * config_.beamwidthDeg};
  step_.strengthDb = centre;
  step_.gainDb = gain;
}

}  // namespace peak
