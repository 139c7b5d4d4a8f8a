// Arbitrary bytes appended to a local receive ring in chunks and drained at
// times the data chooses. Every log line is at most 79 bytes of 7-bit text
// without a NUL, the ring is empty after each drain, and the lines are what an
// independent model of the line cutting predicts.
//
// Layout: bytes 0-1 pick the ring position both indices start at (0..999), so
// that wrapping is reached with short inputs. Then, repeatedly, a 2-byte
// header: bit 0 of the first byte and the second byte give the chunk size
// (1..512), bit 1 of the first byte asks for a drain after the chunk; the
// chunk's bytes follow (fewer when the data ends). One last drain follows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/rx_ring.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "rx_ring_fuzz: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// The log lines for `pending`, the bytes a drain finds, written from the
// description of the log rather than from the ring's code: with the top bit of
// each byte cleared, pieces of at most 79 bytes; while more than a piece
// remains, each piece ends after its last line feed, if it has one; each line
// is cut at its first byte that became 0.
std::vector<std::string> ModelLines(const std::string& pending) {
  std::string text;
  for (const char ch : pending) text.push_back(static_cast<char>(ch & 0x7F));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t length = std::min(text.size() - start, TRxRing::LineCapacity);
    if (text.size() - start > TRxRing::LineCapacity) {
      const std::size_t feed = text.rfind('\n', start + TRxRing::LineCapacity - 1);
      if (feed != std::string::npos && feed >= start) length = feed + 1 - start;
    }
    const std::string piece = text.substr(start, length);
    lines.push_back(piece.substr(0, piece.find('\0')));
    start += length;
  }
  return lines;
}

// What the ring still holds after `appended` bytes since the last drain: the
// ring keeps 1000 positions and Pin == Pout means empty, so 1000 or more bytes
// wrap around and only the last (count mod 1000) of them are pending.
std::string Pending(const std::string& appended) {
  const std::size_t kept = appended.size() % static_cast<std::size_t>(TRxRing::Size);
  return appended.substr(appended.size() - kept);
}

void DrainAndCheck(TRxRing& ring, std::string& appended) {
  const int32_t pinBefore = ring.Pin.load();
  std::vector<std::string> lines{"earlier line"};  // a drain only adds
  const bool any = ring.Drain(lines);
  Check(!lines.empty() && lines.front() == "earlier line", "drain touched earlier lines");
  lines.erase(lines.begin());

  Check(ring.Pin.load() == pinBefore, "drain moved Pin");
  Check(ring.Pin.load() == ring.Pout.load(), "Pin != Pout after a drain");
  Check(ring.Pin.load() >= 0 && ring.Pin.load() < TRxRing::Size, "Pin outside the ring");

  for (const std::string& line : lines) {
    Check(line.size() <= TRxRing::LineCapacity, "line longer than 79 bytes");
    for (const char ch : line) {
      const auto c = static_cast<unsigned char>(ch);
      Check((c & 0x80) == 0, "top bit set in a line");
      Check(c != 0, "NUL in a line");
    }
  }

  const std::string pending = Pending(appended);
  Check(any == !pending.empty(), "drain result disagrees with what was pending");
  Check(any || lines.empty(), "an empty drain added lines");
  Check(lines == ModelLines(pending), "lines differ from the model");
  appended.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  auto ring = std::make_unique<TRxRing>();
  const auto start = static_cast<int32_t>(((data[0] << 8) | data[1]) % TRxRing::Size);
  ring->Pin.store(start);
  ring->Pout.store(start);

  std::string appended;  // bytes appended since the last drain
  std::size_t i = 2;
  while (i + 2 <= size) {
    const std::uint8_t flags = data[i];
    const std::size_t wanted = 1 + ((static_cast<std::size_t>(flags & 1) << 8) | data[i + 1]);
    i += 2;
    const std::size_t count = std::min(wanted, size - i);
    if (count > 0) {
      ring->Append(data + i, static_cast<int32_t>(count));
      appended.append(reinterpret_cast<const char*>(data) + i, count);
      i += count;
    }
    if ((flags & 2) != 0) DrainAndCheck(*ring, appended);
  }
  DrainAndCheck(*ring, appended);
  return 0;
}
