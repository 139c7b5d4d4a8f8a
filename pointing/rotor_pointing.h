#pragma once

#include <string>
#include <string_view>

#include "config/operating_parameters.h"

// One rotor axis: the fields of OperatingParameters it writes and the texts it
// builds. The window pairs each axis with its controls.
struct TAxis {
  std::string_view CommandPrefix;  // "azi" / "ele"
  std::string_view LabelPrefix;    // "Azimuth rotor: " / "Elevation rotor: "
  float TOperatingParameters::*Angle;
  float TOperatingParameters::*Reference;
};

extern const TAxis AzimuthAxis;
extern const TAxis ElevationAxis;

// Converts the text of an angle field (8-bit text) to a double: white space,
// optional sign, digits with at most one decimal point, optional exponent, the
// longest valid prefix; 0 when there is none. "+INF"/"-NAN" etc. only in
// capitals after an explicit sign. The decimal point is '.', and also
// `decimalSeparator` (the locale's, with which the fields are written).
double ConvertField(std::string_view text, char decimalSeparator = '.');

// Rounds to the nearest single value; a finite value beyond the single range
// throws EOverflow.
float NarrowToSingle(double value);

// a - b in single precision. Throws EOverflow when finite operands give an
// infinite difference, EInvalidOp for infinity minus infinity of one sign.
float SubtractSingle(float a, float b);

// Flips the sign bit only (+0 becomes -0, NaN keeps its payload).
float FlipSign(float value);

// Steps 1-4 of a "Set" click: stores the wanted angle, then the reference, then
// the rotor angle (wanted - reference, negated when `reverse`) into `params`,
// and returns the rotor angle. A step that throws stores nothing; what earlier
// steps stored stays.
float SetRotorAngle(const TAxis& axis, TOperatingParameters& params, std::string_view wantedText,
                    std::string_view referenceText, bool reverse, char decimalSeparator = '.');

// "azi%6.2f\r" / "ele%6.2f\r" of the rotor angle; at most 47 bytes.
std::string CommandLine(const TAxis& axis, float rotorAngle);

// "Azimuth rotor: %6.2f" / "Elevation rotor: %6.2f"; at most 60 bytes.
std::string LabelText(const TAxis& axis, float rotorAngle);
