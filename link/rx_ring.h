#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// The receive ring between the link thread (single writer of the bytes and of
// Pin) and the GUI thread (single writer of Pout). No lock: each index is
// published with release and read with acquire ordering. The bytes are
// single-byte atomics so that overwriting a byte still pending (1000 bytes
// unread) is not a data race with a drain reading it.
class TRxRing {
 public:
  static constexpr int32_t Size = 1000;
  static constexpr std::size_t LineCapacity = 79;  // characters in one log line

  // Stores `count` bytes in order at Pin, advancing Pin past each. Never waits,
  // never drops: a byte still pending is overwritten 1000 bytes later.
  void Append(const unsigned char* bytes, int32_t count);

  // Moves everything pending onto the end of `text`, the one appended log
  // line of this drain, with the top bit of each byte cleared. Its text ends at
  // the first byte that becomes 0: the bytes after it are consumed, not shown.
  // A board's line is kept whole when it fits in a log line of 79 characters;
  // a longer one is broken into lines of 79 by a line feed put in after each.
  // A carriage return does not count, as the log shows none. Pin is read
  // afresh for every byte. Returns false, adding nothing, when nothing was
  // pending.
  bool Drain(std::string& text);

  // "Pin=%u Pout=%u" of the current indices.
  std::string IndexText() const;

  std::array<std::atomic<unsigned char>, Size> Bytes{};
  std::atomic<int32_t> Pin{0};
  std::atomic<int32_t> Pout{0};
};

extern TRxRing RxRing;
