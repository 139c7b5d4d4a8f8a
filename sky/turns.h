#pragma once

// The azimuth arithmetic of pointing and stepping. Qt-free.
namespace sky {

// Of `azimuthDeg` plus or minus whole turns, the one nearest `currentDeg`
// (a tie goes to the larger). Non-finite `currentDeg`: `azimuthDeg` as it is.
double NearestTurn(double azimuthDeg, double currentDeg);

// Whether a target has moved by `thresholdDeg` or more on either axis since
// `sent` (azimuths compared modulo a turn: 359.95 and 0.02 are 0.07 apart).
// A value that is not finite counts as moved.
bool MovedBy(double sentAzDeg, double sentElDeg, double nowAzDeg, double nowElDeg,
             double thresholdDeg);

}  // namespace sky
