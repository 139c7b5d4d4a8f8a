// The simulated board's logic with injected time: command lines in, replies
// and rotor reports out.

#include "board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::Board;
using sim::BoardSettings;

// Splits CR LF terminated output into its lines, checking the terminator.
std::vector<std::string> Lines(const std::string& out) {
  // Each line is the text before a CR LF; text after the last CR LF fails the EXPECT and is left
  // out of the result.
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = out.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(out.substr(from, at - from));
  }
  EXPECT_EQ(from, out.size()) << "unterminated reply in \"" << sim::Escape(out) << "\"";
  return lines;
}

// What the board says, line by line, while `total` passes in steps of `step`.
// Each line is stamped with the time at which it came out.
struct Stamped {
  // Total time simulated up to the end of the Advance step that produced the line.
  std::chrono::milliseconds at;
  std::string line;
};

// Steps run from step up to total inclusive, so the defaults give 200 Advance calls of 50 ms over
// 10 s.
std::vector<Stamped> RunFor(Board& board, std::chrono::milliseconds total,
                            std::chrono::milliseconds step = 50ms) {
  std::vector<Stamped> said;
  for (auto t = step; t <= total; t += step) {
    for (auto& line : Lines(board.Advance(step))) said.push_back({t, line});
  }
  return said;
}

// ---- angle texts ----------------------------------------------------------

TEST(ParseAngleTest, AcceptsBlanksSignDigitsAndOnePoint) {
  // Leading blanks or tabs, one optional sign, digits, and at most one point; EXPECT_DOUBLE_EQ
  // treats -0.0 as equal to 0.0.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"-150.00", -150.0},
      {"  0.00", 0.0},
      {" -0.00", 0.0},
      {"10000.00", 10000.0},
      {" 12.50", 12.5},
      {"+5", 5.0},
      {"5.", 5.0},
      {".25", 0.25},
      {"\t 7", 7.0},
      {"007.5", 7.5},
      {"-99999.99", -99999.99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = sim::ParseAngle(c.text);
    ASSERT_TRUE(value.has_value());
    EXPECT_DOUBLE_EQ(*value, c.value);
  }
}

// A trailing blank, a comma, an exponent, hex, a sign apart from its digits, and the INF and NAN
// spellings are all refused.
TEST(ParseAngleTest, RefusesEverythingElse) {
  for (const char* text :
       {"",    "   ",   "+",   "-",   ".",   "  +INF", "  -INF", "  +NAN", "  -NAN", "inf", "nan",
        "1e3", "1.2.3", "- 5", "--5", "+-5", "5 ",     "5-",     "0x10",   "12,5",   "1 2"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(sim::ParseAngle(text).has_value());
  }
}

// Rounds to the given number of decimals and prints a result that rounds to zero without a sign:
// -0.04 at one decimal gives "0.0", while -0.05001 rounds away to "-0.1".
TEST(FormatAngleTest, HasNoNegativeZero) {
  EXPECT_EQ(sim::FormatAngle(-0.0, 2), "0.00");
  EXPECT_EQ(sim::FormatAngle(-0.04, 1), "0.0");
  EXPECT_EQ(sim::FormatAngle(-0.05001, 1), "-0.1");
  EXPECT_EQ(sim::FormatAngle(-150, 2), "-150.00");
}

// ---- command lines --------------------------------------------------------

TEST(BoardCommandTest, RepliesToEachLine) {
  // The version line answers "-v". Accepted angles are echoed with two decimals. A bad angle or
  // unknown command echoes the line with its bytes escaped. Commands are case-sensitive and stray
  // LFs are dropped, so "\n-\nv\n\r" still reads as "-v".
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      // The tool's own lines.
      {"azi-150.00\r", "OK azi target -150.00\r\n"},
      {"azi  0.00\r", "OK azi target 0.00\r\n"},
      {"azi -0.00\r", "OK azi target 0.00\r\n"},
      {"ele-15.00\r", "OK ele target -15.00\r\n"},
      {"ele 90.00\r", "OK ele target 90.00\r\n"},
      {"azi10000.00\r", "OK azi target 10000.00\r\n"},
      {"azi  +INF\r", "ERR bad angle: azi  +INF\r\n"},
      {"azi  -INF\r", "ERR bad angle: azi  -INF\r\n"},
      {"ele  +NAN\r", "ERR bad angle: ele  +NAN\r\n"},
      {"ele  -NAN\r", "ERR bad angle: ele  -NAN\r\n"},
      {"-v\r", "controller-sim v1.0\r\n"},
      // A terminal program's line ends and stray line feeds.
      {"azi 12.50\r\n", "OK azi target 12.50\r\n"},
      {"\n-\nv\n\r", "controller-sim v1.0\r\n"},
      // Empty lines get no answer.
      {"\r", ""},
      {"\r\n\r\n", ""},
      // Everything else.
      {"azi\r", "ERR bad angle: azi\r\n"},
      {"azi 1e3\r", "ERR bad angle: azi 1e3\r\n"},
      {"azimuth 10\r", "ERR bad angle: azimuth 10\r\n"},
      {"azi100000.00\r", "ERR out of range: azi100000.00\r\n"},
      {"AZI10.00\r", "ERR unknown command: AZI10.00\r\n"},
      {"-v \r", "ERR unknown command: -v \r\n"},
      {" -v\r", "ERR unknown command:  -v\r\n"},
      {"hello\r", "ERR unknown command: hello\r\n"},
      {std::string("\x01\xff\\\0x\r", 6), "ERR unknown command: \\x01\\xFF\\\\\\x00x\r\n"},
      // Several lines in one read, answered in order.
      {"-v\razi1\rxyz\r",
       "controller-sim v1.0\r\nOK azi target 1.00\r\nERR unknown command: xyz\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sim::Escape(c.in));
    Board board;
    // A fresh Board per case, so no partial line carries over.
    EXPECT_EQ(board.Receive(c.in), c.out);
  }
}

// Refused lines, whether bad text, out of range or a non-angle suffix, leave both targets where
// the accepted lines put them.
TEST(BoardCommandTest, RefusedAngleLeavesTargetAlone) {
  Board board;
  board.Receive("azi 30\rele 10\r");
  for (const char* line : {"azi  +INF\r", "azi100000\r", "ele  -NAN\r", "elex\r"}) {
    board.Receive(line);
  }
  EXPECT_EQ(board.AzimuthTarget(), 30.0);
  EXPECT_EQ(board.ElevationTarget(), 10.0);
}

// Every two-piece split and a byte-by-byte feed must give the same four reply lines as one read.
TEST(BoardCommandTest, LineSplitAnywhereAcrossReadsGivesSameReplies) {
  const std::string input = "azi-150.00\r\n-v\rbogus\rele 45.5\r";
  const std::string whole = Board().Receive(input);
  ASSERT_EQ(Lines(whole).size(), 4u);

  for (size_t cut = 1; cut < input.size(); ++cut) {
    SCOPED_TRACE(cut);
    Board board;
    std::string out = board.Receive(input.substr(0, cut));
    out += board.Receive(input.substr(cut));
    EXPECT_EQ(out, whole);
  }
  Board bytewise;
  std::string out;
  for (const char c : input) out += bytewise.Receive(std::string(1, c));
  EXPECT_EQ(out, whole);
}

// Nothing is acted on before the CR: the target stays 0 while the line is incomplete.
TEST(BoardCommandTest, NothingBeforeTheCr) {
  Board board;
  EXPECT_EQ(board.Receive("azi 12.50"), "");
  EXPECT_EQ(board.AzimuthTarget(), 0.0);
  EXPECT_EQ(board.Receive("\r"), "OK azi target 12.50\r\n");
}

TEST(BoardCommandTest, OverlongLineIsDroppedWithOneError) {
  Board board;
  // The longest line taken is answered as a line; one byte more is refused.
  EXPECT_TRUE(board.Receive(std::string(sim::kMaxLineLength, 'x') + "\r")
                  .starts_with("ERR unknown command: xxx"));

  const std::string tooLong(sim::kMaxLineLength + 1, 'x');
  EXPECT_EQ(board.Receive(tooLong), "ERR line too long\r\n");
  // The rest of that line, however long, is swallowed without more errors;
  // the next line is read normally.
  EXPECT_EQ(board.Receive(std::string(1000, 'y')), "");
  // "azi 5" is still the tail of the overlong line, so its CR only ends the discarding; only -v is
  // answered and the target stays 0.
  EXPECT_EQ(board.Receive("azi 5\r-v\r"), "controller-sim v1.0\r\n");
  EXPECT_EQ(board.AzimuthTarget(), 0.0);
}

// The tool's log shows replies as text, one line per tick: keep them short
// and plain whatever came in.
TEST(BoardCommandTest, ErrorRepliesStayShortAndAscii) {
  // Each error reply is cut short with "..." under kMaxReplyLength and escaped to printable ASCII.
  const std::string inputs[] = {
      "azi-340282346638528859811704183484516925440.00\r",  // the tool's longest line
      std::string(150, '\xff') + "\r",
      "ele" + std::string(190, '9') + "\r",
      std::string(60, 'z') + "\r",
  };
  for (const auto& in : inputs) {
    SCOPED_TRACE(sim::Escape(in));
    const std::string out = Board().Receive(in);
    ASSERT_FALSE(out.empty());
    EXPECT_LT(out.size(), sim::kMaxReplyLength);
    EXPECT_TRUE(out.ends_with("...\r\n"));
    // The final CR LF is left out of the printable check.
    for (const char c : out.substr(0, out.size() - 2)) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
    }
  }
  // Shortening keeps the start of the echo, so the command and the first digits remain readable.
  EXPECT_TRUE(Board().Receive(inputs[0]).starts_with("ERR out of range: azi-34028234663852"));
}

// ---- rotor movement -------------------------------------------------------

TEST(BoardMovementTest, SlewsAtRateReportsEachSecondAndArrivesOnce) {
  // At the default 6 degrees a second, 30 degrees takes 5 s. A report comes each whole second, and
  // the arrival line takes the place of the fifth report; nothing follows in the remaining 5 s.
  Board board;
  board.Receive("azi 30\r");
  const auto said = RunFor(board, 10s);

  ASSERT_EQ(said.size(), 5u);
  const char* expected[] = {"AZ 6.0 EL 0.0", "AZ 12.0 EL 0.0", "AZ 18.0 EL 0.0", "AZ 24.0 EL 0.0",
                            "AZ arrived 30.0"};
  for (size_t i = 0; i < said.size(); ++i) {
    EXPECT_EQ(said[i].line, expected[i]);
    EXPECT_EQ(said[i].at, std::chrono::seconds(i + 1));
  }
  EXPECT_EQ(board.Azimuth(), 30.0);
  EXPECT_FALSE(board.Moving());
}

// Azimuth reaches -12 at 2 s and reports only its arrival that second. Elevation, at 3 degrees a
// second, goes on reporting with azimuth held and arrives at 9 after 3 s.
TEST(BoardMovementTest, AxesMoveTogetherAtTheirOwnRates) {
  Board board;  // 6 and 3 degrees per second
  board.Receive("azi-12.00\rele 9.00\r");
  const auto said = RunFor(board, 5s);

  std::vector<std::string> lines;
  for (const auto& s : said) lines.push_back(s.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"AZ -6.0 EL 3.0", "AZ arrived -12.0",
                                             "AZ -12.0 EL 6.0", "EL arrived 9.0"}));
  EXPECT_EQ(said[1].at, 2s);
  EXPECT_EQ(said[3].at, 3s);
}

// 20 degrees a second for 0.5 s reaches the target of 10 exactly, and 0.5 for 0.5 s gives 0.25.
TEST(BoardMovementTest, RatesComeFromSettings) {
  BoardSettings settings;
  settings.aziRate = 20;
  settings.eleRate = 0.5;
  Board board(settings);
  board.Receive("azi 10\rele 1\r");
  board.Advance(500ms);
  EXPECT_DOUBLE_EQ(board.Azimuth(), 10.0);
  EXPECT_DOUBLE_EQ(board.Elevation(), 0.25);
}

// After 2.5 s at 6 degrees a second the rotor is at 15. Turning back, it is at 12 half a second
// later, 6 after 1.5 s, and reaches 3 at 2 s.
TEST(BoardMovementTest, RetargetMidMoveTurnsBackAndArrivesOnlyAtTheNewTarget) {
  Board board;
  board.Receive("azi 60\r");
  RunFor(board, 2s);  // at 12 degrees
  ASSERT_NEAR(board.Azimuth(), 12.0, 1e-9);
  board.Advance(500ms);  // 15; the next report is now half a second away

  EXPECT_EQ(board.Receive("azi 3\r"), "OK azi target 3.00\r\n");
  const auto said = RunFor(board, 5s);

  std::vector<std::string> lines;
  for (const auto& s : said) lines.push_back(s.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"AZ 12.0 EL 0.0", "AZ 6.0 EL 0.0", "AZ arrived 3.0"}));
  // A retarget keeps the report cadence of the move under way.
  EXPECT_EQ(said[0].at, 500ms);
  EXPECT_EQ(said[2].at, 2s);
}

// The first move ends at 500 ms. A new move from rest reports 1 s after it starts: 3 + 6 = 9, not
// half a second in.
TEST(BoardMovementTest, CadenceStartsAfreshWithEachMoveFromRest) {
  Board board;
  board.Receive("azi 3\r");
  RunFor(board, 700ms);  // arrived at 500 ms
  ASSERT_FALSE(board.Moving());
  board.Receive("azi 20\r");
  const auto said = RunFor(board, 1s);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].line, "AZ 9.0 EL 0.0");
  EXPECT_EQ(said[0].at, 1s);
}

// A target equal to the current angle gives one arrival line on the next Advance and none after.
TEST(BoardMovementTest, TargetAlreadyReachedIsConfirmedOnce) {
  Board board;
  board.Receive("ele  0.00\r");
  EXPECT_EQ(board.Advance(10ms), "EL arrived 0.0\r\n");
  EXPECT_EQ(board.Advance(5s), "");
}

// A 10 s step moves 60 degrees but yields one report. The next is due a full second later at -66,
// and 60 s is ample for the 84 degrees left, so only the arrival is printed.
TEST(BoardMovementTest, LongStepGivesOneReportNotABurst) {
  Board board;
  board.Receive("azi-150.00\r");
  EXPECT_EQ(board.Advance(10s), "AZ -60.0 EL 0.0\r\n");
  // The cadence then goes on from there: one report a second.
  EXPECT_EQ(board.Advance(999ms), "");
  EXPECT_EQ(board.Advance(1ms), "AZ -66.0 EL 0.0\r\n");
  EXPECT_EQ(board.Advance(60s), "AZ arrived -150.0\r\n");
}

// 1.5 s at 6 degrees a second is 9; the command is answered without stopping the move.
TEST(BoardMovementTest, AnswersCommandsWhileMoving) {
  Board board;
  board.Receive("azi 30\r");
  board.Advance(1500ms);
  EXPECT_EQ(board.Receive("-v\r"), "controller-sim v1.0\r\n");
  EXPECT_TRUE(board.Moving());
  EXPECT_DOUBLE_EQ(board.Azimuth(), 9.0);
}

// ---- fixed periodic line --------------------------------------------------

TEST(BoardReplyEveryTest, SendsTheTextAtItsInterval) {
  // Over 2 s in 100 ms steps, a 400 ms interval gives five lines, each at a multiple of 400 ms.
  BoardSettings settings;
  settings.replyEvery = 400ms;
  settings.replyText = "PING";
  Board board(settings);
  const auto said = RunFor(board, 2s, 100ms);
  ASSERT_EQ(said.size(), 5u);
  for (size_t i = 0; i < said.size(); ++i) {
    EXPECT_EQ(said[i].line, "PING");
    EXPECT_EQ(said[i].at, 400ms * (i + 1));
  }
  EXPECT_EQ(board.Advance(1h), "PING\r\n");  // no catching up after a stall
}

// Only the first %n is replaced, by the line's number counting from 1; the second stays as
// written.
TEST(BoardReplyEveryTest, NumbersTheLinesOfAPercentN) {
  BoardSettings settings;
  settings.replyEvery = 100ms;
  settings.replyText = "AZ 1 #%n%n";
  Board board(settings);
  const auto said = RunFor(board, 1100ms, 100ms);
  ASSERT_EQ(said.size(), 11u);
  EXPECT_EQ(said[0].line, "AZ 1 #1%n");
  EXPECT_EQ(said[10].line, "AZ 1 #11%n");
}

// With default settings there is no periodic line, and without a command there is no movement, so
// even an hour passes in silence.
TEST(BoardReplyEveryTest, OffByDefault) {
  Board board;
  EXPECT_EQ(board.Advance(1h), "");
}

}  // namespace
