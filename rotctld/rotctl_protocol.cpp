/*
 * Runs the rotator protocol for one connection. Session::Feed cuts the byte stream into lines at
 * CR or LF. HandleLine splits each line into words, takes an optional extended-protocol prefix off
 * the command word, looks it up in kCommands and calls the Mount for the matching Action. A Reply
 * collects the answer's records in default or extended form, and Finish adds the status line; each
 * reply is appended to the caller's string. Quit or an overlong line sets closed_, after which
 * Feed does nothing.
 */
#include "rotctld/rotctl_protocol.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/number_text.h"

namespace rotctl {

namespace {

enum class Action { SetPosition, GetPosition, Park, GetInfo, DumpState, Quit, Unavailable };

struct Command {
  char shortName;  // '\0': long form only
  std::string_view longName;
  Action action;
};

// Hamlib's other rotator commands, its conversions included, answer "not
// available" rather than "not implemented": a client then knows it speaks the
// right protocol to a mount that cannot do them.
constexpr Command kCommands[] = {
    {'P', "set_pos", Action::SetPosition},
    {'p', "get_pos", Action::GetPosition},
    {'_', "get_info", Action::GetInfo},
    {'\0', "dump_state", Action::DumpState},
    {'q', "", Action::Quit},
    {'Q', "", Action::Quit},
    {'S', "stop", Action::Unavailable},
    {'K', "park", Action::Park},
    {'R', "reset", Action::Unavailable},
    {'M', "move", Action::Unavailable},
    {'s', "get_status", Action::Unavailable},
    {'V', "set_level", Action::Unavailable},
    {'v', "get_level", Action::Unavailable},
    {'U', "set_func", Action::Unavailable},
    {'u', "get_func", Action::Unavailable},
    {'X', "set_parm", Action::Unavailable},
    {'x', "get_parm", Action::Unavailable},
    {'C', "set_conf", Action::Unavailable},
    {'\0', "get_conf", Action::Unavailable},
    {'w', "send_cmd", Action::Unavailable},
    {'1', "dump_caps", Action::Unavailable},
    {'L', "lonlat2loc", Action::Unavailable},
    {'l', "loc2lonlat", Action::Unavailable},
    {'D', "dms2dec", Action::Unavailable},
    {'d', "dec2dms", Action::Unavailable},
    {'E', "dmmm2dec", Action::Unavailable},
    {'e', "dec2dmmm", Action::Unavailable},
    {'B', "qrb", Action::Unavailable},
    {'A', "a_sp2a_lp", Action::Unavailable},
    {'a', "d_sp2d_lp", Action::Unavailable},
    {'\0', "pause", Action::Unavailable},
};

// What this server is to its clients: Hamlib's network rotator.
constexpr std::string_view kModel = "2";

const Command* FindCommand(std::string_view name) {
  // A word starting with a backslash is looked up by long name, a single character by short name;
  // anything else, such as "pp" or a lone backslash, finds nothing and is answered NotImplemented.
  if (name.size() > 1 && name.front() == '\\') {
    name.remove_prefix(1);
    for (const Command& command : kCommands) {
      if (!command.longName.empty() && command.longName == name) return &command;
    }
  } else if (name.size() == 1) {
    for (const Command& command : kCommands) {
      if (command.shortName != '\0' && command.shortName == name.front()) return &command;
    }
  }
  return nullptr;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Runs of spaces and tabs separate words and are not kept, so "P  10\t20" gives three words and a
// blank line gives none.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// ScanDouble reads the longest number at the start and ignores the rest, so
// "30abc" would pass as 30; this tells whether the number form fills the word.
bool IsWholeNumber(std::string_view word) {
  std::size_t i = 0;
  const std::size_t n = word.size();
  if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (IsDigit(word[i])) {
      ++digits;
    } else if ((word[i] == '.' || word[i] == ',') && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A word with no digit before any exponent, such as "." or "-", fails here.
  if (digits == 0) return false;
  if (i == n) return true;
  // Only an exponent may follow the digits, so "1.2.3" and "30abc" stop here.
  if (word[i] != 'e' && word[i] != 'E') return false;
  ++i;
  if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
  // "1e" and "1e+" have no exponent digits.
  if (i == n) return false;
  return std::all_of(word.begin() + static_cast<std::ptrdiff_t>(i), word.end(), IsDigit);
}

// Half a unit in the last place above FLT_MAX: from here on rounding to single
// precision gives infinity.
constexpr double kSingleOverflowThreshold = static_cast<double>(FLT_MAX) + 0x1p103;

std::optional<float> ParseAngle(std::string_view word) {
  if (!IsWholeNumber(word)) return std::nullopt;
  ScanOptions options;
  options.altDecimalPoint = ',';  // Gpredict formats with the user's locale
  const std::optional<double> value = ScanDouble(word, options);
  // An infinite result is refused here; words like "inf" or "nan" never reach ScanDouble, because
  // IsWholeNumber needs a digit.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  const double magnitude = std::fabs(*value);
  // A magnitude between FLT_MAX and the threshold is clamped to ±FLT_MAX below; one at the
  // threshold or above is refused, so the Mount only gets angles that are finite in float.
  if (magnitude >= kSingleOverflowThreshold) return std::nullopt;
  // Casting a double above FLT_MAX is undefined even when it would round down.
  if (magnitude > static_cast<double>(FLT_MAX)) return *value < 0 ? -FLT_MAX : FLT_MAX;
  return static_cast<float>(*value);
}

std::string Fixed(float value) {
  return FormatFixed(static_cast<double>(value), 6, 0);
}

// One reply. The default protocol gives a query's values alone, one a line,
// and "RPRT n" for anything else. The extended one echoes the command first and
// always ends in "RPRT n"; its records end in the separator the client chose,
// so that with ';' the whole reply is one line.
class Reply {
 public:
  Reply(char separator, const Command& command, std::span<const std::string_view> args)
      : separator_(separator) {
    // Only the extended form starts with an echo of the command: with ';', "P 10 20" begins
    // "set_pos: 10 20;". The default form starts empty.
    if (!Extended()) return;
    text_ = command.longName;
    text_ += ':';
    for (const std::string_view arg : args) {
      text_ += ' ';
      text_ += arg;
    }
    text_ += separator_;
  }

  void Record(std::string_view plain, std::string_view labelled) {
    text_ += Extended() ? labelled : plain;
    // In the default protocol each record ends in LF.
    text_ += Extended() ? separator_ : '\n';
    hasValues_ = true;
  }

  std::string Finish(int status) && {
    // The default protocol leaves the status line off only when the status is Ok and values were
    // recorded. A successful get_pos is its two value lines alone, while a successful P is
    // answered "RPRT 0".
    if (Extended() || status != Ok || !hasValues_) text_ += Status(status);
    return std::move(text_);
  }

  // The status line always ends in LF, so even a ';'-separated extended reply ends its line.
  static std::string Status(int status) { return "RPRT " + std::to_string(status) + '\n'; }

 private:
  bool Extended() const { return separator_ != '\0'; }

  char separator_;  // '\0': the default protocol
  std::string text_;
  bool hasValues_ = false;
};

char ExtendedSeparator(char prefix) {
  // '+' gives one record per line; ';', '|' and ',' are used as the separator as given; '\0' means
  // there is no prefix.
  switch (prefix) {
    case '+':
      return '\n';
    case ';':
    case '|':
    case ',':
      return prefix;
    default:
      return '\0';
  }
}

}  // namespace

Session::Session(Mount& mount, std::string info) : mount_(mount), info_(std::move(info)) {
  // A line end inside would look like a second reply to the client.
  std::replace_if(
      info_.begin(), info_.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
}

Session::Next Session::Feed(std::string_view bytes, std::string& replies) {
  if (closed_) return Next::Close;
  while (true) {
    // CR and LF each end a line, so CR LF yields an extra empty line, which HandleLine ignores.
    const std::size_t end = bytes.find_first_of("\r\n");
    const std::string_view piece = bytes.substr(0, end);
    // The limit is written as a subtraction so the sum cannot overflow; line_ never exceeds
    // MaxLineLength, so the subtraction cannot wrap. A 1024-byte line is accepted, while 1025
    // bytes close the session.
    if (piece.size() > MaxLineLength - line_.size()) return Close();
    if (end == std::string_view::npos) {
      line_ += piece;
      return Next::Continue;
    }
    bytes.remove_prefix(end + 1);
    Next next;
    // A line that arrived whole in this call is handled straight from `bytes`, without being
    // copied into line_.
    if (line_.empty()) {
      next = HandleLine(piece, replies);
    } else {
      line_ += piece;
      next = HandleLine(line_, replies);
      line_.clear();
    }
    // After q, the rest of `bytes` is left unhandled.
    if (next == Next::Close) return Next::Close;
  }
}

Session::Next Session::Close() {
  closed_ = true;
  line_.clear();
  // Asks to give back the held line's memory, since a closed session never fills it again.
  line_.shrink_to_fit();
  return Next::Close;
}

Session::Next Session::HandleLine(std::string_view line, std::string& replies) {
  const std::vector<std::string_view> words = SplitWords(line);
  if (words.empty()) return Next::Continue;
  std::string_view name = words.front();
  const std::span<const std::string_view> args(words.begin() + 1, words.end());
  char separator = '\0';
  // A prefix counts only when a command follows it: a lone "+" is looked up as a short name and
  // finds nothing.
  if (name.size() > 1 && ExtendedSeparator(name.front()) != '\0') {
    separator = ExtendedSeparator(name.front());
    name.remove_prefix(1);
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) {
    // An unknown command gets a bare status, with no echo even in the extended protocol.
    replies += Reply::Status(NotImplemented);
    return Next::Continue;
  }
  // Quit closes at once, with no reply.
  if (command->action == Action::Quit) return Close();

  Reply reply(separator, *command, args);
  // Each case that does not set the status leaves InvalidArgument, so "P 10" or "p 5" is answered
  // "RPRT -1".
  int status = InvalidArgument;
  switch (command->action) {
    case Action::SetPosition:
      if (args.size() == 2) {
        const std::optional<float> azimuth = ParseAngle(args[0]);
        const std::optional<float> elevation = ParseAngle(args[1]);
        // Both angles must parse before the Mount is called; any status the Mount returns is
        // passed on as it is.
        if (azimuth && elevation) status = mount_.SetPosition({*azimuth, *elevation});
      }
      break;
    case Action::GetPosition:
      if (args.empty()) {
        Position position;
        status = mount_.GetPosition(position);
        // On failure nothing is recorded, so the reply is the status line alone.
        if (status == Ok) {
          const std::string azimuth = Fixed(position.azimuth);
          const std::string elevation = Fixed(position.elevation);
          reply.Record(azimuth, "Azimuth: " + azimuth);
          reply.Record(elevation, "Elevation: " + elevation);
        }
      }
      break;
    case Action::Park:
      if (args.empty()) status = mount_.Park();
      break;
    case Action::GetInfo:
      if (args.empty()) {
        // The constructor turned line ends in info_ into spaces, so it stays one record.
        reply.Record(info_, "Info: " + info_);
        status = Ok;
      }
      break;
    case Action::DumpState:
      if (args.empty()) {
        const std::string minAz = Fixed(MinAzimuth);
        const std::string maxAz = Fixed(MaxAzimuth);
        const std::string minEl = Fixed(MinElevation);
        const std::string maxEl = Fixed(MaxElevation);
        // In the default protocol these nine records go out as nine lines with no status line,
        // since the status is Ok and values were recorded.
        reply.Record("1", "rotctld Protocol Ver: 1");
        reply.Record(kModel, "Rotor Model: " + std::string(kModel));
        reply.Record("min_az=" + minAz, "Minimum Azimuth: " + minAz);
        reply.Record("max_az=" + maxAz, "Maximum Azimuth: " + maxAz);
        reply.Record("min_el=" + minEl, "Minimum Elevation: " + minEl);
        reply.Record("max_el=" + maxEl, "Maximum Elevation: " + maxEl);
        reply.Record("south_zero=0", "South Zero: 0");
        reply.Record("rot_type=AzEl", "rot_type=AzEl");
        reply.Record("done", "done");
        status = Ok;
      }
      break;
    case Action::Unavailable:
      status = NotAvailable;
      break;
    // Quit has already returned above, so this case does nothing.
    case Action::Quit:
      break;
  }
  // Finish takes the Reply as an rvalue, so its text is moved into `replies`.
  replies += std::move(reply).Finish(status);
  return Next::Continue;
}

}  // namespace rotctl
