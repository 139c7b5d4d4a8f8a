#include "rotctld/position_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = TPositionPacer::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1h;

rotctl::Position At(float az) {
  return {az, 10};
}

// What goes out of a flood of positions offered every millisecond while the
// line carries 21-byte pairs at 960 bytes a second, the held one sent when due.
std::vector<float> Flood(int count) {
  TPositionPacer pacer;
  std::vector<float> sent;
  auto send = [&](const rotctl::Position& p, Clock::time_point now) {
    sent.push_back(p.azimuth);
    pacer.Sent(now, 21);
  };
  Clock::time_point now = t0;
  for (int i = 0; i < count; ++i, now += 1ms) {
    if (auto due = pacer.TakeDue(now)) send(*due, now);
    if (pacer.Offer(At(static_cast<float>(i)), now)) send(At(static_cast<float>(i)), now);
  }
  // The flood stops; the held position goes out when its time comes.
  if (auto due = pacer.Due()) {
    EXPECT_FALSE(pacer.TakeDue(*due - 1us));
    if (auto last = pacer.TakeDue(*due)) send(*last, *due);
  }
  EXPECT_FALSE(pacer.Due());
  return sent;
}

TEST(PositionPacer, FreeLineSendsAtOnce) {
  TPositionPacer pacer;
  EXPECT_TRUE(pacer.Offer(At(1), t0));
  EXPECT_FALSE(pacer.Due());
  pacer.Sent(t0, 21);  // 21.9 ms at 960 bytes a second
  EXPECT_FALSE(pacer.LineFree(t0 + 21ms));
  EXPECT_TRUE(pacer.LineFree(t0 + 22ms));
  EXPECT_TRUE(pacer.Offer(At(2), t0 + 22ms));
}

TEST(PositionPacer, BusyLineHoldsTheNewestOnly) {
  TPositionPacer pacer;
  pacer.Sent(t0, 21);
  EXPECT_FALSE(pacer.Offer(At(1), t0 + 1ms));
  EXPECT_FALSE(pacer.Offer(At(2), t0 + 2ms));
  ASSERT_TRUE(pacer.Due());
  EXPECT_GT(*pacer.Due(), t0 + 21ms);
  EXPECT_LT(*pacer.Due(), t0 + 22ms);
  EXPECT_FALSE(pacer.TakeDue(t0 + 10ms));
  const auto due = pacer.TakeDue(t0 + 22ms);
  ASSERT_TRUE(due);
  EXPECT_EQ(due->azimuth, 2);
  EXPECT_FALSE(pacer.TakeDue(t0 + 23ms));
}

TEST(PositionPacer, NewerPositionOnAFreeLineSupersedesTheHeldOne) {
  TPositionPacer pacer;
  pacer.Sent(t0, 21);
  EXPECT_FALSE(pacer.Offer(At(1), t0));
  // The line became free before the held one was taken: the newer goes, the
  // older is gone.
  EXPECT_TRUE(pacer.Offer(At(2), t0 + 30ms));
  EXPECT_FALSE(pacer.Due());
}

TEST(PositionPacer, OtherSendsKeepTheLineBusy) {
  TPositionPacer pacer;
  pacer.Sent(t0, 3);         // "-v\r"
  pacer.Sent(t0 + 1ms, 11);  // a Set click while the first is still on the line
  EXPECT_FALSE(pacer.LineFree(t0 + 14ms));
  EXPECT_TRUE(pacer.LineFree(t0 + 15ms));
  // Sends after a long pause start from the time they are made.
  pacer.Sent(t0 + 10s, 21);
  EXPECT_FALSE(pacer.LineFree(t0 + 10s + 21ms));
  EXPECT_TRUE(pacer.LineFree(t0 + 10s + 22ms));
}

TEST(PositionPacer, FloodKeepsToTheLineAndEndsWithTheLastPosition) {
  for (int count : {1, 2, 22, 23, 1000}) {
    SCOPED_TRACE(count);
    const std::vector<float> sent = Flood(count);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), 0);
    EXPECT_EQ(sent.back(), static_cast<float>(count - 1));
    // Never an older position after a newer one.
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_LT(sent[i - 1], sent[i]);
    // The line keeps up: no more pairs than 21.875 ms each allows, plus the last.
    EXPECT_LE(sent.size(), static_cast<std::size_t>(count / 21.875) + 2);
  }
}

TEST(PositionPacer, TheHeldPositionCanBeAmended) {
  TPositionPacer pacer;
  EXPECT_EQ(pacer.Held(), nullptr);
  pacer.Sent(t0, 21);
  EXPECT_FALSE(pacer.Offer(At(1), t0));
  ASSERT_NE(pacer.Held(), nullptr);
  pacer.Held()->elevation = 20;
  const auto due = pacer.TakeDue(t0 + 1s);
  ASSERT_TRUE(due);
  EXPECT_EQ(due->azimuth, 1);
  EXPECT_EQ(due->elevation, 20);
  EXPECT_EQ(pacer.Held(), nullptr);
}

}  // namespace
