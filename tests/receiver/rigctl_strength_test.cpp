/*
 * Tests StrengthReply, which parses a rigctld answer to the strength request as its bytes arrive.
 * Each Feed returns NeedMore, a reading in dB, or a failure with a reason. One table of cases is
 * fed whole and then cut in many ways. Every cutting must match the whole feed bit for bit, and so
 * must Taken (bytes of the consumed line) and Pending (bytes held). Further tests check that a
 * result sticks once given and that a comma locale leaves the decimal point alone.
 */
#include "receiver/rigctl_strength.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using rigctl::MaxReplyLength;
using rigctl::StrengthReply;
using rigctl::StrengthResult;
using State = StrengthResult::State;

// Turns a result into one text so EXPECT_EQ prints both sides readably; the final return covers
// only a state value outside the three cases.
std::string Describe(const StrengthResult& result) {
  switch (result.state) {
    case State::NeedMore:
      return "need more";
    case State::Reading:
      return "reading " + std::to_string(result.db);
    case State::Failed:
      return "failed: " + result.reason;
  }
  return "?";
}

// Compares db by its bit pattern, so equal values need no tolerance, and 0.0 and -0.0 count as
// different.
bool Same(const StrengthResult& a, const StrengthResult& b) {
  return a.state == b.state && a.reason == b.reason &&
         std::bit_cast<std::uint64_t>(a.db) == std::bit_cast<std::uint64_t>(b.db);
}

// result is what the last Feed returned; taken and pending are read after the final piece.
struct Outcome {
  StrengthResult result;
  std::size_t taken = 0;
  std::size_t pending = 0;
};

// Feeds `bytes` cut at `cuts` (ascending positions), checking on the way that
// nothing more than a line is held.
Outcome FeedInPieces(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  // A fresh reply per call, so no state carries from one cutting to the next.
  StrengthReply reply;
  Outcome outcome;
  std::size_t from = 0;
  // The end of the bytes is added as the last cut so the loop also feeds the tail. A cut at 0 or
  // at the end feeds an empty piece, so empty Feeds are exercised too.
  std::vector<std::size_t> ends = cuts;
  ends.push_back(bytes.size());
  for (const std::size_t to : ends) {
    outcome.result = reply.Feed(bytes.substr(from, to - from));
    // Checked after every piece, so a long answer with no line end cannot pass by being buffered
    // whole.
    EXPECT_LE(reply.Pending(), MaxReplyLength);
    from = to;
  }
  outcome.taken = reply.Taken();
  outcome.pending = reply.Pending();
  return outcome;
}

struct Case {
  std::string name;
  std::string bytes;
  State state;
  double db;
  std::string reason;
  // taken counts the line with its end, so "-73\r\n" gives 5; answers that fail as too long also
  // give 0, since no line was consumed.
  std::size_t taken;  // 0: not a whole line
};

// kLong is exactly MaxReplyLength bytes. kLong plus "\n" is still read, but one more byte, or a CR
// before the LF, makes the answer too long, so a CR counts toward the limit while the LF does not.
const std::string kLong(MaxReplyLength, '1');

const std::vector<Case>& Cases() {
  // Around a value, blanks, tabs and a CR before the LF are trimmed; a CR alone ends no line. RPRT
  // fails with its status only when a blank separates it and it is a nonzero int. Otherwise the
  // answer falls to the not-a-number reason, where quoted text past 16 characters is cut and ends
  // in "...", and control bytes such as 0x01, NUL or 0xff show as "?".
  static const std::vector<Case> cases = {
      {"whole number, LF", "-73\n", State::Reading, -73, "", 4},
      {"CR LF", "-73\r\n", State::Reading, -73, "", 5},
      {"decimal", "-54.5\n", State::Reading, -54.5, "", 6},
      {"plus sign", "+12\n", State::Reading, 12, "", 4},
      {"zero", "0\n", State::Reading, 0, "", 2},
      {"blanks and tabs around", " \t 25.25 \t\r\n", State::Reading, 25.25, "", 12},
      {"leading point", "-.5\n", State::Reading, -0.5, "", 4},
      {"what follows the line is not this answer", "7\nRPRT -1\n", State::Reading, 7, "", 2},
      {"64 digits", kLong + "\n", State::Reading,
       1.111111111111111111111111111111111111111111111111111111111111111e63, "", 65},
      {"64 bytes with the CR", std::string(63, '2') + "\r\n", State::Reading,
       2.22222222222222222222222222222222222222222222222222222222222222e62, "", 65},
      {"nothing yet", "", State::NeedMore, 0, "", 0},
      {"no line end yet", "-73", State::NeedMore, 0, "", 0},
      {"a CR alone ends nothing", "-73\r", State::NeedMore, 0, "", 0},
      {"64 bytes without a line end", kLong, State::NeedMore, 0, "", 0},
      {"RPRT", "RPRT -11\n", State::Failed, 0, "the receiver answered RPRT -11", 9},
      {"RPRT, CR LF and blanks", " RPRT  -1 \r\n", State::Failed, 0,
       "the receiver answered RPRT -1", 12},
      {"RPRT 0 is no strength", "RPRT 0\n", State::Failed, 0,
       "the receiver's answer is not a number: RPRT 0", 7},
      {"RPRT without a status", "RPRT\n", State::Failed, 0,
       "the receiver's answer is not a number: RPRT", 5},
      {"RPRT glued to its status", "RPRT-11\n", State::Failed, 0,
       "the receiver's answer is not a number: RPRT-11", 8},
      {"RPRT beyond an int", "RPRT -99999999999\n", State::Failed, 0,
       "the receiver's answer is not a number: RPRT -9999999999...", 18},
      {"a word", "STRENGTH\n", State::Failed, 0, "the receiver's answer is not a number: STRENGTH",
       9},
      {"a unit after the number", "-73 dB\n", State::Failed, 0,
       "the receiver's answer is not a number: -73 dB", 7},
      {"a decimal comma", "-54,5\n", State::Failed, 0,
       "the receiver's answer is not a number: -54,5", 6},
      {"an exponent", "1e2\n", State::Failed, 0, "the receiver's answer is not a number: 1e2", 4},
      {"a long text is cut", "this is not a strength at all\n", State::Failed, 0,
       "the receiver's answer is not a number: this is not a st...", 30},
      {"control bytes shown as ?",
       std::string("\x01"
                   "ab\0\xff",
                   5) +
           "\n",
       State::Failed, 0, "the receiver's answer is not a number: ?ab??", 6},
      {"an empty line", "\n", State::Failed, 0, "the receiver's answer is an empty line", 1},
      {"a blank line, CR LF", " \t\r\n", State::Failed, 0, "the receiver's answer is an empty line",
       4},
      {"65 bytes without a line end", kLong + "1", State::Failed, 0,
       "the receiver's answer is too long", 0},
      {"65 bytes before the line end", kLong + "1\n", State::Failed, 0,
       "the receiver's answer is too long", 0},
      {"64 bytes and a CR", kLong + "\r\n", State::Failed, 0, "the receiver's answer is too long",
       0},
  };
  return cases;
}

// The client writes this exact text, and the client test expects the server to receive it byte for
// byte.
TEST(StrengthReply, Request) {
  EXPECT_EQ(rigctl::StrengthRequest, "l STRENGTH\n");
}

// Describe is compared first for a readable message, then each field exactly. Pending must be 0
// once a result is given, while a NeedMore case may still hold bytes.
TEST(StrengthReply, AnswersFedWhole) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = FeedInPieces(c.bytes, {});
    EXPECT_EQ(Describe(outcome.result), Describe(StrengthResult{c.state, c.db, c.reason}));
    EXPECT_EQ(outcome.result.state, c.state);
    EXPECT_EQ(outcome.result.db, c.db);
    EXPECT_EQ(outcome.result.reason, c.reason);
    EXPECT_EQ(outcome.taken, c.taken);
    if (c.state != State::NeedMore) {
      EXPECT_EQ(outcome.pending, 0u);
    }
  }
}

// Cuts each case at every byte, then at each single position from 0 to the end, including empty
// first or last pieces. "-73\r\n" thus runs once with four cuts and six times with one cut, and
// every run must give the whole feed's result, Taken and Pending.
TEST(StrengthReply, PiecesGiveWhatTheWholeGives) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Outcome whole = FeedInPieces(c.bytes, {});
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < c.bytes.size(); ++i) everyByte.push_back(i);
    std::vector<std::vector<std::size_t>> cutSets = {everyByte};
    for (std::size_t i = 0; i <= c.bytes.size(); ++i) cutSets.push_back({i});
    for (const std::vector<std::size_t>& cuts : cutSets) {
      const Outcome pieces = FeedInPieces(c.bytes, cuts);
      EXPECT_TRUE(Same(pieces.result, whole.result))
          << Describe(pieces.result) << " with " << cuts.size() << " cuts";
      EXPECT_EQ(pieces.taken, whole.taken);
      EXPECT_EQ(pieces.pending, whole.pending);
    }
  }
}

// Once a result is given, later Feeds return it unchanged and take nothing: Taken stays and
// Pending stays 0. This holds even when the later bytes would end the line, as with a too long
// answer followed by "\n".
TEST(StrengthReply, ResultStaysOnceGiven) {
  struct Row {
    std::string first;
    std::string later;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"-73\n", "-10\n", "reading -73.000000"},
      {"RPRT -11\n", "5\n", "failed: the receiver answered RPRT -11"},
      {kLong + "1", "\n", "failed: the receiver's answer is too long"},
      {"\n", "5\n", "failed: the receiver's answer is an empty line"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first);
    StrengthReply reply;
    reply.Feed(row.first);
    const std::size_t taken = reply.Taken();
    EXPECT_EQ(Describe(reply.Feed(row.later)), row.expected);
    EXPECT_EQ(Describe(reply.Feed("")), row.expected);
    EXPECT_EQ(reply.Taken(), taken);
    EXPECT_EQ(reply.Pending(), 0u);
  }
}

// setlocale returns null when the locale is not installed, and the test then skips. The C locale
// is restored before the check, so a failing EXPECT cannot leave the comma locale in place for
// later tests.
TEST(StrengthReply, DecimalPointUnderACommaLocale) {
  // The window sets the locale from the environment; the answer keeps its point.
  const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (german == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  StrengthReply reply;
  const StrengthResult result = reply.Feed("-54.5\n");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(Describe(result), "reading -54.500000");
}

}  // namespace
