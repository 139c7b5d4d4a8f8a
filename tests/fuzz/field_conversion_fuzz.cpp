// Arbitrary bytes as the text of an angle field, through the whole "Set" path:
// ConvertField never throws; SetRotorAngle either returns or throws one of the
// two math errors, storing only what the completed steps produced; the command
// line and the label built from a returned angle stay within their buffers,
// carry the same number text and no stray control byte.
//
// Layout: byte 0 picks the decimal separator (bit 0: ',' else '.') and the
// reverse flag (bit 1); byte 1 picks where the rest is split into the wanted
// and the reference text.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "config/exception.h"
#include "config/number_text.h"
#include "config/operating_parameters.h"
#include "pointing/rotor_pointing.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "field_conversion_fuzz: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

bool SameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Values no conversion of the fuzzed texts is likely to produce, so that a
// store by a step that threw shows up.
TOperatingParameters Sentinels() {
  TOperatingParameters p;
  p.Azimuth = 1234.5f;
  p.Elevation = -77.25f;
  p.EleReference = 3.0f;
  p.AziReference = -999.75f;
  p.MaxRange = 42.0f;
  std::strcpy(p.ComPort, "COM7");
  return p;
}

double ConvertOrFail(std::string_view text, char separator) {
  try {
    return ConvertField(text, separator);
  } catch (...) {
    Fail("ConvertField threw");
  }
}

// The single value a field text becomes, or nullopt when narrowing overflows.
std::optional<float> Narrowed(double value) {
  try {
    return NarrowToSingle(value);
  } catch (const EOverflow&) {
    return std::nullopt;
  }
}

// The "%6.2f" part after `prefix`, checked for the shape FormatFixed gives it.
std::string_view NumberPart(std::string_view text, std::string_view prefix) {
  Check(text.substr(0, prefix.size()) == prefix, "text lost its prefix");
  const std::string_view number = text.substr(prefix.size());
  Check(number.size() >= 6, "number text narrower than 6");
  const std::size_t firstNonBlank = number.find_first_not_of(' ');
  Check(firstNonBlank != std::string_view::npos, "number text is all blanks");
  Check(number.find(' ', firstNonBlank) == std::string_view::npos, "blank inside the number text");
  return number;
}

void CheckTexts(float angle) {
  const std::string command = CommandLine(AzimuthAxis, angle);
  const std::string label = LabelText(AzimuthAxis, angle);

  Check(command.size() <= 47, "command line longer than 47 bytes");
  Check(label.size() <= 60, "label longer than 60 bytes");
  Check(!command.empty() && command.back() == '\r', "command line does not end in CR");
  for (std::size_t i = 0; i + 1 < command.size(); ++i) {
    const auto c = static_cast<unsigned char>(command[i]);
    Check(c >= 0x20 && c != 0x7F, "control byte inside the command line");
  }
  for (const char ch : label) {
    const auto c = static_cast<unsigned char>(ch);
    Check(c >= 0x20 && c != 0x7F, "control byte inside the label");
  }

  const std::string_view commandNumber =
      NumberPart(std::string_view(command).substr(0, command.size() - 1), "azi");
  const std::string_view labelNumber = NumberPart(label, "Azimuth rotor: ");
  Check(commandNumber == labelNumber, "command line and label show different numbers");

  // The number sent is the angle to two decimals (sign kept for non-finite).
  const std::optional<double> sent = ScanDouble(commandNumber, ScanOptions{'.', true});
  Check(sent.has_value(), "command number does not read back");
  const double a = static_cast<double>(angle);
  if (std::isnan(a)) {
    Check(std::isnan(*sent) && std::signbit(*sent) == std::signbit(a),
          "NaN sent with another sign");
  } else if (std::isinf(a)) {
    Check(*sent == a, "infinity sent as another value");
  } else {
    // A float's exact value has at most 149 fractional bits, so the only error
    // is the rounding to two decimals (plus the read-back's half unit).
    Check(std::fabs(*sent - a) <= 0.005 + std::fabs(a) * 0x1p-52,
          "command number off by more than 0.005");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char separator = (data[0] & 1) != 0 ? ',' : '.';
  const bool reverse = (data[0] & 2) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t split = data[1] % (rest.size() + 1);
  const std::string_view wantedText = rest.substr(0, split);
  const std::string_view referenceText = rest.substr(split);

  // The whole text, and each half, convert without throwing. White space in
  // front changes nothing: the conversion skips it.
  const double whole = ConvertOrFail(rest, separator);
  Check(SameBits(whole, ConvertOrFail(" \t" + std::string(rest), separator)),
        "leading white space changed the value");
  const double wanted = ConvertOrFail(wantedText, separator);
  const double reference = ConvertOrFail(referenceText, separator);
  if (separator == '.') {
    // With '.' as the locale's separator no second point character exists.
    Check(SameBits(whole, ConvertField(rest)), "default separator differs from '.'");
  }

  const TOperatingParameters before = Sentinels();
  TOperatingParameters params = before;
  bool returned = false;
  float angle = 0;
  try {
    angle = SetRotorAngle(AzimuthAxis, params, wantedText, referenceText, reverse, separator);
    returned = true;
  } catch (const EOverflow&) {
  } catch (const EInvalidOp&) {
  } catch (...) {
    Fail("SetRotorAngle threw something other than EOverflow or EInvalidOp");
  }

  // Only the azimuth axis's two fields may change, whatever happened.
  Check(SameBits(params.Elevation, before.Elevation) &&
            SameBits(params.EleReference, before.EleReference) &&
            SameBits(params.MaxRange, before.MaxRange) &&
            std::memcmp(params.ComPort, before.ComPort, sizeof params.ComPort) == 0,
        "a field of another axis changed");

  // What each step stores, worked out step by step without SetRotorAngle.
  const std::optional<float> w = Narrowed(wanted);
  const std::optional<float> r = w ? Narrowed(reference) : std::nullopt;
  if (returned) {
    Check(w && r, "returned although a text overflows single precision");
    Check(SameBits(params.Azimuth, angle), "returned angle is not the stored one");
    Check(SameBits(params.AziReference, *r), "reference stored differs from its text");
    Check(!(std::isinf(*w) && std::isinf(*r) && std::signbit(*w) == std::signbit(*r)),
          "infinity minus infinity returned");
    const float difference = *w - *r;
    Check(!(std::isinf(difference) && std::isfinite(*w) && std::isfinite(*r)),
          "overflowing difference returned");
    if (std::isnan(difference)) {
      Check(std::isnan(angle), "NaN difference stored as a number");
    } else {
      Check(SameBits(angle, reverse ? -difference : difference),
            "rotor angle is not wanted - reference");
    }
    CheckTexts(angle);
    return 0;
  }

  // A step threw: the steps before it stored valid singles, the rest nothing.
  if (!w) {
    Check(SameBits(params.Azimuth, before.Azimuth) &&
              SameBits(params.AziReference, before.AziReference),
          "overflowing wanted text stored something");
  } else if (!r) {
    Check(SameBits(params.Azimuth, *w), "wanted angle not kept when the reference overflows");
    Check(SameBits(params.AziReference, before.AziReference), "overflowing reference stored");
  } else {
    Check(SameBits(params.Azimuth, *w) && SameBits(params.AziReference, *r),
          "a failed subtraction lost the stored angles");
    const bool infMinusInf =
        std::isinf(*w) && std::isinf(*r) && std::signbit(*w) == std::signbit(*r);
    const bool overflow = std::isfinite(*w) && std::isfinite(*r) && std::isinf(*w - *r);
    Check(infMinusInf || overflow, "subtraction threw without cause");
  }
  return 0;
}
