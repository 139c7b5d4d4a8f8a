#pragma once

#include <QString>

// Numbers as the Sky window shows them, with the fields' decimal separator.

// Degrees with two decimals: "-15.61".
QString Degrees(double value);
// A signed offset in degrees with two decimals: "+0.42", "-0.31".
QString SignedDegrees(double value);
// A number as short as it goes: "2", "0.5".
QString Number(double value);
// A signal strength: whole dB as "-53 dB", others with one decimal.
QString Decibels(double value);
