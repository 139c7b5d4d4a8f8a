#include "sky/turns.h"

#include <cmath>
#include <initializer_list>

namespace sky {
namespace {

constexpr double kTurnDeg = 360;

}  // namespace

double NearestTurn(double azimuthDeg, double currentDeg) {
  if (!std::isfinite(currentDeg) || !std::isfinite(azimuthDeg)) return azimuthDeg;
  // The rounded quotient can miss by one turn where it sits next to a half, so
  // the turns either side of it are weighed too. No loop: far beyond any
  // rotator's range the sums stop changing in a turn, and a loop would not end.
  const double turns = std::round((currentDeg - azimuthDeg) / kTurnDeg);
  double best = azimuthDeg + turns * kTurnDeg;
  for (const double candidateTurns : {turns - 1, turns + 1}) {
    const double candidate = azimuthDeg + candidateTurns * kTurnDeg;
    const double distance = std::fabs(candidate - currentDeg);
    const double bestDistance = std::fabs(best - currentDeg);
    if (distance < bestDistance || (distance == bestDistance && candidate > best)) {
      best = candidate;
    }
  }
  return best;
}

bool MovedBy(double sentAzDeg, double sentElDeg, double nowAzDeg, double nowElDeg,
             double thresholdDeg) {
  // remainder() is exact and lands in [-180, 180] whatever turn either is on.
  const double azimuthStep = std::fabs(std::remainder(nowAzDeg - sentAzDeg, kTurnDeg));
  const double elevationStep = std::fabs(nowElDeg - sentElDeg);
  // Written so that a NaN on either side counts as moved.
  return !(azimuthStep < thresholdDeg && elevationStep < thresholdDeg);
}

}  // namespace sky
