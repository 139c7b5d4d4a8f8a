#include "config/number_text.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>

namespace {

bool IsSpace(char c) {
  // The C locale's set only: bytes from 0x80 up (0xA0 among them) are not blanks.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Keeps more significant digits than any correctly rounded double needs (767),
// so cutting the rest and appending a sticky '1' cannot change the rounding.
constexpr std::size_t kMaxKeptDigits = 780;

// Far beyond anything a double can express, yet far from overflowing int64
// when digit counts are added to it.
constexpr std::int64_t kExponentClamp = 1'000'000'000;

// A decimal number reduced to "significant digits" times 10^exponent.
struct DecimalNumber {
  bool negative = false;
  bool explicitSign = false;
  std::string digits;         // no leading or trailing zeros; empty for zero
  std::int64_t exponent = 0;  // value = digits * 10^exponent
  std::size_t end = 0;        // index just past the scanned text
};

enum class SpecialKind { None, Inf, NaN };

struct ScanResult {
  bool found = false;
  SpecialKind special = SpecialKind::None;
  DecimalNumber number;
};

std::int64_t ClampExponent(std::int64_t e) {
  if (e > kExponentClamp) return kExponentClamp;
  if (e < -kExponentClamp) return -kExponentClamp;
  return e;
}

ScanResult ScanDecimal(std::string_view text, char altPoint, bool infNan) {
  ScanResult result;
  DecimalNumber& num = result.number;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && IsSpace(text[i])) ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    num.negative = text[i] == '-';
    num.explicitSign = true;
    ++i;
  }
  if (infNan && num.explicitSign && n - i >= 3) {
    const std::string_view word = text.substr(i, 3);
    if (word == "INF" || word == "NAN") {
      result.found = true;
      result.special = word == "INF" ? SpecialKind::Inf : SpecialKind::NaN;
      num.end = i + 3;
      return result;
    }
  }

  // Mantissa: digits with at most one point. Leading zeros are dropped and
  // only a bounded number of significant digits kept, so a megabyte of digits
  // costs no more memory than a short number.
  bool sawDigit = false;
  bool sawPoint = false;
  bool sticky = false;            // a nonzero digit was cut off
  std::int64_t exponent = 0;      // power of ten of the last kept digit
  std::size_t trailingZeros = 0;  // zeros at the end of num.digits
  for (; i < n; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      sawDigit = true;
      const bool leadingZero = num.digits.empty() && c == '0';
      if (leadingZero || num.digits.size() < kMaxKeptDigits) {
        if (!leadingZero) {
          num.digits.push_back(c);
          trailingZeros = c == '0' ? trailingZeros + 1 : 0;
        }
        if (sawPoint) exponent = ClampExponent(exponent - 1);
      } else {
        // A cut integer digit still counts for the magnitude.
        if (!sawPoint) exponent = ClampExponent(exponent + 1);
        if (c != '0') sticky = true;
      }
    } else if (!sawPoint && (c == '.' || c == altPoint)) {
      sawPoint = true;
    } else {
      break;
    }
  }
  if (!sawDigit) return result;
  result.found = true;
  num.end = i;

  // Exponent: taken only when at least one digit follows the e and its sign.
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool expNegative = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) {
      expNegative = text[j] == '-';
      ++j;
    }
    if (j < n && IsDigit(text[j])) {
      std::int64_t e = 0;
      for (; j < n && IsDigit(text[j]); ++j) {
        if (e < kExponentClamp) e = e * 10 + (text[j] - '0');
      }
      exponent = ClampExponent(exponent + (expNegative ? -e : e));
      num.end = j;
    }
  }

  if (sticky) {
    num.digits.push_back('1');
    exponent = ClampExponent(exponent - 1);
  } else if (trailingZeros > 0) {
    num.digits.resize(num.digits.size() - trailingZeros);
    exponent = ClampExponent(exponent + static_cast<std::int64_t>(trailingZeros));
  }
  num.exponent = num.digits.empty() ? 0 : exponent;
  return result;
}

// Rounds digits*10^exponent once to T. Beyond T's range gives nullopt for an
// overflow and zero for an underflow; the caller applies the sign.
template <typename T>
std::optional<T> RoundDecimal(const DecimalNumber& num, bool& overflow) {
  overflow = false;
  if (num.digits.empty()) return T(0);
  // The value lies in [10^(magnitude-1), 10^magnitude).
  const std::int64_t magnitude = num.exponent + static_cast<std::int64_t>(num.digits.size());
  if (magnitude > 400) {
    overflow = true;
    return std::nullopt;
  }
  if (magnitude < -400) return T(0);
  std::string text = num.digits;
  text.push_back('e');
  char expBuf[24];
  const auto [expEnd, expEc] = std::to_chars(expBuf, expBuf + sizeof expBuf, num.exponent);
  (void)expEc;
  text.append(expBuf, expEnd);
  T value{};
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    if (magnitude > 0) {
      overflow = true;
      return std::nullopt;
    }
    return T(0);
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::string Pad(std::string text, int width) {
  if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  }
  return text;
}

std::string NonFinite(double value) {
  const char sign = std::signbit(value) ? '-' : '+';
  return std::string(1, sign) + (std::isnan(value) ? "NAN" : "INF");
}

}  // namespace

std::optional<double> ScanDouble(std::string_view text, ScanOptions options) {
  const std::optional<ScannedNumber> number = ScanDoublePrefix(text, options);
  if (!number) return std::nullopt;
  return number->value;
}

std::optional<ScannedNumber> ScanDoublePrefix(std::string_view text, ScanOptions options) {
  const ScanResult scan = ScanDecimal(text, options.altDecimalPoint, options.infNan);
  if (!scan.found) return std::nullopt;
  const std::size_t length = scan.number.end;
  const bool negative = scan.number.negative;
  switch (scan.special) {
    case SpecialKind::Inf:
      return ScannedNumber{
          std::copysign(std::numeric_limits<double>::infinity(), negative ? -1.0 : 1.0), length};
    case SpecialKind::NaN:
      return ScannedNumber{
          std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0), length};
    case SpecialKind::None:
      break;
  }
  bool overflow = false;
  const std::optional<double> magnitude = RoundDecimal<double>(scan.number, overflow);
  const double value = overflow ? std::numeric_limits<double>::infinity() : magnitude.value_or(0.0);
  return ScannedNumber{negative ? -value : value, length};
}

// A finite number beyond the single range gives nullopt, so the config reader
// leaves the field as it was instead of storing an infinity.
std::optional<float> ScanFloat(std::string_view text) {
  const ScanResult scan = ScanDecimal(text, '.', false);
  if (!scan.found) return std::nullopt;
  bool overflow = false;
  const std::optional<float> magnitude = RoundDecimal<float>(scan.number, overflow);
  if (!magnitude) return std::nullopt;
  return scan.number.negative ? -*magnitude : *magnitude;
}

std::string FormatFixed(double value, int decimals, int width) {
  if (!std::isfinite(value)) return Pad(NonFinite(value), width);
  if (decimals < 0) decimals = 0;
  // Up to 309 integer digits, the point and the decimals. The sign is added
  // here from the sign bit so that -0 and negatives rounding to zero keep it.
  std::string text(static_cast<std::size_t>(decimals) + 320, '\0');
  const auto [end, ec] = std::to_chars(text.data() + 1, text.data() + text.size(), std::fabs(value),
                                       std::chars_format::fixed, decimals);
  if (ec != std::errc()) return Pad(NonFinite(value), width);  // cannot happen with this buffer
  text.resize(static_cast<std::size_t>(end - text.data()));
  if (std::signbit(value)) {
    text[0] = '-';
  } else {
    text.erase(0, 1);
  }
  return Pad(std::move(text), width);
}

std::string FormatGeneral(double value, char decimalSeparator) {
  if (!std::isfinite(value)) return NonFinite(value);
  if (value == 0) return "0";  // also -0: the fields never show "-0"

  // Fifteen significant digits, correctly rounded: "d.dddddddddddddde+XX".
  char buf[64];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  if (ec != std::errc()) return NonFinite(value);
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t ePos = sci.find('e');
  std::string digits;
  digits.push_back(sci[0]);
  digits.append(sci.substr(2, ePos - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exp10 = 0;
  {
    std::string_view expText = sci.substr(ePos + 1);
    const bool expNegative = expText.front() == '-';
    expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exp10);
    if (expNegative) exp10 = -exp10;
  }

  std::string out;
  if (std::signbit(value)) out.push_back('-');
  if (exp10 >= -4 && exp10 < 15) {
    if (exp10 < 0) {
      out.push_back('0');
      out.push_back(decimalSeparator);
      out.append(static_cast<std::size_t>(-exp10 - 1), '0');
      out.append(digits);
    } else {
      const auto intDigits = static_cast<std::size_t>(exp10) + 1;
      if (digits.size() <= intDigits) {
        out.append(digits);
        out.append(intDigits - digits.size(), '0');
      } else {
        out.append(digits, 0, intDigits);
        out.push_back(decimalSeparator);
        out.append(digits, intDigits);
      }
    }
  } else {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back(decimalSeparator);
      out.append(digits, 1);
    }
    out.push_back('E');
    char expBuf[8];
    const auto [expEnd, expEc] = std::to_chars(expBuf, expBuf + sizeof expBuf, exp10);
    (void)expEc;
    out.append(expBuf, expEnd);
  }
  return out;
}
