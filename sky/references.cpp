/*
 * Derives an axis's reference from a known target and the rotor angle sent; the azimuth's is
 * shifted by whole turns toward the current reference.
 */
#include "sky/references.h"

#include "sky/turns.h"

namespace sky {

double ReferenceFor(double targetDeg, double rotorDeg, bool reversed) {
  return reversed ? targetDeg + rotorDeg : targetDeg - rotorDeg;
}

double AzimuthReferenceFor(double targetDeg, double rotorDeg, bool reversed,
                           double currentReferenceDeg) {
  return NearestTurn(ReferenceFor(targetDeg, rotorDeg, reversed), currentReferenceDeg);
}

}  // namespace sky
