#include "link/rx_ring.h"

#include <algorithm>
#include <array>
#include <cstring>

TRxRing RxRing;

void TRxRing::Append(const unsigned char* bytes, int32_t count) {
  int32_t pin = Pin.load(std::memory_order_relaxed);  // only this thread writes it
  for (int32_t i = 0; i < count; ++i) {
    Bytes[static_cast<std::size_t>(pin)].store(bytes[i], std::memory_order_relaxed);
    pin = (pin + 1) % Size;
    Pin.store(pin, std::memory_order_release);
  }
}

bool TRxRing::Drain(std::vector<std::string>& lines) {
  int32_t pout = Pout.load(std::memory_order_relaxed);  // only this thread writes it
  if (pout == Pin.load(std::memory_order_acquire)) return false;

  // One line buffer of 80 bytes, zero-filled; its text ends at the first zero,
  // so a byte that masks to 0 hides the rest of its line.
  std::array<char, LineCapacity + 1> line{};
  std::size_t used = 0;
  // Emits the first `count` bytes of the line and moves the rest to its front.
  auto flush = [&](std::size_t count) {
    lines.emplace_back(line.data(), ::strnlen(line.data(), count));
    std::memmove(line.data(), line.data() + count, used - count);
    used -= count;
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(used), line.end(), '\0');
  };
  bool pending = true;
  while (pending) {
    line[used++] = static_cast<char>(
        Bytes[static_cast<std::size_t>(pout)].load(std::memory_order_relaxed) & 0x7F);
    pout = (pout + 1) % Size;
    Pout.store(pout, std::memory_order_release);
    pending = pout != Pin.load(std::memory_order_acquire);
    if (used == LineCapacity && pending) {
      // More follows than the line holds: end it after its last line feed, so
      // that a board's line is not cut in two; only a line longer than the
      // whole buffer is.
      const auto feed = std::find(line.rbegin() + 1, line.rend(), '\n');
      flush(feed == line.rend() ? used : static_cast<std::size_t>(line.rend() - feed));
    }
  }
  flush(used);
  return true;
}

std::string TRxRing::IndexText() const {
  return "Pin=" + std::to_string(static_cast<uint32_t>(Pin.load(std::memory_order_acquire))) +
         " Pout=" + std::to_string(static_cast<uint32_t>(Pout.load(std::memory_order_acquire)));
}
