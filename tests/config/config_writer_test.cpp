/*
 * Checks RewriteReferences, which turns a config text into one where ReadConfig finds the new
 * azimuth and elevation references and every other setting as before, and ReferenceText, which
 * spells a float for it. Each rewrite case compares the exact text, shown through Visible so that
 * control bytes stand out, and then reads the old and new texts through ReadConfig in
 * ExpectReadsBack. A random sweep scans each finite float's text back to the same bits with
 * ScanFloat. The last test checks the trace ReadConfig can fill: each line's offset, length, line
 * end and key, and how and where reading stopped.
 */
#include "config/config_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_reader.h"
#include "config/number_text.h"

namespace {

constexpr float kAzi = 175.5f;  // written as "175.5"
constexpr float kEle = -2.25f;  // written as "-2.25"
const std::string kAziLine = "[aziref]=175.5";
const std::string kEleLine = "[eleref]=-2.25";

// Bit comparison, so a -0 that was written out must come back as -0.
bool SameFloat(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

// Control bytes spelled out, so that a failing case shows where they differ.
std::string Visible(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      // An LF is shown as \n and still breaks the line, so both texts line up line by line in a
      // failure message.
      out += "\\n\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Other bytes below 0x20 or from 0x7F up become \x and two hex digits, so a Ctrl-Z shows as
      // \x1A.
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

struct Settings {
  TOperatingParameters params;
  TToolSettings tool;
};

// Reads the tool settings too, so the comparison also covers the tool keys.
Settings Read(const std::string& text) {
  Settings s;
  std::istringstream in(text, std::ios::in | std::ios::binary);
  ReadConfig(in, s.params, &s.tool);
  return s;
}

// The new text gives the two values and everything else as the old text does.
void ExpectReadsBack(const std::string& oldText, const std::string& newText, float azi, float ele) {
  const Settings before = Read(oldText);
  const Settings after = Read(newText);
  EXPECT_TRUE(SameFloat(after.params.AziReference, azi)) << after.params.AziReference;
  EXPECT_TRUE(SameFloat(after.params.EleReference, ele)) << after.params.EleReference;
  // The other angles and the port must read as they did from the old text.
  EXPECT_TRUE(SameFloat(after.params.Azimuth, before.params.Azimuth));
  EXPECT_TRUE(SameFloat(after.params.Elevation, before.params.Elevation));
  EXPECT_TRUE(SameFloat(after.params.MaxRange, before.params.MaxRange));
  // The whole ComPort array is compared, including the bytes past its NUL.
  EXPECT_EQ(std::memcmp(after.params.ComPort, before.params.ComPort, sizeof before.params.ComPort),
            0);
  // The tool settings must be equal as a whole.
  EXPECT_TRUE(after.tool == before.tool);
}

struct RewriteCase {
  std::string name;
  std::string file;
  std::string expected;
};

TEST(RewriteReferences, EditsOnlyTheLinesTheReaderTakes) {
  // After "[aziref]=1 " (11 characters), the 108 fill the line to 119. With "175.5" the line would
  // be 123, past what the reader takes, so the rewrite drops the comment.
  const std::string comment108 = Repeat('#', 108);
  const std::string over120 = Repeat('-', 120);
  // For each key, only the last line whose value converts is rewritten: its first word is swapped
  // and what follows is kept. A key without such a line gets a new line after the last line read,
  // ended like the nearest line and placed before any Ctrl-Z or over-long line.
  const std::vector<RewriteCase> cases = {
      {"LF", "# mount 2\n[comport]=COM3\n[aziref]=180\n[eleref]=0\n[maxrange]=360\n",
       "# mount 2\n[comport]=COM3\n" + kAziLine + "\n" + kEleLine + "\n[maxrange]=360\n"},
      {"CR LF", "# mount 2\r\n[aziref]=180\r\n[eleref]=0\r\n[maxrange]=360\r\n",
       "# mount 2\r\n" + kAziLine + "\r\n" + kEleLine + "\r\n[maxrange]=360\r\n"},
      {"a key twice: the last line is the one", "[aziref]=1\n[eleref]=2\n[aziref]=3\n",
       "[aziref]=1\n" + kEleLine + "\n" + kAziLine + "\n"},
      {"a later line that does not convert is not the one",
       "[aziref]=1\n[aziref]=abc\n[eleref]=2\n[eleref]=\n",
       kAziLine + "\n[aziref]=abc\n" + kEleLine + "\n[eleref]=\n"},
      {"both keys absent", "# none yet\n[comport]=COM3\n",
       "# none yet\n[comport]=COM3\n" + kAziLine + "\n" + kEleLine + "\n"},
      {"one key absent: its line goes at the end", "[eleref]=2\n# end\n",
       kEleLine + "\n# end\n" + kAziLine + "\n"},
      {"no line converts", "[aziref]=abc\n[eleref]=+INF\n",
       "[aziref]=abc\n[eleref]=+INF\n" + kAziLine + "\n" + kEleLine + "\n"},
      {"other letter case and other columns are not keys",
       "[AZIREF]=5\n[Eleref]=6\n [aziref]=7\n#[eleref]=8\n",
       "[AZIREF]=5\n[Eleref]=6\n [aziref]=7\n#[eleref]=8\n" + kAziLine + "\n" + kEleLine + "\n"},
      {"the other keys stay",
       "[azimuth]=12.5\n[elevation]=30\n[rotctld]=4533\n[geo]=25.9 QO-100\n[aziref]=180\n",
       "[azimuth]=12.5\n[elevation]=30\n[rotctld]=4533\n[geo]=25.9 QO-100\n" + kAziLine + "\n" +
           kEleLine + "\n"},
      // What follows the value's first word stays; the word itself goes.
      {"a comment after the number stays", "[aziref]=180 ; south\n[eleref]=0\t(level)\n",
       kAziLine + " ; south\n" + kEleLine + "\t(level)\n"},
      {"what sticks to the number goes with it", "[aziref]=180e\n[eleref]=1.5.3 x\n",
       kAziLine + "\n" + kEleLine + " x\n"},
      {"a unit stuck to the number goes", "[aziref]=180deg\n[eleref]=12,5 deg\n",
       kAziLine + "\n" + kEleLine + " deg\n"},
      {"blanks before the number go", "[aziref]=  180\n[eleref]=\t0 deg\n",
       kAziLine + "\n" + kEleLine + " deg\n"},
      {"a NUL ends what the reader sees of a line", std::string("[aziref]=5\0 x\n[eleref]=1\n", 25),
       kAziLine + " x\n" + kEleLine + "\n"},
      // Line ends and the end of the text.
      {"a last line without line end gets one", "[comport]=COM3",
       "[comport]=COM3\n" + kAziLine + "\n" + kEleLine + "\n"},
      {"the same in a CR LF file", "# x\r\n[comport]=COM3",
       "# x\r\n[comport]=COM3\r\n" + kAziLine + "\r\n" + kEleLine + "\r\n"},
      {"a rewritten last line keeps having none", "[eleref]=1\n[aziref]=2",
       kEleLine + "\n" + kAziLine},
      // The reading loop takes a last line without line end twice: a [geo]=
      // target so would count once with a line end, so the lines go before it.
      {"a last [geo]= line without line end", "# sky\n[geo]=25.9 QO-100",
       "# sky\n" + kAziLine + "\n" + kEleLine + "\n[geo]=25.9 QO-100"},
      {"... ended by a Ctrl-Z",
       "[geo]=25.9 QO-100\x1A"
       "after",
       kAziLine + "\n" + kEleLine +
           "\n[geo]=25.9 QO-100\x1A"
           "after"},
      {"a last line ending in a CR keeps it", "[eleref]=1\n# x\r",
       kEleLine + "\n# x\r\r\n" + kAziLine + "\n"},
      {"CR CR LF", "[aziref]=1\r\r\n[eleref]=2\r\r\n", kAziLine + "\r\r\n" + kEleLine + "\r\r\n"},
      {"mixed line ends: the nearest line's", "# lf\n[comport]=COM3\r\n",
       "# lf\n[comport]=COM3\r\n" + kAziLine + "\r\n" + kEleLine + "\r\n"},
      {"empty file", "", kAziLine + "\n" + kEleLine + "\n"},
      {"a Ctrl-Z: new lines before it, the rest kept byte for byte",
       "[comport]=COM3\r\n\x1A[aziref]=5\r\nrest\x1A\xFF\n",
       "[comport]=COM3\r\n" + kAziLine + "\r\n" + kEleLine +
           "\r\n\x1A[aziref]=5\r\nrest\x1A\xFF\n"},
      {"a Ctrl-Z inside a line",
       "[eleref]=1\nabc\x1A"
       "def\n",
       kEleLine + "\nabc\n" + kAziLine +
           "\n\x1A"
           "def\n"},
      {"a Ctrl-Z first", "\x1A[aziref]=5\n", kAziLine + "\n" + kEleLine + "\n\x1A[aziref]=5\n"},
      // Line length: the reader takes 119 characters of a line.
      {"a line of 119 characters is read whole", Repeat('#', 119) + "\n[aziref]=1\n",
       Repeat('#', 119) + "\n" + kAziLine + "\n" + kEleLine + "\n"},
      {"a comment that still fits stays", "[aziref]=1234.5 " + Repeat('#', 103) + "\n",
       kAziLine + " " + Repeat('#', 103) + "\n" + kEleLine + "\n"},
      {"a comment that no longer fits in 119 goes", "[aziref]=1 " + comment108 + "\n[eleref]=2\n",
       kAziLine + "\n" + kEleLine + "\n"},
      {"an over-long line ends the reading: new lines go before it, a key after it stays",
       "[eleref]=3\n" + over120 + "\n[aziref]=5\n",
       kEleLine + "\n" + kAziLine + "\n" + over120 + "\n[aziref]=5\n"},
      {"an over-long line that is the one stays over-long",
       "[aziref]=5 ;" + over120 + "\n[eleref]=7\n",
       kEleLine + "\n" + kAziLine + " ;" + over120 + "\n[eleref]=7\n"},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TReferencesRewrite rewrite = RewriteReferences(c.file, kAzi, kEle);
    // A refused case stops here, since its text would be empty.
    ASSERT_TRUE(rewrite.ok) << rewrite.reason;
    EXPECT_EQ(Visible(rewrite.text), Visible(c.expected));
    // Beyond the exact text, the reader must get the two new values and everything else as before.
    ExpectReadsBack(c.file, rewrite.text, kAzi, kEle);
  }
}

TEST(RewriteReferences, ValueTextIsTheShortestThatReadsBack) {
  struct Case {
    float value;
    std::string text;
  };
  // Each text is the shortest that reads back. Whole numbers up to nine digits are written plainly
  // (123456789 is stored as the float 123456792), and others take a signed exponent of at least
  // two digits, as in 1e-07.
  const std::vector<Case> cases = {
      {180, "180"},
      {12.3f, "12.3"},
      {0, "0"},
      {-0.0f, "-0"},
      {0.1f, "0.1"},
      {100.000015f, "100.000015"},  // nine significant digits
      {123456789.0f, "123456792"},  // a whole number keeps all its digits
      {1e20f, "1e+20"},
      {1e-7f, "1e-07"},
      {FLT_MAX, "3.4028235e+38"},
      {-FLT_MIN, "-1.1754944e-38"},
      {FLT_TRUE_MIN, "1e-45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReferenceText(c.value).value_or("nullopt"), c.text);
    const std::string file = "[aziref]=1\r\n[eleref]=2\r\n";
    // The elevation gets the negated value, so each case also checks the spelling of the opposite
    // sign.
    const TReferencesRewrite rewrite = RewriteReferences(file, c.value, -c.value);
    ASSERT_TRUE(rewrite.ok) << rewrite.reason;
    // Toggles the leading minus: "0" becomes "-0" and "-0" becomes "0".
    const std::string negated = c.text.front() == '-' ? c.text.substr(1) : "-" + c.text;
    EXPECT_EQ(rewrite.text, "[aziref]=" + c.text + "\r\n[eleref]=" + negated + "\r\n");
    ExpectReadsBack(file, rewrite.text, c.value, -c.value);
  }
}

TEST(RewriteReferences, EveryFiniteValueReadsBackExactly) {
  // A fixed seed gives the same 200000 patterns on every run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 200000; ++i) {
    // Raw bit patterns reach subnormals, both zeros and the extremes; infinities and NaNs are
    // skipped, since ReferenceText refuses them.
    const float value = std::bit_cast<float>(bits(rng));
    if (!std::isfinite(value)) continue;
    const std::optional<std::string> text = ReferenceText(value);
    ASSERT_TRUE(text.has_value());
    // The text must scan and give back the very same bits.
    const std::optional<float> back = ScanFloat(*text);
    ASSERT_TRUE(back.has_value()) << *text;
    ASSERT_TRUE(SameFloat(*back, value)) << *text;
  }
}

TEST(RewriteReferences, Refusals) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const std::string zeros120 = Repeat('0', 120);
  struct Case {
    std::string name;
    std::string file;
    float azi;
    float ele;
    std::string reason;
  };
  // A NaN is refused whatever its sign bit, and a single CR without LF anywhere refuses the whole
  // file.
  const std::vector<Case> cases = {
      {"infinite azimuth reference", "[aziref]=1\n", kInf, kEle,
       "the azimuth reference is not a finite number"},
      {"NaN elevation reference", "[aziref]=1\n", kAzi, -kNaN,
       "the elevation reference is not a finite number"},
      {"CR-only line ends", "[aziref]=180\r[eleref]=0\r", kAzi, kEle,
       "its lines end in CR alone, so it reads as one line"},
      {"one CR-only line end among LFs", "[comport]=COM3\r# b\n[aziref]=1\n", kAzi, kEle,
       "its lines end in CR alone, so it reads as one line"},
      // The rewritten line would be short enough to read, so the reader would
      // go on past it and take the old [eleref]=1.
      {"an over-long line that would become readable", "[aziref]=0.5" + zeros120 + "\n[eleref]=1\n",
       kAzi, kEle,
       "it is read only up to a line of more than 119 characters, and the references cannot be "
       "placed there"},
      {"... even with nothing to read after it", "[aziref]=0.5" + zeros120 + "\n# end\n", kAzi,
       kEle,
       "it is read only up to a line of more than 119 characters, and the references cannot be "
       "placed there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TReferencesRewrite rewrite = RewriteReferences(c.file, c.azi, c.ele);
    EXPECT_FALSE(rewrite.ok);
    EXPECT_EQ(rewrite.reason, c.reason);
    // A refusal carries a reason but no text.
    EXPECT_TRUE(rewrite.text.empty());
  }
  EXPECT_FALSE(ReferenceText(kInf).has_value());
  EXPECT_FALSE(ReferenceText(kNaN).has_value());
}

// What the reader reports of each line, as "offset:length end key", lines
// handled again marked "again".
std::string Describe(const TConfigTrace& trace) {
  std::string out;
  for (const TConfigLine& line : trace.lines) {
    // The names follow the enum's numeric values, in this order.
    static const char* const kEnds[] = {"LF", "CRLF", "EOT", "LONG"};
    out += std::to_string(line.offset) + ":" + std::to_string(line.length) + " " +
           kEnds[static_cast<int>(line.end)];
    // A key appears only on a line that set a field.
    if (!line.key.empty()) out += " " + std::string(line.key);
    if (line.again) out += " again";
    out += " | ";
  }
  static const char* const kTextEnds[] = {"end of bytes", "Ctrl-Z", "too long"};
  return out + kTextEnds[static_cast<int>(trace.end)] + " at " + std::to_string(trace.textEnd);
}

TEST(ReadConfigTrace, PlacesEveryLineHandled) {
  struct Case {
    std::string name;
    std::string file;
    std::string expected;
  };
  // Offsets and lengths leave the line end out: "[aziref]=1\r\n" is 0:10 and the next line starts
  // at 12. A last line without a line end appears twice, the second time marked again, and a
  // 120-character line shows as 119 characters marked LONG, with reading stopped at its offset.
  // Bytes after a NUL still count in the length.
  const std::vector<Case> cases = {
      {"LF and CR LF", "[aziref]=1\r\n# x\n[eleref]=2\n",
       "0:10 CRLF [aziref]= | 12:3 LF | 16:10 LF [eleref]= | 27:0 EOT | end of bytes at 27"},
      {"a key that does not convert sets nothing", "[aziref]=x\n[comport]=\n[comport]=C\n",
       "0:10 LF | 11:10 LF | 22:11 LF [comport]= | 34:0 EOT | end of bytes at 34"},
      {"a last line without line end is handled again", "# x\n[eleref]=2",
       "0:3 LF | 4:10 EOT [eleref]= | 4:10 EOT [eleref]= again | end of bytes at 14"},
      {"a lone CR is a character", "a\rb\r\r\n", "0:4 CRLF | 6:0 EOT | end of bytes at 6"},
      {"a Ctrl-Z", "# x\n[aziref]=1\x1A\n[eleref]=2\n",
       "0:3 LF | 4:10 EOT [aziref]= | 4:10 EOT [aziref]= again | Ctrl-Z at 14"},
      {"a CR before a Ctrl-Z stays in the line", "a\r\x1A",
       "0:2 EOT | 0:2 EOT again | Ctrl-Z at 2"},
      {"a NUL hides the rest from the reader, not from the trace",
       std::string("[aziref]=1\0x\n", 13), "0:12 LF [aziref]= | 13:0 EOT | end of bytes at 13"},
      {"119 characters", Repeat('a', 119) + "\r\n", "0:119 CRLF | 121:0 EOT | end of bytes at 121"},
      {"120 characters", "#\n[eleref]=1 " + Repeat('x', 109) + "\n[aziref]=1\n",
       "0:1 LF | 2:119 LONG [eleref]= | too long at 2"},
      {"empty", "", "0:0 EOT | end of bytes at 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOperatingParameters params;
    TConfigTrace trace;
    std::istringstream in(c.file, std::ios::in | std::ios::binary);
    // No tool settings; the trace is filled through the fourth argument.
    ReadConfig(in, params, nullptr, &trace);
    EXPECT_EQ(Describe(trace), c.expected);
  }
}

}  // namespace
