/*
 * Tests the routines that turn text into numbers and numbers into text. ScanDouble and ScanFloat
 * read a number from the start of a string, optionally with a second decimal point character and
 * with upper-case INF/NAN. FormatFixed writes a fixed number of decimals in a minimum-width field,
 * and FormatGeneral writes at most 15 significant digits, switching to E notation outside the
 * plain range. The table tests compare results bit for bit, so a sign on a zero or a NaN counts.
 * FormatFixed is also checked against an exact integer reference on random floats, FormatGeneral
 * output must read back through ScanFloat, and one test runs under a comma-decimal C locale.
 */
#include "config/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal as bit patterns, except that any two NaNs of one sign are equal.
bool SameDouble(double a, double b) {
  // NaNs are handled first because their payload bits may differ between sources, so a bit
  // comparison would reject two NaNs the tests mean as equal.
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  }
  // Comparing bits rather than with == keeps 0.0 and -0.0 apart, which several expected results
  // depend on.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Strict bit equality, so 0.0f and -0.0f differ; none of the float tables expects a NaN.
bool SameFloat(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

std::string Show(std::optional<double> v) {
  if (!v) return "nullopt";
  // FormatGeneral writes -0.0 as "0", so the sign of a zero is added by hand to make failure
  // messages show it.
  return FormatGeneral(*v) + (std::signbit(*v) && *v == 0 ? " (negative zero)" : "");
}

const ScanOptions kDot{};
// With ',' as the alternative, both "12,5" and "12.5" read as 12.5, while kDot stops "12,5" at the
// comma.
const ScanOptions kComma{',', false};
// Turns on infinities and NaNs, which the table shows are read only in upper case and with an
// explicit sign.
const ScanOptions kField{'.', true};

struct ScanDoubleCase {
  std::string text;
  ScanOptions options;
  std::optional<double> expected;
};

TEST(ScanDouble, Table) {
  // These runs of zeros push digits far past any short buffer: "0." + 400 zeros + "1e400" must
  // still come out as exactly 0.1, and 900 zeros before a final 1 decide which way an exact tie
  // rounds.
  const std::string zeros400(400, '0');
  const std::string zeros1000(1000, '0');
  const std::string zeros900(900, '0');
  const std::vector<ScanDoubleCase> cases = {
      // Decimal point handling.
      {"12,5", kDot, 12.0},
      {"12,5", kComma, 12.5},
      {"12.5", kComma, 12.5},
      {"1,2.3", kComma, 1.2},
      {"1.2.3", kDot, 1.2},
      {".5", kDot, 0.5},
      {"5.", kDot, 5.0},
      {"-.5e-1", kDot, -0.05},
      {"00012.50", kDot, 12.5},
      // No number.
      {"", kDot, std::nullopt},
      {"abc", kDot, std::nullopt},
      {".", kDot, std::nullopt},
      {"+", kDot, std::nullopt},
      {"-", kDot, std::nullopt},
      {"+-1", kDot, std::nullopt},
      {"- 1", kDot, std::nullopt},
      {"\xA0"
       "7",
       kDot, std::nullopt},  // a no-break space is not white space
      // White space and trailing text.
      {" 7", kDot, 7.0},
      {" \t\n\v\f\r7", kDot, 7.0},
      {"7\xB0", kDot, 7.0},
      {"0x10", kDot, 0.0},
      // Exponent.
      {"1e2", kDot, 100.0},
      {"1E-2", kDot, 0.01},
      {"1e+2x", kDot, 100.0},
      {"1e", kDot, 1.0},
      {"1e+", kDot, 1.0},
      {"1e-x", kDot, 1.0},
      // Infinities and NaNs: capitals, explicit sign, and only when enabled.
      {"inf", kField, std::nullopt},
      {"INF", kField, std::nullopt},
      {"nan", kField, std::nullopt},
      {"+inf", kField, std::nullopt},
      {"+INF", kDot, std::nullopt},
      {"+INF", kField, kInf},
      {"-INF", kField, -kInf},
      {"+INFINITY", kField, kInf},
      {" -INF", kField, -kInf},
      {"+NAN", kField, kNaN},
      {"-NAN", kField, -kNaN},
      {"+IN", kField, std::nullopt},
      // Signed zeros and the range of double.
      {"0", kDot, 0.0},
      {"-0", kDot, -0.0},
      {"-0.000e5", kDot, -0.0},
      {"1e400", kDot, kInf},
      {"-1e400", kDot, -kInf},
      {"1e-400", kDot, 0.0},
      {"-1e-400", kDot, -0.0},
      {"1e99999999999999999999", kDot, kInf},
      {"-1e-99999999999999999999", kDot, -0.0},
      {"1.7976931348623158e308", kDot, DBL_MAX},
      {"1.7976931348623159e308", kDot, kInf},
      {"2.4703282292062328e-324", kDot, std::numeric_limits<double>::denorm_min()},
      {"2.4703282292062327e-324", kDot, 0.0},
      {"1e-310", kDot, 1e-310},
      // Correct rounding, also with more digits than are kept internally.
      {"0.1", kDot, 0.1},
      {"9007199254740993", kDot, 9007199254740992.0},
      {"9007199254740993.0000000000000000000001", kDot, 9007199254740994.0},
      {"9007199254740993." + zeros900 + "1", kDot, 9007199254740994.0},
      // Exact ties between doubles need every digit: 1 + 3*2^-53 goes up to
      // even, 1 + 2^-53 down, unless a far digit lifts it above the tie.
      {"1.00000000000000033306690738754696212708950042724609375", kDot, 1.0 + 0x1p-51},
      {"1.00000000000000033306690738754696212708950042724609375" + zeros900, kDot, 1.0 + 0x1p-51},
      {"1.00000000000000011102230246251565404236316680908203125", kDot, 1.0},
      {"1.00000000000000011102230246251565404236316680908203125" + zeros900 + "1", kDot,
       1.0 + 0x1p-52},
      {"0." + zeros400 + "1e400", kDot, 0.1},
      {"1" + zeros1000 + "e-1000", kDot, 1.0},
      {"1" + zeros1000 + ".5e-1000", kDot, 1.0},
  };
  // Each case prints its text, alternative point and infNan flag, so a failure inside the loop
  // names the row.
  for (const ScanDoubleCase& c : cases) {
    // The text is cut to 40 characters so the rows with hundreds of zeros stay readable.
    SCOPED_TRACE("text \"" + c.text.substr(0, 40) + "\" alt '" + c.options.altDecimalPoint + "'" +
                 (c.options.infNan ? " infNan" : ""));
    const std::optional<double> got = ScanDouble(c.text, c.options);
    // When either side is nullopt only presence is compared, because there is no value to compare
    // bitwise.
    if (!got || !c.expected) {
      EXPECT_EQ(got.has_value(), c.expected.has_value()) << Show(got);
    } else {
      EXPECT_TRUE(SameDouble(*got, *c.expected)) << Show(got) << " expected " << Show(c.expected);
    }
  }
}

TEST(ScanDouble, NaNIsQuiet) {
  const std::optional<double> nan = ScanDouble("-NAN", kField);
  ASSERT_TRUE(nan && std::isnan(*nan));
  // Bit 51 is the top fraction bit of a double, which IEEE 754 sets for a quiet NaN.
  EXPECT_NE(std::bit_cast<std::uint64_t>(*nan) & (std::uint64_t{1} << 51), 0u);
}

struct ScanFloatCase {
  std::string text;
  std::optional<float> expected;
};

TEST(ScanFloat, Table) {
  // ScanFloat takes no options: a comma ends the number, infinities are refused, and out-of-range
  // text gives nullopt instead of infinity. The limit is FLT_MAX plus half an ulp, about
  // 3.40282356779733662e38, which is why the ...66e38 text still gives FLT_MAX and ...67e38 does
  // not.
  const std::vector<ScanFloatCase> cases = {
      {"12,5", 12.0f},
      {" -7.25", -7.25f},
      {"1.5e1", 15.0f},
      {"0.1", 0.1f},
      {"16777217", 16777216.0f},
      // Just below the tie 1 + 3*2^-24: rounding through double would land on
      // the tie and then go to even; rounding once must not.
      {"1.00000017881393432617187499", 1.0f + 0x1p-23f},
      {"3.4028235e38", FLT_MAX},
      {"3.4028235677973366e38", FLT_MAX},
      {"3.4028235677973367e38", std::nullopt},
      {"3.4028236e38", std::nullopt},
      {"-3.4028236e38", std::nullopt},
      {"1e39", std::nullopt},
      {"1e400", std::nullopt},
      {"1.4e-45", std::numeric_limits<float>::denorm_min()},
      {"1e-46", 0.0f},
      {"-1e-46", -0.0f},
      {"-0", -0.0f},
      {"+INF", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const ScanFloatCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    const std::optional<float> got = ScanFloat(c.text);
    if (!got || !c.expected) {
      EXPECT_EQ(got.has_value(), c.expected.has_value());
    } else {
      EXPECT_TRUE(SameFloat(*got, *c.expected)) << *got << " expected " << *c.expected;
    }
  }
}

struct FixedCase {
  double value;
  int decimals;
  int width;
  std::string expected;
};

// Rounding works on the exact binary value: 1.005f is slightly below 1.005, so it gives "  1.00".
// A result longer than the width is never cut.
TEST(FormatFixed, Table) {
  const std::vector<FixedCase> cases = {
      {-150.0, 2, 6, "-150.00"},
      {150.0, 2, 6, "150.00"},
      {0.0, 2, 6, "  0.00"},
      {-0.0, 2, 6, " -0.00"},
      {45.0, 2, 6, " 45.00"},
      {1234.5, 2, 6, "1234.50"},
      {double(999.995f), 2, 6, "999.99"},
      {double(9999.995f), 2, 6, "10000.00"},
      {double(12.345f), 2, 6, " 12.35"},
      {double(-99.99f), 2, 6, "-99.99"},
      {double(-99.995f), 2, 6, "-100.00"},
      {double(1.005f), 2, 6, "  1.00"},
      // Exact ties go to even.
      {0.125, 2, 6, "  0.12"},
      {0.375, 2, 6, "  0.38"},
      {-0.125, 2, 6, " -0.12"},
      {2.5, 0, 1, "2"},
      {3.5, 0, 1, "4"},
      {-0.5, 0, 1, "-0"},
      // Negative values that round to zero keep the sign.
      {-0.001, 2, 6, " -0.00"},
      {-0.005, 2, 6, " -0.01"},  // the double lies just beyond the tie
      {-std::numeric_limits<double>::denorm_min(), 2, 6, " -0.00"},
      // Width is a minimum.
      {double(FLT_MAX), 2, 6, "340282346638528859811704183484516925440.00"},
      {-double(FLT_MAX), 2, 6, "-340282346638528859811704183484516925440.00"},
      {90.0, 1, 5, " 90.0"},
      {0.0, 1, 5, "  0.0"},
      {360.0, 1, 5, "360.0"},
      {1e6, 2, 0, "1000000.00"},
      // Non-finite values.
      {kInf, 2, 6, "  +INF"},
      {-kInf, 2, 6, "  -INF"},
      {kNaN, 2, 6, "  +NAN"},
      {-kNaN, 2, 6, "  -NAN"},
      {kInf, 1, 0, "+INF"},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE("value " + FormatGeneral(c.value) + " decimals " + std::to_string(c.decimals) +
                 " width " + std::to_string(c.width));
    EXPECT_EQ(FormatFixed(c.value, c.decimals, c.width), c.expected);
  }
}

// Exact "%6.2f" of a float by integer arithmetic only: the value times 100 as
// a big integer in base 10^9, rounded half to even.
class BigDecimal {
 public:
  // Splits v into base 10^9 limbs, least significant first; the do-while gives zero one limb, so
  // ToString always has a back() to read.
  explicit BigDecimal(std::uint64_t v) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(v % kBase));
      v /= kBase;
    } while (v != 0);
  }

  // Multiplies by 2^bits in steps of at most 29. A limb is below 10^9 < 2^30, so a limb shifted by
  // 29 plus the carry stays below 2^60 and fits in 64 bits.
  void ShiftLeft(int bits) {
    while (bits > 0) {
      const int step = bits < 29 ? bits : 29;
      std::uint64_t carry = 0;
      for (std::uint32_t& limb : limbs_) {
        const std::uint64_t x = (std::uint64_t{limb} << step) + carry;
        limb = static_cast<std::uint32_t>(x % kBase);
        carry = x / kBase;
      }
      // The carry out of the top limb can exceed one limb, so it may add more than one.
      while (carry != 0) {
        limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
        carry /= kBase;
      }
      bits -= step;
    }
  }

  // The top limb is written as is, and every lower limb is padded to nine digits, so a limb of 5
  // below the top becomes "000000005".
  std::string ToString() const {
    std::string s = std::to_string(limbs_.back());
    for (auto it = limbs_.rbegin() + 1; it != limbs_.rend(); ++it) {
      const std::string part = std::to_string(*it);
      s += std::string(9 - part.size(), '0') + part;
    }
    return s;
  }

 private:
  static constexpr std::uint64_t kBase = 1'000'000'000;
  std::vector<std::uint32_t> limbs_;
};

// Decodes the float as mantissa times 2^exponent: subnormals have no implicit bit and a fixed
// exponent of -149, and normals subtract 150, the bias 127 plus 23 fraction bits. Multiplying the
// mantissa by 100 first keeps all arithmetic exact.
std::string ReferenceFixed2(float f) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  std::string body;
  if (biased == 0xFF) {
    body = std::string(negative ? "-" : "+") + (fraction != 0 ? "NAN" : "INF");
  } else {
    const std::uint64_t mantissa = biased == 0 ? fraction : (fraction | 0x800000u);
    const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    const std::uint64_t scaled = mantissa * 100;  // below 2^31
    std::string digits;
    // A non-negative exponent makes the value times 100 a whole number, so only the exact shift
    // through BigDecimal is needed.
    if (exponent >= 0) {
      BigDecimal big(scaled);
      big.ShiftLeft(exponent);
      digits = big.ToString();
    } else {
      const int shift = -exponent;
      std::uint64_t q = 0;
      // Since scaled is below 2^31, any shift of 32 or more leaves less than one half, so q stays
      // 0; the bound also avoids shifting a 64-bit value by 64 or more. For 0.125f, scaled is
      // 100*2^23 and shift 26, so q is 12, rest equals half and q is even: "0.12".
      if (shift < 40) {
        q = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
      }  // else the value times 100 is below one half
      digits = std::to_string(q);
    }
    // Pads to three digits so a unit digit precedes the point: q = 5 becomes "005" and then
    // "0.05".
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    digits.insert(digits.size() - 2, ".");
    // The sign is kept when the digits are all zero, giving " -0.00" for -0.0f.
    body = (negative ? "-" : "") + digits;
  }
  // Fills with leading spaces up to the width of six.
  if (body.size() < 6) body.insert(0, 6 - body.size(), ' ');
  return body;
}

TEST(FormatFixed, MatchesExactReferenceOnRandomFloats) {
  // A fixed seed makes every run test the same values, so a failure can be reproduced.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::uint32_t> anyBits;
  std::uniform_real_distribution<float> angle(-1000.0f, 1000.0f);
  std::uniform_int_distribution<int> eighths(-80000, 80000);  // every k/8 with odd k is a tie
  std::vector<float> values = {0.0f,
                               -0.0f,
                               FLT_MAX,
                               -FLT_MAX,
                               FLT_MIN,
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::quiet_NaN()};
  for (int i = 0; i < 200000; ++i) values.push_back(std::bit_cast<float>(anyBits(rng)));
  for (int i = 0; i < 20000; ++i) values.push_back(angle(rng));
  // The values run from -10000 to 10000 in steps of 1/8, all exactly representable as floats.
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<float>(eighths(rng)) / 8.0f);
  int failures = 0;
  for (float f : values) {
    const std::string expected = ReferenceFixed2(f);
    const std::string got = FormatFixed(static_cast<double>(f), 2, 6);
    // Every mismatch is counted, but only the first ten are reported to keep the output short.
    if (got != expected && ++failures <= 10) {
      ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(f) << ": got \"" << got
                    << "\" expected \"" << expected << "\"";
    }
  }
  EXPECT_EQ(failures, 0);
}

struct GeneralCase {
  double value;
  char separator;
  std::string expected;
};

TEST(FormatGeneral, Table) {
  const std::vector<GeneralCase> cases = {
      {double(12.3f), '.', "12.3000001907349"},
      {double(30.1f), '.', "30.1000003814697"},
      {45.5, '.', "45.5"},
      {180.0, '.', "180"},
      {-150.0, '.', "-150"},
      {100.0, '.', "100"},
      {0.5, '.', "0.5"},
      {0.0, '.', "0"},
      {-0.0, '.', "0"},
      {12.5, ',', "12,5"},
      {-2.5, ',', "-2,5"},
      // Plain from 0.0001 to below 1e15, decided after rounding to 15 digits.
      {0.0001, '.', "0.0001"},
      {std::nextafter(0.0001, 0.0), '.', "0.0001"},
      {0.00001, '.', "1E-5"},
      {1.5e-6, '.', "1.5E-6"},
      {1.5e-6, ',', "1,5E-6"},
      {-1.5e-6, '.', "-1.5E-6"},
      {1e14, '.', "100000000000000"},
      {999999999999999.0, '.', "999999999999999"},
      {std::nextafter(1e15, 0.0), '.', "1E15"},
      {1e15, '.', "1E15"},
      {1e20, '.', "1E20"},
      {123456789012345678.0, '.', "1.23456789012346E17"},
      {double(FLT_MAX), '.', "3.40282346638529E38"},
      {double(std::numeric_limits<float>::denorm_min()), '.', "1.40129846432482E-45"},
      {kInf, '.', "+INF"},
      {-kInf, '.', "-INF"},
      {kNaN, '.', "+NAN"},
      {-kNaN, '.', "-NAN"},
  };
  for (const GeneralCase& c : cases) {
    SCOPED_TRACE("expected " + c.expected);
    EXPECT_EQ(FormatGeneral(c.value, c.separator), c.expected);
  }
}

// A float needs at most nine significant digits to be told apart, so the 15 written here must read
// back to the same bits. Infinities and NaNs are skipped because ScanFloat refuses "+INF".
TEST(FormatGeneral, ReadsBackToTheSameFloat) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> anyBits;
  int failures = 0;
  for (int i = 0; i < 100000; ++i) {
    const float f = std::bit_cast<float>(anyBits(rng));
    if (!std::isfinite(f)) continue;
    const std::string text = FormatGeneral(static_cast<double>(f), '.');
    const std::optional<float> back = ScanFloat(text);
    const float expected = f == 0.0f ? 0.0f : f;  // "-0" is never written
    if ((!back || !SameFloat(*back, expected)) && ++failures <= 10) {
      ADD_FAILURE() << "text \"" << text << "\" bits 0x" << std::hex
                    << std::bit_cast<std::uint32_t>(f);
    }
  }
  EXPECT_EQ(failures, 0);
}

// Restores the "C" locale even when an assertion ends the test early.
class CommaLocale {
 public:
  // setlocale returns null when the locale is not installed, and that is recorded instead of
  // failing.
  CommaLocale() : active_(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {}
  ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
  // The locale must also use ',' as its decimal point, as an installed locale with '.' would prove
  // nothing.
  bool Active() const { return active_ && std::string(std::localeconv()->decimal_point) == ","; }

 private:
  bool active_;
};

// The global C locale is switched to a comma decimal point; the results must still match the "C"
// results, so the routines do not follow the global locale.
TEST(NumberText, IndependentOfTheCLocale) {
  CommaLocale locale;
  // Systems without the German locale skip the test rather than fail it.
  if (!locale.Active()) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  EXPECT_EQ(ScanDouble("12.5"), 12.5);
  EXPECT_EQ(ScanDouble("12,5"), 12.0);
  EXPECT_EQ(ScanDouble("12,5", kComma), 12.5);
  EXPECT_EQ(ScanFloat("-7.25"), -7.25f);
  EXPECT_EQ(ScanFloat("12,5"), 12.0f);
  EXPECT_EQ(FormatFixed(-99.5, 2, 6), "-99.50");
  EXPECT_EQ(FormatFixed(1234567.0, 1, 5), "1234567.0");
  EXPECT_EQ(FormatGeneral(double(12.3f)), "12.3000001907349");
  EXPECT_EQ(FormatGeneral(1.5e-6), "1.5E-6");
  EXPECT_EQ(FormatGeneral(12.5, ','), "12,5");
}

}  // namespace
