#pragma once

// The references worked out on a known target: the mount points at it, the
// rotor angles last sent are known, so each axis's mechanical zero follows.
// Degrees throughout. Qt-free.
namespace sky {

// The reference that makes `targetDeg` give `rotorDeg` through "Set": the
// rotor angle is target - reference, negated where the axis is reversed, so
// the reference is target - rotor, or target + rotor where reversed.
double ReferenceFor(double targetDeg, double rotorDeg, bool reversed);

// The same for the azimuth, where a reference one turn off points the same
// way: of its values plus or minus whole turns, the one nearest
// `currentReferenceDeg` (the reference the operator has now).
double AzimuthReferenceFor(double targetDeg, double rotorDeg, bool reversed,
                           double currentReferenceDeg);

}  // namespace sky
