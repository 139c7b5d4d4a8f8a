/*
 * Checks the rotor pointing: SetRotorAngle turns a wanted angle and a reference, both field texts,
 * into the rotor angle. CommandLine and LabelText format that angle for the rotor and the window.
 * The error cases show the order of steps: ConvertField reads each text and NarrowToSingle narrows
 * it. The wanted angle is stored in the axis's angle field, then the reference in its reference
 * field. SubtractSingle's difference, sign-flipped when reversed, then replaces the angle. An
 * EOverflow or EInvalidOp from any step leaves the fields as the earlier steps set them.
 */
#include "pointing/rotor_pointing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "config/exception.h"
#include "config/number_text.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares bit for bit, so +0 and −0 differ. Two NaNs count as equal when their signs match,
// whatever their payloads.
bool SameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  }
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

enum class Error { None, Overflow, InvalidOp };

const char* Name(Error e) {
  switch (e) {
    case Error::None:
      return "no error";
    case Error::Overflow:
      return "EOverflow";
    case Error::InvalidOp:
      return "EInvalidOp";
  }
  return "?";
}

// Runs `f`, returning which of the two math errors it threw, checking its text.
template <typename F>
Error Catch(F&& f) {
  try {
    f();
  } catch (const EOverflow& e) {
    EXPECT_STREQ(e.what(), "Floating point overflow");
    return Error::Overflow;
  } catch (const EInvalidOp& e) {
    EXPECT_STREQ(e.what(), "Invalid floating point operation");
    return Error::InvalidOp;
  }
  return Error::None;
}

struct ClickCase {
  std::string wanted;
  std::string reference;
  bool reverse;
  std::string command;
  std::string label;
};

TEST(SetRotorAngle, AzimuthClicks) {
  // The command is "azi" or "ele", the angle right-aligned in six characters with two decimals,
  // and a carriage return. Rounding follows the single value rather than the text: 999.995 is
  // stored as 999.99499… and gives 999.99, while 9999.995 is stored as 9999.99512… and gives
  // 10000.00. Reversing 45 − 45 flips the sign of zero and gives −0.00. With '.' as the separator,
  // "12,5" reads as 12, "0x10" and "inf" as 0, and " 7" followed by another byte as 7.
  const std::vector<ClickCase> cases = {
      {"30.0", "180.0", false, "azi-150.00\r", "Azimuth rotor: -150.00"},
      {"30.0", "180.0", true, "azi150.00\r", "Azimuth rotor: 150.00"},
      {"0.0", "180.0", false, "azi-180.00\r", "Azimuth rotor: -180.00"},
      {"0", "0", false, "azi  0.00\r", "Azimuth rotor:   0.00"},
      {"45", "45", true, "azi -0.00\r", "Azimuth rotor:  -0.00"},
      {"90", "45", false, "azi 45.00\r", "Azimuth rotor:  45.00"},
      {"1234.5", "0", false, "azi1234.50\r", "Azimuth rotor: 1234.50"},
      {"999.995", "0", false, "azi999.99\r", "Azimuth rotor: 999.99"},
      {"9999.995", "0", false, "azi10000.00\r", "Azimuth rotor: 10000.00"},
      {"12.345", "0", false, "azi 12.35\r", "Azimuth rotor:  12.35"},
      {"-99.99", "0", false, "azi-99.99\r", "Azimuth rotor: -99.99"},
      {"-99.995", "0", false, "azi-100.00\r", "Azimuth rotor: -100.00"},
      {"1.005", "0", false, "azi  1.00\r", "Azimuth rotor:   1.00"},
      {"1000000.01", "1000000", false, "azi  0.00\r", "Azimuth rotor:   0.00"},
      {"-0", "0", false, "azi -0.00\r", "Azimuth rotor:  -0.00"},
      {"720", "0", false, "azi720.00\r", "Azimuth rotor: 720.00"},
      // Field texts that are not clean numbers.
      {"12,5", "0", false, "azi 12.00\r", "Azimuth rotor:  12.00"},
      {"", "abc", false, "azi  0.00\r", "Azimuth rotor:   0.00"},
      {" 7\xB0", "1e2", false, "azi-93.00\r", "Azimuth rotor: -93.00"},
      {"0x10", "inf", false, "azi  0.00\r", "Azimuth rotor:   0.00"},
      // Infinities and NaNs are values, not errors.
      {"+INF", "5", false, "azi  +INF\r", "Azimuth rotor:   +INF"},
      {"+INF", "5", true, "azi  -INF\r", "Azimuth rotor:   -INF"},
      {"1e400", "0", false, "azi  +INF\r", "Azimuth rotor:   +INF"},
      {"10", "-INF", false, "azi  +INF\r", "Azimuth rotor:   +INF"},
      {"+NAN", "0", false, "azi  +NAN\r", "Azimuth rotor:   +NAN"},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE("wanted \"" + c.wanted + "\" reference \"" + c.reference + "\"" +
                 (c.reverse ? " reverse" : ""));
    TOperatingParameters params;
    params.Elevation = 1;
    params.EleReference = 2;
    const float rotor = SetRotorAngle(AzimuthAxis, params, c.wanted, c.reference, c.reverse);
    EXPECT_EQ(CommandLine(AzimuthAxis, rotor), c.command);
    EXPECT_EQ(LabelText(AzimuthAxis, rotor), c.label);
    EXPECT_TRUE(SameFloat(params.Azimuth, rotor));
    // The reference is stored as read, narrowed but not subtracted, and the other axis's fields
    // stay as they were.
    EXPECT_TRUE(SameFloat(params.AziReference, NarrowToSingle(ConvertField(c.reference))));
    EXPECT_EQ(params.Elevation, 1);
    EXPECT_EQ(params.EleReference, 2);
  }
}

TEST(SetRotorAngle, ElevationAxisUsesItsOwnFields) {
  TOperatingParameters params;
  params.Azimuth = 1;
  params.AziReference = 2;
  // 30 − 45 = −15 goes to Elevation and 45 to EleReference; the azimuth fields are untouched.
  const float rotor = SetRotorAngle(ElevationAxis, params, "30", "45", false);
  EXPECT_EQ(CommandLine(ElevationAxis, rotor), "ele-15.00\r");
  EXPECT_EQ(LabelText(ElevationAxis, rotor), "Elevation rotor: -15.00");
  EXPECT_EQ(params.Elevation, -15);
  EXPECT_EQ(params.EleReference, 45);
  EXPECT_EQ(params.Azimuth, 1);
  EXPECT_EQ(params.AziReference, 2);
}

TEST(SetRotorAngle, CommaSeparatorAlsoReadsPoint) {
  TOperatingParameters params;
  // With ',' as the separator, "12,5" reads as 12.5 and "0.5" still as 0.5, so the result is 12.
  EXPECT_EQ(SetRotorAngle(AzimuthAxis, params, "12,5", "0.5", false, ','), 12.0f);
}

struct FailingClick {
  std::string wanted;
  std::string reference;
  Error error;
  float azimuthAfter;
  float referenceAfter;
};

TEST(SetRotorAngle, ErrorsKeepEarlierSteps) {
  constexpr float kOldAngle = 11;
  constexpr float kOldReference = 22;
  // "1e39" overflows while the wanted angle is narrowed, so both old values stay. "1e39" as the
  // reference overflows after 10 is stored. 3e38 − (−3e38) overflows only at the subtraction,
  // after both fields are set, and INF − INF fails the same way as an invalid operation.
  const std::vector<FailingClick> cases = {
      {"1e39", "0", Error::Overflow, kOldAngle, kOldReference},
      {"-3.4028236e38", "0", Error::Overflow, kOldAngle, kOldReference},
      {"10", "1e39", Error::Overflow, 10, kOldReference},
      {"3e38", "-3e38", Error::Overflow, 3e38f, -3e38f},
      {"+INF", "+INF", Error::InvalidOp, kInf, kInf},
      {"-INF", "-INF", Error::InvalidOp, -kInf, -kInf},
  };
  for (const FailingClick& c : cases) {
    SCOPED_TRACE("wanted \"" + c.wanted + "\" reference \"" + c.reference + "\"");
    TOperatingParameters params;
    params.Azimuth = kOldAngle;
    params.AziReference = kOldReference;
    const Error got =
        Catch([&] { SetRotorAngle(AzimuthAxis, params, c.wanted, c.reference, true); });
    EXPECT_EQ(got, c.error) << Name(got);
    EXPECT_TRUE(SameFloat(params.Azimuth, c.azimuthAfter)) << params.Azimuth;
    EXPECT_TRUE(SameFloat(params.AziReference, c.referenceAfter)) << params.AziReference;
  }
}

struct NarrowCase {
  double value;
  std::optional<float> expected;  // nullopt: EOverflow
};

TEST(NarrowToSingle, Table) {
  // FLT_MAX's last step is 2^104, so FLT_MAX + 2^103 lies halfway to 2^128. Anything below it
  // rounds down to FLT_MAX, and the tie itself rounds to even, which is infinity and so an
  // overflow.
  const double threshold = double(FLT_MAX) + 0x1p103;
  const std::vector<NarrowCase> cases = {
      {0.1, 0.1f},
      {1.0 + 0x1p-24, 1.0f},                 // tie to even, down
      {1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f},  // tie to even, up
      {double(FLT_MAX), FLT_MAX},
      {std::nextafter(threshold, 0.0), FLT_MAX},
      {-std::nextafter(threshold, 0.0), -FLT_MAX},
      {threshold, std::nullopt},
      {-threshold, std::nullopt},
      {1e39, std::nullopt},
      {DBL_MAX, std::nullopt},
      {0x1p-150, 0.0f},  // half the smallest subnormal: tie to even zero
      {std::nextafter(0x1p-150, 1.0), std::numeric_limits<float>::denorm_min()},
      {1e-50, 0.0f},
      {-1e-50, -0.0f},
      {-0.0, -0.0f},
      {std::numeric_limits<double>::infinity(), kInf},
      {-std::numeric_limits<double>::infinity(), -kInf},
      {std::numeric_limits<double>::quiet_NaN(), kNaN},
      {-std::numeric_limits<double>::quiet_NaN(), -kNaN},
  };
  for (const NarrowCase& c : cases) {
    SCOPED_TRACE("value " + FormatGeneral(c.value));
    std::optional<float> got;
    const Error error = Catch([&] { got = NarrowToSingle(c.value); });
    if (!c.expected) {
      EXPECT_EQ(error, Error::Overflow) << Name(error);
    } else {
      ASSERT_EQ(error, Error::None) << Name(error);
      EXPECT_TRUE(SameFloat(*got, *c.expected)) << *got;
    }
  }
}

struct SubtractCase {
  float a;
  float b;
  Error error;
  float expected;
};

TEST(SubtractSingle, Table) {
  // Only finite operands that round past FLT_MAX overflow. FLT_MAX + 1e31 stays FLT_MAX because
  // 1e31 is under half a step (2^103 ≈ 1.014e31), and exactly 2^103 ties to infinity. Subtracting
  // infinities of the same sign is invalid, while NaN passes through without an error.
  const std::vector<SubtractCase> cases = {
      {30, 180, Error::None, -150},
      {5, 5, Error::None, 0.0f},
      {-0.0f, 0.0f, Error::None, -0.0f},
      {0.0f, 0.0f, Error::None, 0.0f},
      {1e6f, 0.01f, Error::None, 1e6f},  // the difference is rounded to single
      {FLT_MAX, -1e31f, Error::None, FLT_MAX},
      {FLT_MAX, -0x1p103f, Error::Overflow, 0},  // tie goes to infinity
      {FLT_MAX, -FLT_MAX, Error::Overflow, 0},
      {-FLT_MAX, FLT_MAX, Error::Overflow, 0},
      {kInf, kInf, Error::InvalidOp, 0},
      {-kInf, -kInf, Error::InvalidOp, 0},
      {kInf, -kInf, Error::None, kInf},
      {kInf, 5, Error::None, kInf},
      {5, kInf, Error::None, -kInf},
      {kNaN, 1, Error::None, kNaN},
      {1, kNaN, Error::None, kNaN},
      {kNaN, kInf, Error::None, kNaN},
  };
  for (const SubtractCase& c : cases) {
    SCOPED_TRACE(FormatGeneral(c.a) + " - " + FormatGeneral(c.b));
    float got = 0;
    const Error error = Catch([&] { got = SubtractSingle(c.a, c.b); });
    EXPECT_EQ(error, c.error) << Name(error);
    if (c.error != Error::None) continue;
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_TRUE(SameFloat(got, c.expected)) << got;
    }
  }
}

TEST(FlipSign, FlipsOnlyTheSignBit) {
  const std::vector<std::uint32_t> patterns = {0x00000000, 0x80000000, 0x3FC00000, 0x7F800000,
                                               0x7FC00001, 0xFFC12345, 0x00000001};
  for (std::uint32_t bits : patterns) {
    SCOPED_TRACE(bits);
    // Only bit 31 changes, even for NaN payloads, infinities and subnormals.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(FlipSign(std::bit_cast<float>(bits))),
              bits ^ 0x80000000u);
  }
}

struct ConvertCase {
  std::string text;
  char separator;
  double expected;
};

TEST(ConvertField, Table) {
  // Only "+INF" reads as infinity, and lowercase "inf" reads as 0. A lone "-" reads as +0, while
  // "-0" keeps the sign bit, which the bitwise comparison checks.
  const std::vector<ConvertCase> cases = {
      {"12,5", '.', 12.0},
      {"12,5", ',', 12.5},
      {"12.5", ',', 12.5},
      {"", '.', 0.0},
      {"abc", '.', 0.0},
      {"-", '.', 0.0},
      {"-0", '.', -0.0},
      {"inf", '.', 0.0},
      {"+INF", '.', std::numeric_limits<double>::infinity()},
      {"1e400", '.', std::numeric_limits<double>::infinity()},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" separator '" + c.separator + "'");
    const double got = ConvertField(c.text, c.separator);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.expected)) << got;
  }
  EXPECT_TRUE(std::signbit(ConvertField("-NAN")) && std::isnan(ConvertField("-NAN")));
}

// The window writes each angle field with the regional separator and reads it
// back at the next click: the stored value must survive that unchanged.
TEST(ConvertField, ReadsBackTheFieldsNumberForm) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<std::uint32_t> anyBits;
  int failures = 0;
  // 50000 random bit patterns, each written with both separators, must read back to the same bits;
  // only the first ten mismatches are reported. Since SameFloat compares NaNs by sign alone, NaNs
  // read back with any payload pass.
  for (int i = 0; i < 50000; ++i) {
    const float f = std::bit_cast<float>(anyBits(rng));
    for (const char separator : {'.', ','}) {
      const std::string text = FormatGeneral(static_cast<double>(f), separator);
      const float back = NarrowToSingle(ConvertField(text, separator));
      const float expected = f == 0.0f ? 0.0f : f;  // "0" for -0
      if (!SameFloat(back, expected) && ++failures <= 10) {
        ADD_FAILURE() << "text \"" << text << "\" bits 0x" << std::hex
                      << std::bit_cast<std::uint32_t>(f);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(CommandLine, LongestTextsFitTheirBuffers) {
  // FLT_MAX with two decimals is 43 characters with its minus sign; "ele" plus the carriage return
  // makes 47, and "Elevation rotor: " (17 characters) plus the number makes 60.
  EXPECT_EQ(CommandLine(AzimuthAxis, -FLT_MAX).size(), 47u);
  EXPECT_EQ(CommandLine(ElevationAxis, -FLT_MAX),
            "ele-340282346638528859811704183484516925440.00\r");
  EXPECT_EQ(LabelText(ElevationAxis, -FLT_MAX).size(), 60u);
}

}  // namespace
