/*
 * The link thread stores received bytes with Append and the GUI thread turns them into log text
 * with Drain; each thread publishes only its own index, Pin or Pout, and IndexText reports both.
 */
#include "link/rx_ring.h"

TRxRing RxRing;

void TRxRing::Append(const unsigned char* bytes, int32_t count) {
  int32_t pin = Pin.load(std::memory_order_relaxed);  // only this thread writes it
  for (int32_t i = 0; i < count; ++i) {
    Bytes[static_cast<std::size_t>(pin)].store(bytes[i], std::memory_order_relaxed);
    // Wraps at Size: a pin of 999 becomes 0.
    pin = (pin + 1) % Size;
    Pin.store(pin, std::memory_order_release);
  }
}

bool TRxRing::Drain(std::string& text) {
  int32_t pout = Pout.load(std::memory_order_relaxed);  // only this thread writes it
  if (pout == Pin.load(std::memory_order_acquire)) return false;

  bool shown = true;        // no byte that became 0 yet
  std::size_t columns = 0;  // characters since the last line feed
  do {
    const auto byte = static_cast<char>(
        Bytes[static_cast<std::size_t>(pout)].load(std::memory_order_relaxed) & 0x7F);
    pout = (pout + 1) % Size;
    Pout.store(pout, std::memory_order_release);
    if (!shown) continue;
    if (byte == '\0') {
      shown = false;
    } else if (byte == '\n') {
      text += byte;
      columns = 0;
    } else if (byte == '\r') {
      text += byte;
    } else {
      // The 80th visible character since the last line feed starts a new line, so a 160-character
      // line becomes lines of 79, 79 and 2.
      if (columns == LineCapacity) {
        text += '\n';
        columns = 0;
      }
      text += byte;
      ++columns;
    }
  } while (pout != Pin.load(std::memory_order_acquire));
  return true;
}

std::string TRxRing::IndexText() const {
  return "Pin=" + std::to_string(static_cast<uint32_t>(Pin.load(std::memory_order_acquire))) +
         " Pout=" + std::to_string(static_cast<uint32_t>(Pout.load(std::memory_order_acquire)));
}
