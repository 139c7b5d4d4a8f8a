#include "pointing/rotor_pointing.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "config/exception.h"
#include "config/number_text.h"

const TAxis AzimuthAxis = {"azi", "Azimuth rotor: ", &TOperatingParameters::Azimuth,
                           &TOperatingParameters::AziReference};
const TAxis ElevationAxis = {"ele", "Elevation rotor: ", &TOperatingParameters::Elevation,
                             &TOperatingParameters::EleReference};

namespace {

// Half a unit in the last place above FLT_MAX: from here on round-to-nearest
// gives infinity (the tie goes up, FLT_MAX's last mantissa bit being odd).
constexpr double kSingleOverflowThreshold = static_cast<double>(FLT_MAX) + 0x1p103;

}  // namespace

double ConvertField(std::string_view text, char decimalSeparator) {
  ScanOptions options;
  options.altDecimalPoint = decimalSeparator;
  options.infNan = true;
  return ScanDouble(text, options).value_or(0.0);
}

float NarrowToSingle(double value) {
  if (std::isnan(value)) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return std::signbit(value) ? -nan : nan;
  }
  if (std::isinf(value)) {
    const float inf = std::numeric_limits<float>::infinity();
    return value < 0 ? -inf : inf;
  }
  const double magnitude = std::fabs(value);
  if (magnitude >= kSingleOverflowThreshold) throw EOverflow();
  // Casting a double above FLT_MAX is undefined even when it would round down.
  if (magnitude > static_cast<double>(FLT_MAX)) return value < 0 ? -FLT_MAX : FLT_MAX;
  return static_cast<float>(value);
}

float SubtractSingle(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return a - b;
  if (std::isinf(a) && std::isinf(b) && std::signbit(a) == std::signbit(b)) throw EInvalidOp();
  const float difference = a - b;
  if (std::isinf(difference) && std::isfinite(a) && std::isfinite(b)) throw EOverflow();
  return difference;
}

float FlipSign(float value) {
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(value) ^ 0x80000000u);
}

float SetRotorAngle(const TAxis& axis, TOperatingParameters& params, std::string_view wantedText,
                    std::string_view referenceText, bool reverse, char decimalSeparator) {
  // Each value is stored as soon as it exists: when a later step throws, what
  // the operator sees afterwards matches the steps that did complete.
  params.*axis.Angle = NarrowToSingle(ConvertField(wantedText, decimalSeparator));
  params.*axis.Reference = NarrowToSingle(ConvertField(referenceText, decimalSeparator));
  params.*axis.Angle = SubtractSingle(params.*axis.Angle, params.*axis.Reference);
  if (reverse) params.*axis.Angle = FlipSign(params.*axis.Angle);
  return params.*axis.Angle;
}

std::string CommandLine(const TAxis& axis, float rotorAngle) {
  std::string line(axis.CommandPrefix);
  line += FormatFixed(static_cast<double>(rotorAngle), 2, 6);
  line += '\r';
  return line;
}

std::string LabelText(const TAxis& axis, float rotorAngle) {
  return std::string(axis.LabelPrefix) + FormatFixed(static_cast<double>(rotorAngle), 2, 6);
}
