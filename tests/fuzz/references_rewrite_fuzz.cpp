// Any bytes as params.cfg and any two floats as the references to save: the
// rewrite either refuses, and then only for a reason it has (a value that is
// not finite, a CR alone inside a line, a reading that stops at an over-long
// line), or the reader finds the two values in the new text, every other
// setting as in the old, and every other byte where it was.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "config/config_reader.h"
#include "config/config_writer.h"
#include "config/number_text.h"

namespace {

constexpr std::string_view kKeys[] = {"[aziref]=", "[eleref]="};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "references_rewrite_fuzz: %s\n", what);
  std::abort();
}

bool SameFloat(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct Reading {
  TOperatingParameters params;
  TToolSettings settings;
  TConfigTrace trace;
};

Reading Read(const std::string& text) {
  Reading r;
  std::istringstream in(text, std::ios::in | std::ios::binary);
  ReadConfig(in, r.params, &r.settings, &r.trace);
  return r;
}

const TConfigLine* Winner(const TConfigTrace& trace, std::string_view key) {
  const TConfigLine* found = nullptr;
  for (const TConfigLine& line : trace.lines) {
    if (line.key == key) found = &line;
  }
  return found;
}

bool HasLoneCr(const std::string& text, const TConfigTrace& trace) {
  for (const TConfigLine& line : trace.lines) {
    for (std::size_t i = line.offset; i + 1 < line.offset + line.length; ++i) {
      if (text[i] == '\r' && text[i + 1] != '\r') return true;
    }
  }
  return false;
}

// The text without the lines the references come from: their bytes up to the
// line end, of an over-long line up to its LF or the end of the text.
std::string WithoutReferenceLines(const std::string& text, const TConfigTrace& trace) {
  std::string out = text;
  // From the back, so that the offsets before stay valid.
  const TConfigLine* a = Winner(trace, kKeys[0]);
  const TConfigLine* b = Winner(trace, kKeys[1]);
  if (a != nullptr && b != nullptr && a->offset < b->offset) std::swap(a, b);
  for (const TConfigLine* line : {a, b}) {
    if (line == nullptr) continue;
    std::size_t end = line->offset + line->length;
    if (line->end == ConfigLineEnd::TooLong) {
      while (end < text.size() && text[end] != '\n' && text[end] != 0x1A) ++end;
    }
    out.erase(line->offset, end - line->offset);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  float values[2];
  std::memcpy(values, data, sizeof values);
  const std::string old(reinterpret_cast<const char*>(data) + 8, size - 8);

  const TReferencesRewrite rewrite = RewriteReferences(old, values[0], values[1]);
  const Reading before = Read(old);
  const bool finite = std::isfinite(values[0]) && std::isfinite(values[1]);
  if (!rewrite.ok) {
    if (rewrite.reason.empty() || !rewrite.text.empty()) Fail("a refusal without a reason");
    if (!finite || HasLoneCr(old, before.trace)) return 0;
    if (before.trace.end == ConfigTextEnd::TooLongLine) return 0;
    Fail("refused a file it can write");
  }
  if (!finite) Fail("took a value that is not finite");
  if (HasLoneCr(old, before.trace)) Fail("took a file with a CR alone inside a line");
  if (!rewrite.reason.empty()) Fail("a reason with the new text");
  const std::string& now = rewrite.text;
  const Reading after = Read(now);

  // The values, and every other setting as before.
  if (!SameFloat(after.params.AziReference, values[0])) Fail("the azimuth reference reads back");
  if (!SameFloat(after.params.EleReference, values[1])) Fail("the elevation reference reads back");
  if (!SameFloat(after.params.Azimuth, before.params.Azimuth) ||
      !SameFloat(after.params.Elevation, before.params.Elevation) ||
      !SameFloat(after.params.MaxRange, before.params.MaxRange) ||
      std::memcmp(after.params.ComPort, before.params.ComPort, sizeof after.params.ComPort) != 0 ||
      !(after.settings == before.settings)) {
    Fail("another setting changed");
  }
  if (after.trace.end != before.trace.end) Fail("the reading ends another way");

  // Each reference line: the key, the shortest text, then nothing or a blank.
  for (int i = 0; i < 2; ++i) {
    const TConfigLine* line = Winner(after.trace, kKeys[i]);
    if (line == nullptr) Fail("no line sets a reference");
    const std::string_view content = std::string_view(now).substr(line->offset, line->length);
    const std::string expected = std::string(kKeys[i]) + ReferenceText(values[i]).value_or("?");
    if (content.substr(0, expected.size()) != expected) Fail("a reference line's start");
    if (content.size() > expected.size() && !IsBlank(content[expected.size()])) {
      Fail("the number runs on into what follows it");
    }
    const std::optional<float> back = ScanFloat(content.substr(kKeys[i].size()));
    if (!back || !SameFloat(*back, values[i])) Fail("the number text reads back");
  }

  // Everything else: the same bytes, but for the line ends of added lines
  // (at most a line end for a last line and one per added line) in one place.
  const std::string a = WithoutReferenceLines(old, before.trace);
  const std::string b = WithoutReferenceLines(now, after.trace);
  if (b.size() < a.size() || b.size() - a.size() > 6) Fail("bytes lost or added");
  std::size_t prefix = 0;
  while (prefix < a.size() && a[prefix] == b[prefix]) ++prefix;
  const std::size_t added = b.size() - a.size();
  if (a.compare(prefix, std::string::npos, b, prefix + added, std::string::npos) != 0) {
    Fail("other bytes changed");
  }
  for (std::size_t i = prefix; i < prefix + added; ++i) {
    if (b[i] != '\r' && b[i] != '\n') Fail("more than line ends added");
  }
  return 0;
}
