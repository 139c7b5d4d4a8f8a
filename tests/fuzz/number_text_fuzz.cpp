// Arbitrary bytes as a float bit pattern (the first 4) and as a double (the
// first 8, zero-filled): both number forms must read back.
//  - FormatFixed(x, 2, 6): at least 6 characters, blanks only in front, reads
//    back within 0.005 (finite) or with the same sign (non-finite); at most 43
//    characters for any float.
//  - FormatGeneral: at most 15 significant digits; a float comes back bitwise
//    (-0 as "0", a NaN with its sign); with ',' there is no '.' and the text
//    reads back through the field conversion to the same value.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/exception.h"
#include "config/number_text.h"
#include "pointing/rotor_pointing.h"

namespace {

[[noreturn]] void Fail(const char* what, double x, const std::string& text) {
  std::fprintf(stderr, "number_text_fuzz: %s: x=%a text=\"%s\"\n", what, x, text.c_str());
  std::abort();
}

void Check(bool ok, const char* what, double x, const std::string& text) {
  if (!ok) Fail(what, x, text);
}

bool SameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Same value for numbers, same kind and sign for infinities and NaNs.
bool SameKind(double a, double b) {
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

void CheckFixed(double x, std::size_t maxLength) {
  const std::string text = FormatFixed(x, 2, 6);
  Check(text.size() >= 6, "fixed form narrower than 6", x, text);
  Check(text.size() <= maxLength, "fixed form too long", x, text);
  const std::size_t first = text.find_first_not_of(' ');
  Check(first != std::string::npos, "fixed form all blanks", x, text);
  for (std::size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    const bool allowed = (c >= '0' && c <= '9') || c == '.' ||
                         (i == first && (c == '-' || c == '+')) || c == 'I' || c == 'N' ||
                         c == 'F' || c == 'A';
    Check(allowed, "unexpected character in the fixed form", x, text);
  }
  const std::optional<double> back = ScanDouble(text, ScanOptions{'.', true});
  Check(back.has_value(), "fixed form does not read back", x, text);
  if (!std::isfinite(x)) {
    Check(SameKind(*back, x), "non-finite fixed form reads back as another value", x, text);
    return;
  }
  Check(std::signbit(*back) == std::signbit(x), "fixed form lost the sign", x, text);
  // Two decimals leave at most 0.005; the read-back adds at most half a unit
  // of the double it rounds to.
  const double tolerance = 0.005 + std::fabs(x) * 0x1p-52;
  Check(std::fabs(*back - x) <= tolerance, "fixed form reads back more than 0.005 away", x, text);
  // Exactly two decimals after the one point.
  const std::size_t point = text.find('.');
  Check(point != std::string::npos && text.size() - point == 3, "fixed form without two decimals",
        x, text);
}

// Significant digits of the mantissa (before any 'E'), leading zeros aside.
std::size_t SignificantDigits(std::string_view text) {
  const std::size_t e = text.find('E');
  const std::string_view mantissa = text.substr(0, e);
  std::size_t count = 0;
  bool started = false;
  for (const char c : mantissa) {
    if (c < '0' || c > '9') continue;
    if (c != '0') started = true;
    if (started) ++count;
  }
  return count;
}

// The general form's shape and, with ',', its absence of '.'.
void CheckGeneralShape(double x, const std::string& dotText, const std::string& commaText) {
  Check(!dotText.empty() && dotText.size() <= 24, "general form empty or too long", x, dotText);
  Check(SignificantDigits(dotText) <= 15, "more than 15 significant digits", x, dotText);
  Check(commaText.find('.') == std::string::npos, "'.' in the comma form", x, commaText);
  std::string expected = dotText;
  for (char& c : expected) {
    if (c == '.') c = ',';
  }
  Check(commaText == expected, "comma form differs from the point form beyond the separator", x,
        commaText);
  if (std::isfinite(x)) {
    Check(dotText.find_first_not_of("0123456789.-E") == std::string::npos, "unexpected character",
          x, dotText);
  }
}

void CheckGeneralFloat(float f) {
  const double x = static_cast<double>(f);
  const std::string text = FormatGeneral(x);
  const std::string comma = FormatGeneral(x, ',');
  CheckGeneralShape(x, text, comma);

  if (x == 0) {
    Check(text == "0", "zero not written as \"0\"", x, text);
  }
  if (std::isfinite(x)) {
    const std::optional<float> back = ScanFloat(text);
    Check(back.has_value(), "general form does not read back", x, text);
    const float expected = x == 0 ? 0.0f : f;  // -0 is shown as "0"
    Check(SameBits(*back, expected), "general form reads back as another float", x, text);
  } else {
    Check(!ScanFloat(text) || !std::isfinite(*ScanFloat(text)), "non-finite form scans as a number",
          x, text);
    Check(text == "+INF" || text == "-INF" || text == "+NAN" || text == "-NAN", "non-finite form",
          x, text);
  }

  // The field the number is written into is read by the field conversion, in
  // the locale's separator: it must come back as the same single (NaN: sign).
  for (const auto& [t, separator] : {std::pair{text, '.'}, std::pair{comma, ','}}) {
    float back = 0;
    try {
      back = NarrowToSingle(ConvertField(t, separator));
    } catch (const EOverflow&) {
      Fail("field form of a float overflows", x, t);
    }
    if (std::isnan(f)) {
      Check(std::isnan(back) && std::signbit(back) == std::signbit(f), "NaN field form", x, t);
    } else {
      Check(SameBits(back, x == 0 ? 0.0f : f), "field form reads back as another float", x, t);
    }
  }
}

void CheckGeneralDouble(double x) {
  const std::string text = FormatGeneral(x);
  const std::string comma = FormatGeneral(x, ',');
  CheckGeneralShape(x, text, comma);
  const std::optional<double> back = ScanDouble(text, ScanOptions{'.', true});
  Check(back.has_value(), "general form of a double does not read back", x, text);
  const std::optional<double> backComma = ScanDouble(comma, ScanOptions{',', true});
  Check(backComma.has_value() && SameBits(*back, *backComma), "comma form reads back differently",
        x, comma);
  if (!std::isfinite(x)) {
    Check(SameKind(*back, x), "non-finite general form", x, text);
    return;
  }
  if (x == 0) {
    Check(text == "0" && SameBits(*back, 0.0), "zero not written as \"0\"", x, text);
    return;
  }
  // Fifteen digits round the largest doubles up past the range, as printf's
  // "%.15G" does: "1.79769313486232E308" reads back as an infinity.
  if (std::isinf(*back)) {
    Check(std::fabs(x) >= 1.797693134862315e308 && std::signbit(*back) == std::signbit(x),
          "general form of a finite double reads back as an infinity", x, text);
    return;
  }
  // Fifteen digits: at most half a unit in the 15th digit (5e-15 relative),
  // plus half a unit of the double read back; subnormals lose absolute bits.
  const double tolerance = std::fabs(x) * 5.2e-15 + std::numeric_limits<double>::denorm_min();
  Check(std::fabs(*back - x) <= tolerance, "general form of a double reads back too far off", x,
        text);
  Check(std::signbit(*back) == std::signbit(x), "general form lost the sign", x, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  float f = 0;
  double d = 0;
  std::memcpy(&f, bytes, sizeof f);
  std::memcpy(&d, bytes, sizeof d);

  // The longest float is "-340282346638528859811704183484516925440.00".
  CheckFixed(static_cast<double>(f), 43);
  // A double has up to 309 integer digits.
  CheckFixed(d, 313);
  CheckGeneralFloat(f);
  CheckGeneralDouble(d);
  return 0;
}
