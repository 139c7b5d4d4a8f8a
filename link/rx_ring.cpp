#include "link/rx_ring.h"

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
  auto flush = [&] {
    lines.emplace_back(line.data(), ::strnlen(line.data(), line.size()));
    line.fill(0);
    used = 0;
  };
  do {
    line[used++] = static_cast<char>(
        Bytes[static_cast<std::size_t>(pout)].load(std::memory_order_relaxed) & 0x7F);
    pout = (pout + 1) % Size;
    Pout.store(pout, std::memory_order_release);
    if (used == LineCapacity) flush();
  } while (pout != Pin.load(std::memory_order_acquire));
  if (used > 0) flush();
  return true;
}

std::string TRxRing::IndexText() const {
  return "Pin=" + std::to_string(static_cast<uint32_t>(Pin.load(std::memory_order_acquire))) +
         " Pout=" + std::to_string(static_cast<uint32_t>(Pout.load(std::memory_order_acquire)));
}
