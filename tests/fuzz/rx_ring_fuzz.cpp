// Arbitrary bytes appended to a local receive ring in chunks and drained at
// times the data chooses. Each drain's text is 7-bit text without a NUL whose
// lines hold at most 79 characters, the ring is empty after each drain, and
// the text is what an independent model of the log line predicts.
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

#include "link/rx_ring.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "rx_ring_fuzz: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// The text for `pending`, the bytes a drain finds, written from the
// description of the log rather than from the ring's code: the top bit of
// each byte cleared, the text cut at the first byte that became 0, then every
// run of more than 79 characters other than CR and LF broken by a LF after
// each 79.
std::string ModelText(const std::string& pending) {
  std::string masked;
  for (const char ch : pending) masked.push_back(static_cast<char>(ch & 0x7F));
  masked.resize(std::min(masked.size(), masked.find('\0')));
  std::string text;
  std::size_t run = 0;
  for (const char ch : masked) {
    if (ch == '\n') run = 0;
    if (ch != '\n' && ch != '\r' && run++ == TRxRing::LineCapacity) {
      text.push_back('\n');
      run = 1;
    }
    text.push_back(ch);
  }
  return text;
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
  std::string text = "earlier";  // a drain only adds
  const bool any = ring.Drain(text);
  Check(text.rfind("earlier", 0) == 0, "drain touched what the text held");
  text.erase(0, 7);

  Check(ring.Pin.load() == pinBefore, "drain moved Pin");
  Check(ring.Pin.load() == ring.Pout.load(), "Pin != Pout after a drain");
  Check(ring.Pin.load() >= 0 && ring.Pin.load() < TRxRing::Size, "Pin outside the ring");

  std::size_t columns = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    Check((c & 0x80) == 0, "top bit set in the text");
    Check(c != 0, "NUL in the text");
    if (c == '\n') columns = 0;
    if (c != '\n' && c != '\r') Check(++columns <= TRxRing::LineCapacity, "a line over 79");
  }

  const std::string pending = Pending(appended);
  Check(any == !pending.empty(), "drain result disagrees with what was pending");
  Check(any || text.empty(), "an empty drain added text");
  Check(text == ModelText(pending), "text differs from the model");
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
