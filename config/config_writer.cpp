#include "config/config_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <istream>
#include <new>
#include <streambuf>
#include <system_error>
#include <utility>
#include <vector>

#include "config/config_reader.h"
#include "config/file_replace.h"

namespace {

constexpr std::string_view kAziKey = "[aziref]=";
constexpr std::string_view kEleKey = "[eleref]=";
constexpr std::size_t kMaxLineChars = 119;  // what the reader takes of a line
constexpr char kCtrlZ = 0x1A;

constexpr std::string_view kCrAlone = "its lines end in CR alone, so it reads as one line";
constexpr std::string_view kStopsAtLongLine =
    "it is read only up to a line of more than 119 characters, and the references cannot be "
    "placed there";
constexpr std::string_view kReadsBackOtherwise = "the changed text would not read back as written";

// The reader's white space.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool SameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The bytes as a stream, without a copy.
class ViewBuf : public std::streambuf {
 public:
  explicit ViewBuf(std::string_view text) {
    // The get area is only read from.
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

struct Reading {
  TOperatingParameters params;
  TToolSettings settings;
  TConfigTrace trace;
};

Reading Read(std::string_view text) {
  Reading reading;
  ViewBuf buffer(text);
  std::istream in(&buffer);
  ReadConfig(in, reading.params, &reading.settings, &reading.trace);
  return reading;
}

// The line the reader took `key`'s value from last, or nullptr.
const TConfigLine* Winner(const TConfigTrace& trace, std::string_view key) {
  const auto found = std::find_if(trace.lines.rbegin(), trace.lines.rend(),
                                  [key](const TConfigLine& line) { return line.key == key; });
  return found == trace.lines.rend() ? nullptr : &*found;
}

// A CR inside a line with anything but CRs after it: an editor shows a line
// break there that the reader does not see, so a line placed in such a file
// would not stand where the operator sees it.
bool HasLoneCr(std::string_view text, const TConfigTrace& trace) {
  for (const TConfigLine& line : trace.lines) {
    const std::string_view content = text.substr(line.offset, line.length);
    for (std::size_t i = 0; i + 1 < content.size(); ++i) {
      if (content[i] == '\r' && content[i + 1] != '\r') return true;
    }
  }
  return false;
}

// The bytes of the lines other than the two the references come from, in the
// order read. Lines handled twice and the empty line at the very end differ
// with a final line end alone, so they do not count.
std::vector<std::string_view> OtherLines(std::string_view text, const TConfigTrace& trace) {
  const TConfigLine* azi = Winner(trace, kAziKey);
  const TConfigLine* ele = Winner(trace, kEleKey);
  const auto isReference = [&](const TConfigLine& line) {
    return (azi != nullptr && azi->offset == line.offset) ||
           (ele != nullptr && ele->offset == line.offset);
  };
  std::vector<std::string_view> lines;
  for (const TConfigLine& line : trace.lines) {
    if (line.again || isReference(line)) continue;
    if (line.end == ConfigLineEnd::EndOfText && line.length == 0) continue;
    lines.push_back(text.substr(line.offset, line.length));
  }
  return lines;
}

bool SameOtherSettings(const Reading& a, const Reading& b) {
  return SameBits(a.params.Azimuth, b.params.Azimuth) &&
         SameBits(a.params.Elevation, b.params.Elevation) &&
         SameBits(a.params.MaxRange, b.params.MaxRange) &&
         std::memcmp(a.params.ComPort, b.params.ComPort, sizeof a.params.ComPort) == 0 &&
         a.settings == b.settings;
}

// The line end for lines placed at `at`: that of the nearest line before it
// that has one, else the first in the bytes, else LF.
std::string_view LineEndFor(std::string_view text, const TConfigTrace& trace, std::size_t at) {
  std::string_view found;
  for (const TConfigLine& line : trace.lines) {
    if (line.again || line.offset >= at) continue;
    if (line.end == ConfigLineEnd::Lf) found = "\n";
    if (line.end == ConfigLineEnd::CrLf) found = "\r\n";
  }
  if (!found.empty()) return found;
  const std::size_t lf = text.find('\n');
  if (lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r') return "\r\n";
  return "\n";
}

// Bytes [begin, end) of the old text give way to `text`.
struct Edit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
};

// The winning line keeps its key; the value's first word (the number and
// anything stuck to it) becomes the new number. What follows from the next
// blank on cannot join a number, so it stays, unless that would make a line
// read whole too long to read. A line already too long keeps it: the reading
// then still stops there.
Edit NewValue(std::string_view text, const TConfigLine& line, std::string_view key,
              const std::string& value) {
  const std::size_t valueBegin = line.offset + key.size();
  const std::size_t contentEnd = line.offset + line.length;
  std::size_t wordEnd = valueBegin;
  while (wordEnd < contentEnd && IsBlank(text[wordEnd])) ++wordEnd;
  // Of a too-long line the word may run on past what the reader took.
  while (wordEnd < text.size() && !IsBlank(text[wordEnd]) && text[wordEnd] != kCtrlZ) ++wordEnd;
  std::size_t end = wordEnd;
  if (line.end != ConfigLineEnd::TooLong &&
      key.size() + value.size() + (contentEnd - wordEnd) > kMaxLineChars) {
    end = contentEnd;
  }
  return Edit{valueBegin, end, value};
}

// The last line when it has no line end. The reading loop handles such a
// line twice, which adds a [geo]= target twice; with a line end it would be
// handled once.
const TConfigLine* UnendedLastLine(const TConfigTrace& trace) {
  for (auto line = trace.lines.rbegin(); line != trace.lines.rend(); ++line) {
    if (line->again) continue;
    return line->end == ConfigLineEnd::EndOfText && line->length > 0 ? &*line : nullptr;
  }
  return nullptr;
}

// The lines for the keys no line sets, placed at `at`.
Edit NewLines(std::string_view text, const TConfigTrace& trace, std::size_t at,
              const std::vector<std::pair<std::string_view, const std::string*>>& missing) {
  const std::string_view lineEnd = LineEndFor(text, trace, at);
  std::string lines;
  // A last line without a line end gets one first; one ending in a CR gets
  // CR LF, so that the CR stays in that line.
  if (at > 0 && text[at - 1] != '\n') lines = text[at - 1] == '\r' ? "\r\n" : lineEnd;
  for (const auto& [key, value] : missing) lines.append(key).append(*value).append(lineEnd);
  return Edit{at, at, std::move(lines)};
}

std::string Apply(std::string_view text, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string result;
  result.reserve(text.size() + 64);
  std::size_t copied = 0;
  for (const Edit& edit : edits) {
    result.append(text.substr(copied, edit.begin - copied)).append(edit.text);
    copied = edit.end;
  }
  result.append(text.substr(copied));
  return result;
}

TReferencesRewrite Refused(std::string_view reason) {
  return TReferencesRewrite{.ok = false, .text = {}, .reason = std::string(reason)};
}

}  // namespace

std::optional<std::string> ReferenceText(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return std::nullopt;
  return std::string(buffer, end);
}

TReferencesRewrite RewriteReferences(std::string_view text, float aziReference,
                                     float eleReference) {
  const std::optional<std::string> aziText = ReferenceText(aziReference);
  if (!aziText) return Refused("the azimuth reference is not a finite number");
  const std::optional<std::string> eleText = ReferenceText(eleReference);
  if (!eleText) return Refused("the elevation reference is not a finite number");

  const Reading old = Read(text);
  if (HasLoneCr(text, old.trace)) return Refused(kCrAlone);

  std::vector<Edit> edits;
  std::vector<std::pair<std::string_view, const std::string*>> missing;
  for (const auto& [key, value] : {std::pair{kAziKey, &*aziText}, std::pair{kEleKey, &*eleText}}) {
    if (const TConfigLine* winner = Winner(old.trace, key)) {
      edits.push_back(NewValue(text, *winner, key, *value));
    } else {
      missing.emplace_back(key, value);
    }
  }

  // Lines for keys no line sets go where the reader's text ends; should that
  // change how the last line reads, before the last line instead.
  std::vector<std::size_t> places{old.trace.textEnd};
  if (const TConfigLine* last = UnendedLastLine(old.trace); last != nullptr && !missing.empty()) {
    places.push_back(last->offset);
  }
  for (const std::size_t at : places) {
    std::vector<Edit> all = edits;
    if (!missing.empty()) all.push_back(NewLines(text, old.trace, at, missing));
    std::string result = Apply(text, std::move(all));
    const Reading now = Read(result);
    if (SameBits(now.params.AziReference, aziReference) &&
        SameBits(now.params.EleReference, eleReference) && SameOtherSettings(old, now) &&
        now.trace.end == old.trace.end &&
        OtherLines(result, now.trace) == OtherLines(text, old.trace)) {
      return TReferencesRewrite{.ok = true, .text = std::move(result), .reason = {}};
    }
  }
  return Refused(old.trace.end == ConfigTextEnd::TooLongLine ? kStopsAtLongLine
                                                             : kReadsBackOtherwise);
}

TSaveResult SaveReferences(const std::string& path, float aziReference, float eleReference) {
  try {
    std::string reason = ReplaceFileContents(
        path, [&](const std::string* current, std::string& replacement, std::string& why) {
          TReferencesRewrite rewrite = RewriteReferences(
              current != nullptr ? std::string_view(*current) : std::string_view(), aziReference,
              eleReference);
          if (!rewrite.ok) {
            why = std::move(rewrite.reason);
            return false;
          }
          replacement = std::move(rewrite.text);
          return true;
        });
    return TSaveResult{.saved = reason.empty(), .reason = std::move(reason)};
  } catch (const std::bad_alloc&) {
    return TSaveResult{.saved = false, .reason = "out of memory"};
  }
}
