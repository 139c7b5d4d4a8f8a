#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "rotctld/rotctl_protocol.h"

// Keeps a tracking program from overrunning the board's serial line. The line
// carries 960 bytes a second; the pacer knows what was handed to it and when,
// and so when the line is free again. A position offered while the line is
// free goes out at once; one offered while it is busy is held, and a newer one
// replaces it, so that the newest position goes out as soon as the line is free
// and an older one never follows a newer.
class TPositionPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TPositionPacer(double bytesPerSecond = 960);

  // Every byte handed to the line, by whoever sends it.
  void Sent(Clock::time_point now, std::size_t bytes);
  bool LineFree(Clock::time_point now) const;

  // True when `position` is to be sent now; otherwise it is held.
  bool Offer(const rotctl::Position& position, Clock::time_point now);
  // When the held position is due; nothing when none is held.
  std::optional<Clock::time_point> Due() const;
  // The held position once the line is free (and no longer held); nothing
  // before that, or when none is held.
  std::optional<rotctl::Position> TakeDue(Clock::time_point now);
  // The held position, to be amended; null when none is held.
  rotctl::Position* Held() { return held_ ? &*held_ : nullptr; }

 private:
  Clock::duration byteTime_;
  Clock::time_point freeAt_{};
  std::optional<rotctl::Position> held_;
};
