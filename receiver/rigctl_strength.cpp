/*
 * Turns the bytes a server sends back for the strength query into one result. StrengthReply::Feed
 * gathers bytes up to the first LF into line_. Judge then trims that line and tries a decimal
 * reading first, then an "RPRT" line with a negative status, and otherwise reports the start of
 * the line. Finish stores the outcome in result_, which every later Feed returns unchanged.
 */
#include "receiver/rigctl_strength.h"

#include <charconv>
#include <optional>
#include <system_error>
#include <utility>

#include "receiver/decimal_text.h"

namespace rigctl {

namespace {

// How much of an answer that is not a number the reason shows.
constexpr std::size_t kShownLength = 16;

bool IsBlank(char c) {
  // CR counts as blank so that the CR of a CR LF ending is trimmed off along with spaces and tabs.
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// "RPRT -n": the status, or nullopt when the line is not one with a negative
// status that fits an int.
std::optional<int> NegativeStatus(std::string_view line) {
  constexpr std::string_view kPrefix = "RPRT";
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = line.substr(kPrefix.size());
  // The status must be set off by a blank, so "RPRT-11" is not taken as a status line.
  if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) return std::nullopt;
  rest = Trimmed(rest);
  int status = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
  // "RPRT -11" gives -11. "RPRT 0" or "RPRT 5" give nullopt and so fall through to the
  // not-a-number reason in Judge.
  if (error != std::errc() || end != rest.data() + rest.size() || status >= 0) return std::nullopt;
  return status;
}

// The start of the answer, for the log: printable ASCII, others as '?'.
std::string Shown(std::string_view line) {
  std::string shown;
  for (const char c : line.substr(0, kShownLength)) {
    shown += (c >= ' ' && c <= '~') ? c : '?';
  }
  // A 20-byte line shows as its first 16 bytes, each unprintable byte as '?', followed by "...".
  if (line.size() > kShownLength) shown += "...";
  return shown;
}

StrengthResult Failure(std::string reason) {
  StrengthResult result;
  result.state = StrengthResult::State::Failed;
  result.reason = std::move(reason);
  return result;
}

StrengthResult Judge(std::string_view whole) {
  const std::string_view line = Trimmed(whole);
  if (line.empty()) return Failure("the receiver's answer is an empty line");
  // A number is tried first; only a line that ParseDecimal rejects is tried as a status.
  if (const std::optional<double> db = receiver::ParseDecimal(line)) {
    StrengthResult result;
    result.state = StrengthResult::State::Reading;
    result.db = *db;
    return result;
  }
  if (const std::optional<int> status = NegativeStatus(line)) {
    return Failure("the receiver answered RPRT " + std::to_string(*status));
  }
  return Failure("the receiver's answer is not a number: " + Shown(line));
}

}  // namespace

StrengthResult StrengthReply::Feed(std::string_view bytes) {
  if (result_.state != StrengthResult::State::NeedMore) return result_;
  const std::size_t end = bytes.find('\n');
  const std::string_view part = bytes.substr(0, end);
  // The check comes before appending, so line_ never exceeds MaxReplyLength; it fails even when
  // this chunk holds the LF.
  if (line_.size() + part.size() > MaxReplyLength) {
    line_.clear();
    return Finish(Failure("the receiver's answer is too long"));
  }
  line_ += part;
  seen_ += part.size();
  // No LF yet, so result_ is still NeedMore.
  if (end == std::string_view::npos) return result_;
  // Feeding "-12." and then "5\r\nX" gives seen_ 4 and then 6, so taken_ is 7: the bytes up to and
  // including the LF.
  taken_ = seen_ + 1;
  // Bytes after the LF are neither held nor judged; Taken tells the caller where they begin.
  const StrengthResult judged = Judge(line_);
  line_.clear();
  return Finish(judged);
}

StrengthResult StrengthReply::Finish(StrengthResult result) {
  result_ = std::move(result);
  return result_;
}

}  // namespace rigctl
