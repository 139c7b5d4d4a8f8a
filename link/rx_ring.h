#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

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

  // Moves everything pending into log lines of at most 79 characters, with the
  // top bit of each byte cleared. While more is pending than a line holds, each
  // line ends after the last line feed within its 79 characters, where there is
  // one, so that the board's own lines are not cut in two. A byte that becomes
  // 0 ends the visible text of its line (the bytes after it in that line are
  // consumed, not shown). Pin is read afresh for every byte. Returns false,
  // adding nothing, when nothing was pending.
  bool Drain(std::vector<std::string>& lines);

  // "Pin=%u Pout=%u" of the current indices.
  std::string IndexText() const;

  std::array<std::atomic<unsigned char>, Size> Bytes{};
  std::atomic<int32_t> Pin{0};
  std::atomic<int32_t> Pout{0};
};

extern TRxRing RxRing;
