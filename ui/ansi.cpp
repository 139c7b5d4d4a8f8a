/*
 * Converts between Windows-1252 bytes and QString one character at a time. Bytes 0x80-0x9F go
 * through the kHighControls table, and every other byte maps to the code point of the same value.
 * ToAnsi reverses this with the same table, and LogText builds on Decode to make control bytes
 * visible.
 */
#include "ui/ansi.h"

#include <array>

namespace {

// 0x80-0x9F of Windows-1252; the five unassigned bytes map to the C1 control
// of the same value, as Windows itself maps them.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QChar Decode(unsigned char byte) {
  // The index is byte - 0x80, so 0x80 gives 0 and 0x9F gives 31, within the 32 entries.
  if (byte >= 0x80 && byte < 0xA0) return QChar(kHighControls[byte - 0x80]);
  return QChar(static_cast<char16_t>(byte));
}

}  // namespace

QString FromAnsi(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (unsigned char byte : bytes) text.append(Decode(byte));
  return text;
}

std::string ToAnsi(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (QChar c : text) {
    const char16_t u = c.unicode();
    // These ranges have the same values in both encodings and pass through as their own byte.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      bytes.push_back(static_cast<char>(u));
      continue;
    }
    char out = '?';
    // A linear search of the 32 entries; a match gives back its byte, 0x80 plus the index.
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
      if (kHighControls[i] == u) out = static_cast<char>(0x80 + i);
    }
    bytes.push_back(out);
  }
  return bytes;
}

QString LogText(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\r') {
      // A CR is dropped unless an LF follows; then the pair becomes one LF and the LF is skipped.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        text.append(QChar('\n'));
        ++i;
      }
    } else if (byte == '\n' || byte == '\t') {
      text.append(QChar(byte));
    } else if (byte < 0x20) {
      // Control bytes map onto the U+2400 block by offset, e.g. 0x1B shows as U+241B; DEL's symbol
      // lies outside that run.
      text.append(QChar(static_cast<char16_t>(0x2400 + byte)));
    } else if (byte == 0x7F) {
      text.append(QChar(static_cast<char16_t>(0x2421)));
    } else {
      text.append(Decode(byte));
    }
  }
  return text;
}
