#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Number texts in both directions, independent of the C library's locale
// (QApplication sets LC_ALL from the environment, after which sscanf, strtod
// and printf read and write a comma under a German locale).

struct ScanOptions {
  // A second character accepted as the decimal point besides '.'.
  char altDecimalPoint = '.';
  // "+INF", "-INF", "+NAN", "-NAN" (capitals, only directly after a sign).
  bool infNan = false;
};

// Scans a number at the start of `text`: leading white space (blank, \t, \n,
// \v, \f, \r), an optional sign, decimal digits with at most one decimal point
// and at least one digit, an optional exponent (e or E, optional sign, digits;
// an e without digits ends the number before the e). What follows is ignored.
// Returns nullopt when there is no number. The value is the decimal number
// correctly rounded to double; beyond the double range it is an infinity with
// the number's sign, below it a zero with the number's sign.
std::optional<double> ScanDouble(std::string_view text, ScanOptions options = {});

// ScanDouble, and how many characters of `text` the number took (its leading
// white space included), for readers that must know what follows it.
struct ScannedNumber {
  double value;
  std::size_t length;
};
std::optional<ScannedNumber> ScanDoublePrefix(std::string_view text, ScanOptions options = {});

// The same form, rounded once, directly to single precision (as "%f" into a
// float). Returns nullopt also for a finite number beyond the single range.
std::optional<float> ScanFloat(std::string_view text);

// printf's "%<width>.<decimals>f" of the exact binary value of `value`: ties to
// even, minus sign from the sign bit (-0.00), right-aligned to at least `width`
// characters and never cut. Infinities and NaNs are written "+INF", "-INF",
// "+NAN", "-NAN", right-aligned likewise.
std::string FormatFixed(double value, int decimals, int width);

// The angle fields' number form: general format with 15 significant digits,
// trailing zeros dropped, plain notation for magnitudes from 0.0001 up to below
// 1e15, otherwise "1E20" / "1.5E-6". Zero is "0". `decimalSeparator` replaces
// the ".". Non-finite values are "+INF", "-INF", "+NAN", "-NAN" so that the
// field conversion reads them back.
std::string FormatGeneral(double value, char decimalSeparator = '.');
