/*
 * Treats the line as busy until freeAt_, which each Sent pushes forward by the time its bytes
 * take. Offer passes a position on at once or keeps it in held_. The caller asks Due when to come
 * back and calls TakeDue to get the held position.
 */
#include "rotctld/position_pacer.h"

#include <algorithm>

TPositionPacer::TPositionPacer(double bytesPerSecond)
    : byteTime_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / bytesPerSecond))) {}

void TPositionPacer::Sent(Clock::time_point now, std::size_t bytes) {
  // Starting from now when the line has been idle keeps idle time from being banked: at 960 bytes
  // a second, 20 bytes sent to an idle line keep it busy about 20.8 ms.
  freeAt_ = std::max(freeAt_, now) + byteTime_ * static_cast<Clock::rep>(bytes);
}

bool TPositionPacer::LineFree(Clock::time_point now) const {
  return now >= freeAt_;
}

bool TPositionPacer::Offer(const rotctl::Position& position, Clock::time_point now) {
  if (LineFree(now)) {
    // A position still held is older than this one: it never goes out after it.
    held_.reset();
    return true;
  }
  held_ = position;
  return false;
}

std::optional<TPositionPacer::Clock::time_point> TPositionPacer::Due() const {
  if (!held_) return std::nullopt;
  // This is freeAt_ itself, so Sent calls made after the Offer push it later.
  return freeAt_;
}

std::optional<rotctl::Position> TPositionPacer::TakeDue(Clock::time_point now) {
  if (!held_ || !LineFree(now)) return std::nullopt;
  std::optional<rotctl::Position> due = held_;
  held_.reset();
  return due;
}
