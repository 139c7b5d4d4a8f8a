/*
 * Drives rotctl::Session with a RecordingMount and checks the reply text, the positions handed to
 * SetPosition, the GetPosition call count and the Next result for each input. Serve feeds chunks
 * in order to a fresh session and gathers an Outcome, and ExpectReplies runs a table of
 * single-input cases through it. The tests cover short and long command names and extended replies
 * with '+' or another separator prefix. They also cover number parsing for set_pos, independence
 * from the C locale, line endings, identical results however the input is split, the line length
 * cap and closing on q or an overlong line.
 */
#include "rotctld/rotctl_protocol.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using rotctl::MaxLineLength;
using rotctl::Position;
using rotctl::Session;
using Next = Session::Next;

// Info text given to most sessions; "_" and get_info echo it unchanged.
constexpr std::string_view kInfo = "Test mount";

// Records what reaches it. GetPosition answers the newest position set (or
// the one a test put in `current`) with the configured status.
class RecordingMount : public rotctl::Mount {
 public:
  // Records every call and makes it the answer of later GetPosition calls, even when setStatus is
  // an error, so "P 1 2\np" reads back 1 and 2.
  int SetPosition(Position position) override {
    set.push_back(position);
    current = position;
    return setStatus;
  }
  // Counts every call but overwrites the output only when getStatus is Ok, so a failing mount
  // leaves the caller's value as it was.
  int GetPosition(Position& position) override {
    ++getCalls;
    if (getStatus == rotctl::Ok) position = current;
    return getStatus;
  }
  // The default parkStatus of NotAvailable is why plain "K" answers RPRT -11 in the other tests.
  int Park() override {
    ++parkCalls;
    return parkStatus;
  }

  std::vector<Position> set;
  int parkCalls = 0;
  int parkStatus = rotctl::NotAvailable;
  int getCalls = 0;
  int setStatus = rotctl::Ok;
  int getStatus = rotctl::Ok;
  // The default {30, 45} is what every "p" without an earlier set reports as 30.000000 and
  // 45.000000.
  Position current{30, 45};
};

// Compares bit patterns, so -0.0f and 0.0f differ; cases such as "-0 0" and "1e-50 -1e-50" rely on
// this to check the sign of zero.
bool SameFloat(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Lists of different lengths are unequal; otherwise each pair is compared field by field with
// SameFloat.
bool SamePositions(const std::vector<Position>& a, const std::vector<Position>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameFloat(a[i].azimuth, b[i].azimuth) || !SameFloat(a[i].elevation, b[i].elevation)) {
      return false;
    }
  }
  return true;
}

// Failure message text; "none" stands for an empty list so that an empty result is still visible.
std::string Show(const std::vector<Position>& positions) {
  std::string text;
  for (const Position& p : positions) {
    text += "(" + std::to_string(p.azimuth) + ", " + std::to_string(p.elevation) + ")";
  }
  return text.empty() ? "none" : text;
}

// Everything a run of a session produced.
struct Outcome {
  std::string replies;
  Next next = Next::Continue;
  std::vector<Position> set;
  int getCalls = 0;
  // Largest Pending() seen after any chunk; operator== leaves it out, so split runs may hold
  // different amounts and still match.
  std::size_t maxPending = 0;

  // Compares replies, the final Next, the set positions and getCalls; maxPending does not count.
  bool operator==(const Outcome& other) const {
    return replies == other.replies && next == other.next && SamePositions(set, other.set) &&
           getCalls == other.getCalls;
  }
};

// Feeds `chunks` one after another to a fresh session on `mount`.
Outcome Serve(const std::vector<std::string>& chunks, RecordingMount mount = {}) {
  // mount is this call's own copy, so the caller's RecordingMount never records anything; the
  // results are read back from the copy after feeding.
  Session session(mount, std::string(kInfo));
  Outcome outcome;
  for (const std::string& chunk : chunks) {
    // Replies accumulate across chunks, while next keeps only the last chunk's result.
    outcome.next = session.Feed(chunk, outcome.replies);
    outcome.maxPending = std::max(outcome.maxPending, session.Pending());
  }
  outcome.set = mount.set;
  outcome.getCalls = mount.getCalls;
  return outcome;
}

Outcome Serve(const std::string& input, RecordingMount mount = {}) {
  return Serve(std::vector<std::string>{input}, std::move(mount));
}

// Plain dump_state reply: values only, one per line, ending in "done" with no RPRT line.
const std::string kDumpState =
    "1\n2\nmin_az=-180.000000\nmax_az=450.000000\nmin_el=0.000000\nmax_el=180.000000\n"
    "south_zero=0\nrot_type=AzEl\ndone\n";

// Extended dump_state: each value gets a label, and a final RPRT 0 follows "done".
const std::string kExtendedDumpState =
    "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 2\nMinimum Azimuth: -180.000000\n"
    "Maximum Azimuth: 450.000000\nMinimum Elevation: 0.000000\nMaximum Elevation: 180.000000\n"
    "South Zero: 0\nrot_type=AzEl\ndone\nRPRT 0\n";

struct ReplyCase {
  std::string input;
  std::string replies;
  std::vector<Position> set;
};

// Each case runs on a fresh session over a copy of mount and must leave the session open.
void ExpectReplies(const std::vector<ReplyCase>& cases, const RecordingMount& mount = {}) {
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    const Outcome outcome = Serve(c.input, mount);
    EXPECT_EQ(outcome.replies, c.replies);
    EXPECT_EQ(outcome.next, Next::Continue);
    EXPECT_TRUE(SamePositions(outcome.set, c.set))
        << "set " << Show(outcome.set) << ", expected " << Show(c.set);
  }
}

TEST(RotctlSession, CommandsInShortAndLongForm) {
  ExpectReplies({
      {"P 90 45\n", "RPRT 0\n", {{90, 45}}},
      {"\\set_pos 90 45\n", "RPRT 0\n", {{90, 45}}},
      {"p\n", "30.000000\n45.000000\n", {}},
      {"\\get_pos\n", "30.000000\n45.000000\n", {}},
      {"_\n", "Test mount\n", {}},
      {"\\get_info\n", "Test mount\n", {}},
      {"\\dump_state\n", kDumpState, {}},
      {"S\n", "RPRT -11\n", {}},
      {"\\stop\n", "RPRT -11\n", {}},
      {"K\n", "RPRT -11\n", {}},
      {"\\park\n", "RPRT -11\n", {}},
      // What rotctl -m 2 sends for "P 30 45 p _".
      {"\\dump_state\nP 30.000000 45.000000\np\n_\n",
       kDumpState + "RPRT 0\n30.000000\n45.000000\nTest mount\n",
       {{30, 45}}},
  });
}

// K asks the mount to park; what the mount answers is the reply.
TEST(RotctlSession, ParkGoesToTheMount) {
  // calls is the expected number of Park calls; "K 10 20" is refused with -1 before the mount is
  // asked, so the count is 0.
  struct Case {
    std::string input;
    int status;
    std::string replies;
    int calls;
  };
  const std::vector<Case> cases = {
      {"K\n", rotctl::Ok, "RPRT 0\n", 1},
      {"\\park\n", rotctl::Ok, "RPRT 0\n", 1},
      {"+K\n", rotctl::Ok, "park:\nRPRT 0\n", 1},
      {"K\n", rotctl::IoError, "RPRT -6\n", 1},
      {"K\n", rotctl::NotAvailable, "RPRT -11\n", 1},
      {"K 10 20\n", rotctl::Ok, "RPRT -1\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    RecordingMount mount;
    mount.parkStatus = c.status;
    rotctl::Session session(mount, "Test mount");
    std::string replies;
    EXPECT_EQ(session.Feed(c.input, replies), Next::Continue);
    EXPECT_EQ(replies, c.replies);
    EXPECT_EQ(mount.parkCalls, c.calls);
    // Parking never goes through SetPosition.
    EXPECT_TRUE(mount.set.empty());
  }
}

// 359.99f is stored as 359.98999..., and six decimals print that stored value, 359.989990, not the
// typed 359.99.
TEST(RotctlSession, GetPositionWritesSixDecimals) {
  RecordingMount mount;
  mount.current = {359.99f, -0.5f};
  ExpectReplies({{"p\n", "359.989990\n-0.500000\n", {}}}, mount);
}

// Commands that take no arguments refuse any argument with RPRT -1 rather than ignoring it.
TEST(RotctlSession, ArgumentsWhereNoneBelongAreRefused) {
  ExpectReplies({
      {"p 1\n", "RPRT -1\n", {}},
      {"_ x\n", "RPRT -1\n", {}},
      {"\\dump_state 1\n", "RPRT -1\n", {}},
  });
}

// Recognised commands the mount cannot carry out, queries included, answer RPRT -11 without
// calling SetPosition or GetPosition.
TEST(RotctlSession, CommandsTheMountCannotDoReachNothing) {
  const std::vector<std::string> lines = {
      "S",
      "\\stop",
      "K",
      "\\park",
      "M 8 50",
      "\\move 8 50",
      "R 1",
      "\\reset 1",
      "s",
      "\\get_status",
      "V SPEED 2",
      "\\set_level SPEED 2",
      "v SPEED",
      "\\get_level",
      "U MGF 1",
      "\\set_func MGF",
      "u MGF",
      "\\get_func",
      "X MGP 1",
      "\\set_parm",
      "x MGP",
      "\\get_parm",
      "C min_az 0",
      "\\set_conf a b",
      "\\get_conf a",
      "w AZ90",
      "\\send_cmd x",
      "1",
      "\\dump_caps",
      "L 1 2 6",
      "l JO62",
      "D 1 2 3 0",
      "d 1.5",
      "E 1 2 0",
      "e 1.5",
      "B 1 2 3 4",
      "A 10",
      "a 10",
      "\\qrb 1 2 3 4",
      "\\pause 1",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const Outcome outcome = Serve(line + "\n");
    EXPECT_EQ(outcome.replies, "RPRT -11\n");
    EXPECT_TRUE(outcome.set.empty());
    EXPECT_EQ(outcome.getCalls, 0);
  }
}

// Lines that match no command answer RPRT -4. These include case variants, a missing space as in
// "P30 45", long names without their backslash form, doubled prefixes, control bytes, NUL, escape
// sequences and bytes above 0x7F.
TEST(RotctlSession, UnknownLinesAnswerNotImplemented) {
  const std::vector<std::string> lines = {
      "\\foo", "\\",     "+",          ";",       "Z",
      "pp",    "P30 45", "\\GET_POS",  "\\P 1 2", "\\quit",
      "?",     "++p",    "+\\foo 1 2", "#",       std::string("\0", 1),
      "\xff",  "\xb0p",  "\x1b[A",     "p\v",     "\\set_pos\xa0",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(testing::PrintToString(line));
    const Outcome outcome = Serve(line + "\n");
    EXPECT_EQ(outcome.replies, "RPRT -4\n");
    EXPECT_TRUE(outcome.set.empty());
    EXPECT_EQ(outcome.getCalls, 0);
  }
}

// No line but q goes unanswered, whatever its first byte.
TEST(RotctlSession, EveryOneByteLineIsAnswered) {
  // The one-byte commands the session knows; any other single byte must answer RPRT -4.
  const std::string_view known = "PpSKRMsVvUuXxCwLlDdEeBAa1_";
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    // Line-end and blank bytes make an empty line, which gets no reply, and q or Q closes without
    // one; the loop skips both.
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == 'q' || c == 'Q') continue;
    SCOPED_TRACE(byte);
    const Outcome outcome = Serve(std::string(1, c) + "\n");
    ASSERT_FALSE(outcome.replies.empty());
    EXPECT_EQ(outcome.replies.back(), '\n');
    EXPECT_EQ(outcome.next, Next::Continue);
    if (known.find(c) == std::string_view::npos) {
      EXPECT_EQ(outcome.replies, "RPRT -4\n");
    }
  }
}

// The mount's return value becomes the RPRT number verbatim, including a value such as -9 with no
// named constant; extended forms print their header first.
TEST(RotctlSession, MountStatusIsPassedOn) {
  struct Case {
    int setStatus;
    int getStatus;
    std::string input;
    std::string replies;
  };
  const std::vector<Case> cases = {
      {rotctl::IoError, rotctl::Ok, "P 1 2\n", "RPRT -6\n"},
      {rotctl::IoError, rotctl::Ok, "+P 1 2\n", "set_pos: 1 2\nRPRT -6\n"},
      {-9, rotctl::Ok, "\\set_pos 1 2\n", "RPRT -9\n"},
      {rotctl::Ok, rotctl::IoError, "p\n", "RPRT -6\n"},
      {rotctl::Ok, rotctl::IoError, "+p\n", "get_pos:\nRPRT -6\n"},
      {rotctl::Ok, rotctl::NotAvailable, ";\\get_pos\n", "get_pos:;RPRT -11\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RecordingMount mount;
    mount.setStatus = c.setStatus;
    mount.getStatus = c.getStatus;
    EXPECT_EQ(Serve(c.input, mount).replies, c.replies);
  }
}

struct AngleCase {
  std::string arguments;
  std::optional<Position> position;  // nullopt: refused
};

// FLT_MAX + 2^103, where rounding to single precision reaches infinity, and
// the largest double below it.
const std::string kSingleOverflow = "340282356779733661637539395458142568448";
// Must round to FLT_MAX, while kSingleOverflow just above it must be refused.
const std::string kBelowSingleOverflow = "340282356779733623858607532500980858880";

// Each case runs for both P and \set_pos. Accepted are a point or comma as the decimal mark,
// exponents, a leading sign, a leading or trailing point, long digit runs, and underflow to a
// signed zero. Refused are a wrong argument count, trailing bytes, nan and inf spellings, finite
// values beyond float range such as 1e39, hex, incomplete exponents and repeated marks.
TEST(RotctlSession, SetPositionNumbers) {
  const std::vector<AngleCase> cases = {
      {"30 45", Position{30, 45}},
      // rotctl -m 2 writes %f; Gpredict %.2f in the user's locale.
      {"359.989990 89.989998", Position{359.98999f, 89.989998f}},
      {"123,46 10,00", Position{123.46f, 10}},
      {"123.46 10,5", Position{123.46f, 10.5f}},
      {"-180 -90", Position{-180, -90}},
      {"720 -90", Position{720, -90}},
      {"1e2 4.5E1", Position{100, 45}},
      {"+30 .5", Position{30, 0.5f}},
      {"5. 1e-2", Position{5, 0.01f}},
      {"-0 0", Position{-0.0f, 0}},
      {"1e-50 -1e-50", Position{0, -0.0f}},
      {"0.1 0.2", Position{0.1f, 0.2f}},
      {std::string(400, '0') + "12 " + "12." + std::string(400, '0'), Position{12, 12}},
      {kBelowSingleOverflow + " 0", Position{FLT_MAX, 0}},
      {"0 -" + kBelowSingleOverflow, Position{0, -FLT_MAX}},
      // Refused.
      {"", std::nullopt},
      {"30", std::nullopt},
      {"30 45 60", std::nullopt},
      {"abc 5", std::nullopt},
      {"30abc 45", std::nullopt},
      {"30 45x", std::nullopt},
      {"30\xb0 45", std::nullopt},
      {"nan 45", std::nullopt},
      {"30 NaN", std::nullopt},
      {"inf 45", std::nullopt},
      {"30 -INF", std::nullopt},
      {"+Infinity 0", std::nullopt},
      {"1e400 0", std::nullopt},
      {"0 -1e400", std::nullopt},
      {"1e39 0", std::nullopt},
      {"0 -1e39", std::nullopt},
      {"3.4028236e38 0", std::nullopt},
      {kSingleOverflow + " 0", std::nullopt},
      {"0x10 5", std::nullopt},
      {"1e 5", std::nullopt},
      {"1e+ 5", std::nullopt},
      {"1,2.3 5", std::nullopt},
      {"1.2.3 5", std::nullopt},
      {"1,,2 5", std::nullopt},
      {"+-1 5", std::nullopt},
      {"- 1 5", std::nullopt},
      {". 5", std::nullopt},
      {"1 ,", std::nullopt},
      {"1 2e3.5", std::nullopt},
      {"1\v 2", std::nullopt},
  };
  for (const AngleCase& c : cases) {
    for (const std::string command : {"P", "\\set_pos"}) {
      const std::string input = command + " " + c.arguments + "\n";
      SCOPED_TRACE(testing::PrintToString(input));
      const Outcome outcome = Serve(input);
      if (c.position) {
        EXPECT_EQ(outcome.replies, "RPRT 0\n");
        EXPECT_TRUE(SamePositions(outcome.set, {*c.position}))
            << "set " << Show(outcome.set) << ", expected " << Show({*c.position});
      } else {
        EXPECT_EQ(outcome.replies, "RPRT -1\n");
        EXPECT_TRUE(outcome.set.empty()) << Show(outcome.set);
      }
    }
  }
}

// The process runs with LC_ALL from the environment; C library number
// functions would then read and write a comma.
TEST(RotctlSession, GermanLocaleChangesNoNumber) {
  // setlocale's returned string can be overwritten by the next call, so the name is copied before
  // the locale is switched.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // The test cannot run on a machine without this locale installed.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  // Under de_DE a comma and a point are both still read as the decimal mark, and output keeps the
  // point.
  ExpectReplies({
      {"P 123,46 10.5\np\n", "RPRT 0\n123.459999\n10.500000\n", {{123.46f, 10.5f}}},
      {"\\dump_state\n", kDumpState, {}},
  });
  // ExpectReplies uses only non-fatal EXPECTs, so this restore is always reached and later tests
  // get the previous locale back.
  std::setlocale(LC_ALL, previous.c_str());
}

// '+' adds a header naming the command with its arguments, whitespace collapsed to single spaces,
// then labelled values and an RPRT line. Any other separator prefix joins the same parts with that
// character and ends with one newline.
TEST(RotctlSession, ExtendedReplies) {
  ExpectReplies({
      {"+P 90 45\n", "set_pos: 90 45\nRPRT 0\n", {{90, 45}}},
      {"+\\set_pos 90 45\n", "set_pos: 90 45\nRPRT 0\n", {{90, 45}}},
      {"+P\t 90  45 \n", "set_pos: 90 45\nRPRT 0\n", {{90, 45}}},
      {"+p\n", "get_pos:\nAzimuth: 30.000000\nElevation: 45.000000\nRPRT 0\n", {}},
      {"+\\get_pos\n", "get_pos:\nAzimuth: 30.000000\nElevation: 45.000000\nRPRT 0\n", {}},
      {"+_\n", "get_info:\nInfo: Test mount\nRPRT 0\n", {}},
      {"+\\get_info\n", "get_info:\nInfo: Test mount\nRPRT 0\n", {}},
      {"+\\dump_state\n", kExtendedDumpState, {}},
      {"+S\n", "stop:\nRPRT -11\n", {}},
      {"+\\park\n", "park:\nRPRT -11\n", {}},
      {"+M 8 50\n", "move: 8 50\nRPRT -11\n", {}},
      {"+1\n", "dump_caps:\nRPRT -11\n", {}},
      // Failures echo the arguments as given.
      {"+P abc 5\n", "set_pos: abc 5\nRPRT -1\n", {}},
      {"+P 30\n", "set_pos: 30\nRPRT -1\n", {}},
      {"+P\n", "set_pos:\nRPRT -1\n", {}},
      {"+P 30 45 60\n", "set_pos: 30 45 60\nRPRT -1\n", {}},
      {"+P nan 1e39\n", "set_pos: nan 1e39\nRPRT -1\n", {}},
      {"+p 1\n", "get_pos: 1\nRPRT -1\n", {}},
      // Another separator puts the whole reply on one line.
      {";p\n", "get_pos:;Azimuth: 30.000000;Elevation: 45.000000;RPRT 0\n", {}},
      {"|P 1 2\n", "set_pos: 1 2|RPRT 0\n", {{1, 2}}},
      {",S\n", "stop:,RPRT -11\n", {}},
      {";_\n", "get_info:;Info: Test mount;RPRT 0\n", {}},
      {";\\dump_state\n",
       "dump_state:;rotctld Protocol Ver: 1;Rotor Model: 2;Minimum Azimuth: -180.000000;"
       "Maximum Azimuth: 450.000000;Minimum Elevation: 0.000000;Maximum Elevation: 180.000000;"
       "South Zero: 0;rot_type=AzEl;done;RPRT 0\n",
       {}},
  });
}

TEST(RotctlSession, InfoStaysOneLine) {
  RecordingMount mount;
  // Each CR and each LF in the info text becomes a space, so "two\r\nlines" prints as "two  lines"
  // with two spaces, in plain and extended form alike.
  Session session(mount, "two\r\nlines");
  std::string replies;
  session.Feed("_\n+_\n", replies);
  EXPECT_EQ(replies, "two  lines\nget_info:\nInfo: two  lines\nRPRT 0\n");
}

// CR, LF and CR LF each end a line. Lines holding only blanks and tabs get no reply, and blanks
// around a command are ignored. A final line with no end is held and not answered.
TEST(RotctlSession, LineEndsAndBlankLines) {
  ExpectReplies({
      {"p\n", "30.000000\n45.000000\n", {}},
      {"p\r\n", "30.000000\n45.000000\n", {}},
      {"p\r", "30.000000\n45.000000\n", {}},
      {"P 1 2\rp\r\np\n", "RPRT 0\n1.000000\n2.000000\n1.000000\n2.000000\n", {{1, 2}}},
      {"\n\r\n\r \n\t\r  \t \n", "", {}},
      {"\n\nP 1 2\n\n\r\r_\r\n\n", "RPRT 0\nTest mount\n", {{1, 2}}},
      {"  p\t \n", "30.000000\n45.000000\n", {}},
      {"\tP\t1\t2\t\r\n", "RPRT 0\n", {{1, 2}}},
      {"p", "", {}},
      {"P 1 2\np", "RPRT 0\n", {{1, 2}}},
  });
}

// A stream from a client feeding every kind of line; fed in any pieces it
// must give what it gives in one piece.
const std::string kStream =
    "\\dump_state\r\nP 30.000000 45.000000\rp\n\n+P 1 2\r\n_\r+p\nZ\n\\stop\n"
    "P 123,46 10,00\r\np\rP nan 1\n  \t\r\n;p\nq\nP 5 5\np\n";

// The whole stream must close on its q and set exactly 3 positions: P 30 45, +P 1 2 and P 123,46
// 10,00. "P nan 1" is refused, and P 5 5 after q is never run.
TEST(RotctlSession, AnySplitGivesTheSameResult) {
  const Outcome whole = Serve(kStream);
  ASSERT_EQ(whole.next, Next::Close);
  ASSERT_EQ(whole.set.size(), 3u);

  std::vector<std::string> bytes;
  for (const char c : kStream) bytes.emplace_back(1, c);
  EXPECT_EQ(Serve(bytes), whole) << Serve(bytes).replies;

  // i runs to size inclusive, so an empty first or empty second piece is tried too.
  for (std::size_t i = 0; i <= kStream.size(); ++i) {
    SCOPED_TRACE(i);
    const Outcome split = Serve(std::vector<std::string>{kStream.substr(0, i), kStream.substr(i)});
    EXPECT_EQ(split, whole) << split.replies;
  }
}

// MaxLineLength bytes followed by a line end still form a line that gets answered. One byte more
// closes the session with no reply for it, but earlier complete lines keep their replies. Pending
// never passes the cap.
TEST(RotctlSession, LinesAtTheLengthCap) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::string replies;
    Next next;
    std::size_t pendingAfter;
  };
  const std::string full(MaxLineLength, 'a');
  // "P 30 45" is 7 bytes, so the spaces pad it to exactly MaxLineLength, and trailing blanks
  // inside the cap do not spoil the command.
  const std::string paddedCommand = "P 30 45" + std::string(MaxLineLength - 7, ' ');
  const std::vector<Case> cases = {
      {"cap then LF", {full + "\n"}, "RPRT -4\n", Next::Continue, 0},
      {"cap then CR", {full + "\r"}, "RPRT -4\n", Next::Continue, 0},
      {"command at cap", {paddedCommand + "\n"}, "RPRT 0\n", Next::Continue, 0},
      {"cap held", {full}, "", Next::Continue, MaxLineLength},
      {"cap held then LF", {full, "\n"}, "RPRT -4\n", Next::Continue, 0},
      {"cap in pieces",
       {full.substr(0, 1000), full.substr(1000), "\r\n"},
       "RPRT -4\n",
       Next::Continue,
       0},
      {"over cap", {full + "a"}, "", Next::Close, 0},
      {"over cap by one more", {full, "a"}, "", Next::Close, 0},
      {"over cap with its LF", {full + "a\n"}, "", Next::Close, 0},
      {"over cap after a command", {"p\n" + full + "aa"}, "30.000000\n45.000000\n", Next::Close, 0},
      {"after a full line", {full + "\n" + full, "\n"}, "RPRT -4\nRPRT -4\n", Next::Continue, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMount mount;
    Session session(mount, std::string(kInfo));
    std::string replies;
    Next next = Next::Continue;
    for (const std::string& chunk : c.chunks) {
      next = session.Feed(chunk, replies);
      EXPECT_LE(session.Pending(), MaxLineLength);
    }
    EXPECT_EQ(replies, c.replies);
    EXPECT_EQ(next, c.next);
    EXPECT_EQ(session.Pending(), c.pendingAfter);
  }
}

// 4 MiB with no line end, fed whole, in 4096-byte pieces and in 7-byte pieces, must close the
// session without any reply.
TEST(RotctlSession, FourMebibytesWithoutLineEndStayBounded) {
  const std::string flood(4 << 20, 'x');
  for (const std::size_t chunkSize : {std::size_t{1} << 22, std::size_t{4096}, std::size_t{7}}) {
    SCOPED_TRACE(chunkSize);
    RecordingMount mount;
    Session session(mount, std::string(kInfo));
    std::string replies;
    std::size_t fed = 0;
    Next next = Next::Continue;
    while (fed < flood.size() && next == Next::Continue) {
      next = session.Feed(std::string_view(flood).substr(fed, chunkSize), replies);
      fed += chunkSize;
      ASSERT_LE(session.Pending(), MaxLineLength);
    }
    EXPECT_EQ(next, Next::Close);
    // Close must come in the chunk that crosses the cap, so at most one chunk past MaxLineLength
    // is ever fed.
    EXPECT_LE(fed, MaxLineLength + chunkSize);
    EXPECT_EQ(replies, "");
  }
}

// q or Q, with or without a '+' prefix or blanks, closes without a reply. Lines before it are
// still answered, and nothing after it is run, whether it arrives in the same chunk or a later
// one.
TEST(RotctlSession, QuitStopsTheRest) {
  struct Case {
    std::vector<std::string> chunks;
    std::string replies;
    std::vector<Position> set;
  };
  const std::vector<Case> cases = {
      {{"q\n"}, "", {}},
      {{"Q\n"}, "", {}},
      {{"+q\n"}, "", {}},
      {{"  q \r\n"}, "", {}},
      {{"q\nP 1 2\np\n"}, "", {}},
      {{"q\rP 1 2\n"}, "", {}},
      {{"P 1 2\nq\nP 3 4\n"}, "RPRT 0\n", {{1, 2}}},
      {{"p\nq\n", "p\n"}, "30.000000\n45.000000\n", {}},
      {{"q", "\n", "P 1 2\n"}, "", {}},
      {{"q\nP 1 2"}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.chunks));
    const Outcome outcome = Serve(c.chunks);
    EXPECT_EQ(outcome.replies, c.replies);
    EXPECT_EQ(outcome.next, Next::Close);
    EXPECT_TRUE(SamePositions(outcome.set, c.set)) << Show(outcome.set);
  }
}

TEST(RotctlSession, NothingAfterClose) {
  const std::string overlong(MaxLineLength + 1, 'a');
  // Three ways to close: q with LF, Q with CR, and a line one byte over the cap.
  for (const std::string& closing : {std::string("q\n"), std::string("Q\r"), overlong}) {
    SCOPED_TRACE(closing.size());
    RecordingMount mount;
    Session session(mount, std::string(kInfo));
    std::string replies;
    ASSERT_EQ(session.Feed(closing, replies), Next::Close);
    // A sentinel value shows that later Feed calls neither append to replies nor clear it.
    replies = "kept";
    for (const std::string_view more : {"p\n", "P 1 2\n", "\\dump_state\n", "\n", "x"}) {
      EXPECT_EQ(session.Feed(more, replies), Next::Close);
    }
    EXPECT_EQ(replies, "kept");
    // A closed session holds no pending bytes, even though "x" arrived after the close.
    EXPECT_EQ(session.Pending(), 0u);
    EXPECT_TRUE(mount.set.empty());
    EXPECT_EQ(mount.getCalls, 0);
  }
}

}  // namespace
