#include "link/rx_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

void Put(TRxRing& ring, const std::string& bytes) {
  ring.Append(reinterpret_cast<const unsigned char*>(bytes.data()),
              static_cast<int32_t>(bytes.size()));
}

std::vector<std::string> DrainAll(TRxRing& ring) {
  std::vector<std::string> lines;
  ring.Drain(lines);
  return lines;
}

TEST(RxRing, NothingPendingAddsNoLine) {
  TRxRing ring;
  std::vector<std::string> lines;
  EXPECT_FALSE(ring.Drain(lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(ring.IndexText(), "Pin=0 Pout=0");
}

TEST(RxRing, DrainTable) {
  struct Case {
    const char* name;
    std::string received;
    std::vector<std::string> lines;
  };
  const std::string x79(79, 'x');
  const std::string a77(77, 'a');
  const std::string x77(77, 'x');
  const std::string reply = "AZ 123.4 EL 30.0\r\n";  // 18 bytes
  const std::vector<Case> cases = {
      {"reply with CR LF", "OK\r\n", {"OK\r\n"}},
      {"top bit cleared", "\xC1", {"A"}},
      {"zero hides the rest", std::string("A\0B", 3), {"A"}},
      {"leading 0x80 gives an empty line", "\x80xyz", {""}},
      {"79 bytes make one line", x79, {x79}},
      {"80 bytes make two lines", x79 + "x", {x79, "x"}},
      {"a zero hides only the rest of its own line",
       a77 + std::string("\0b", 2) + "cd",
       {a77, "cd"}},
      // More than a line holds: each line ends after its last line feed, so
      // the board's lines stay whole.
      {"board lines are not cut",
       reply + reply + reply + reply + reply,
       {reply + reply + reply + reply, reply}},
      {"a line feed at the very end of a full line", x77 + "\r\n" + "next", {x77 + "\r\n", "next"}},
      {"a board line longer than a log line is still cut",
       "ab\n" + x79 + "\r\n",
       {"ab\n", x79, "\r\n"}},
      {"no line feed: 79 characters a line", x79 + x79 + "y", {x79, x79, "y"}},
      {"a line feed that has lost its top bit counts", x77 + "\x8A" + "next", {x77 + "\n", "next"}},
      {"79 characters or fewer: one line as ever",
       "AZ 1\r\n" + a77.substr(6),
       {"AZ 1\r\n" + a77.substr(6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRxRing ring;
    Put(ring, c.received);
    EXPECT_EQ(DrainAll(ring), c.lines);
    EXPECT_EQ(ring.Pin.load(), ring.Pout.load());
  }
}

TEST(RxRing, FirstReplyShowsIndices) {
  TRxRing ring;
  Put(ring, "OK\r\n");
  DrainAll(ring);
  EXPECT_EQ(ring.IndexText(), "Pin=4 Pout=4");
}

TEST(RxRing, DrainWrapsFrom998To2InOrder) {
  TRxRing ring;
  Put(ring, std::string(998, '.'));
  DrainAll(ring);
  Put(ring, "wxyz");
  EXPECT_EQ(DrainAll(ring), std::vector<std::string>{"wxyz"});
  EXPECT_EQ(ring.IndexText(), "Pin=2 Pout=2");
}

TEST(RxRing, ExactlyThousandBytesBetweenTicksLookLikeNothing) {
  TRxRing ring;
  Put(ring, std::string(1000, 'q'));
  std::vector<std::string> lines;
  EXPECT_FALSE(ring.Drain(lines));
  EXPECT_TRUE(lines.empty());
}

TEST(RxRing, AFullTickAt9600BaudReachesTheLogWhole) {
  // 600 ms at 960 bytes a second: 576 bytes, more than seven lines.
  std::string received;
  for (int i = 0; i < 576; ++i) received += static_cast<char>('a' + i % 26);
  TRxRing ring;
  Put(ring, received);
  const std::vector<std::string> lines = DrainAll(ring);
  std::string shown;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), TRxRing::LineCapacity);
    shown += line;
  }
  EXPECT_EQ(lines.size(), 8u);
  EXPECT_EQ(shown, received);
}

// A writer thread appends a known sequence while the reader drains as fast as
// it can. Run under ThreadSanitizer this also proves the ordering; in any build
// it proves no byte is lost or reordered while fewer than 1000 are pending.
TEST(RxRing, ConcurrentWriterAndReaderLoseNothing) {
  TRxRing ring;
  constexpr int kTotal = 400000;
  std::atomic<int> drained{0};
  std::thread writer([&] {
    unsigned char chunk[7];
    int sent = 0;
    while (sent < kTotal) {
      // Stay below the ring's capacity, as the line rate does in practice.
      while (sent - drained.load(std::memory_order_acquire) > 900) std::this_thread::yield();
      int n = 0;
      for (; n < 7 && sent < kTotal; ++n, ++sent)
        chunk[n] = static_cast<unsigned char>('!' + sent % 90);
      ring.Append(chunk, n);
    }
  });
  std::string shown;
  std::vector<std::string> lines;
  while (static_cast<int>(shown.size()) < kTotal) {
    lines.clear();
    ring.Drain(lines);
    for (const std::string& line : lines) shown += line;
    drained.store(static_cast<int>(shown.size()), std::memory_order_release);
  }
  writer.join();
  ASSERT_EQ(static_cast<int>(shown.size()), kTotal);
  for (int i = 0; i < kTotal; ++i) {
    ASSERT_EQ(shown[static_cast<std::size_t>(i)], static_cast<char>('!' + i % 90)) << "at " << i;
  }
}

// With the writer lapping the reader, bytes are overwritten by design; what
// matters is that nothing crashes, races or writes past a line.
TEST(RxRing, WriterLappingTheReaderStaysWithinBounds) {
  TRxRing ring;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    unsigned char chunk[512];
    for (int i = 0; i < 512; ++i) chunk[i] = static_cast<unsigned char>(i * 37);
    for (int round = 0; round < 20000; ++round) ring.Append(chunk, 512);
    done.store(true);
  });
  std::vector<std::string> lines;
  while (!done.load()) {
    lines.clear();
    ring.Drain(lines);
    for (const std::string& line : lines) ASSERT_LE(line.size(), TRxRing::LineCapacity);
  }
  writer.join();
  const int32_t pin = ring.Pin.load();
  EXPECT_GE(pin, 0);
  EXPECT_LT(pin, TRxRing::Size);
}

}  // namespace
