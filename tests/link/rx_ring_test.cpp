#include "link/rx_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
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

std::string DrainAll(TRxRing& ring) {
  std::string text;
  ring.Drain(text);
  return text;
}

TEST(RxRing, NothingPendingAddsNoLine) {
  TRxRing ring;
  std::string text;
  EXPECT_FALSE(ring.Drain(text));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(ring.IndexText(), "Pin=0 Pout=0");
}

// Each drain is one text for one append to the log, whatever its length.
TEST(RxRing, DrainTable) {
  struct Case {
    const char* name;
    std::string received;
    std::string text;
  };
  const std::string x79(79, 'x');
  const std::string a77(77, 'a');
  const std::string x77(77, 'x');
  const std::string reply = "AZ 123.4 EL 30.0 #01\r\n";  // 22 bytes
  const std::string six = reply + reply + reply + reply + reply + reply;
  const std::vector<Case> cases = {
      {"reply with CR LF", "OK\r\n", "OK\r\n"},
      {"top bit cleared", "\xC1", "A"},
      {"zero hides the rest", std::string("A\0B", 3), "A"},
      {"leading 0x80 gives an empty line", "\x80xyz", ""},
      {"79 bytes make one line", x79, x79},
      {"several whole board lines beyond 79 bytes stay one text", six, six},
      {"a drain that ends without CR LF", reply + reply + reply + reply + "AZ 1",
       reply + reply + reply + reply + "AZ 1"},
      {"a zero hides the rest of the whole drain", six + std::string("\0", 1) + six, six},
      {"a zero far into the drain", a77 + "\r\n" + a77 + std::string("\0b", 2) + "cd",
       a77 + "\r\n" + a77},
      // A board line longer than a log line is broken after 79 characters.
      {"80 characters make two lines", x79 + "x", x79 + "\nx"},
      {"no line feed: 79 characters a line", x79 + x79 + "y", x79 + "\n" + x79 + "\ny"},
      {"a long line between whole ones", "ab\r\n" + x79 + "yz\r\n", "ab\r\n" + x79 + "\nyz\r\n"},
      {"a CR LF after 79 characters ends the line as sent", x79 + "\r\n" + "next",
       x79 + "\r\n" + "next"},
      {"a carriage return is not a character", x77 + "\r" + "ab" + "c", x77 + "\r" + "ab\nc"},
      {"a line feed that has lost its top bit counts", x77 + "\x8A" + x77, x77 + "\n" + x77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRxRing ring;
    Put(ring, c.received);
    EXPECT_EQ(DrainAll(ring), c.text);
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
  EXPECT_EQ(DrainAll(ring), "wxyz");
  EXPECT_EQ(ring.IndexText(), "Pin=2 Pout=2");
}

TEST(RxRing, ExactlyThousandBytesBetweenTicksLookLikeNothing) {
  TRxRing ring;
  Put(ring, std::string(1000, 'q'));
  std::string text;
  EXPECT_FALSE(ring.Drain(text));
  EXPECT_TRUE(text.empty());
}

// The longest line between two line feeds of `text`, carriage returns not
// counted.
std::size_t LongestLine(const std::string& text) {
  std::size_t longest = 0, columns = 0;
  for (char c : text) {
    if (c == '\n') columns = 0;
    if (c != '\n' && c != '\r') longest = std::max(longest, ++columns);
  }
  return longest;
}

std::string WithoutLineFeeds(std::string text) {
  std::erase(text, '\n');
  return text;
}

TEST(RxRing, AFullTickAt9600BaudReachesTheLogWhole) {
  // 600 ms at 960 bytes a second: 576 bytes, more than seven lines.
  std::string received;
  for (int i = 0; i < 576; ++i) received += static_cast<char>('a' + i % 26);
  TRxRing ring;
  Put(ring, received);
  const std::string text = DrainAll(ring);
  EXPECT_EQ(WithoutLineFeeds(text), received);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  EXPECT_EQ(LongestLine(text), TRxRing::LineCapacity);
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
  // The bytes hold no line feed: every one in the text is a break of a long
  // line, left out here.
  std::string shown;
  while (static_cast<int>(shown.size()) < kTotal) {
    std::string text;
    ring.Drain(text);
    shown += WithoutLineFeeds(text);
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
  while (!done.load()) {
    std::string text;
    ring.Drain(text);
    ASSERT_LE(LongestLine(text), TRxRing::LineCapacity);
  }
  writer.join();
  const int32_t pin = ring.Pin.load();
  EXPECT_GE(pin, 0);
  EXPECT_LT(pin, TRxRing::Size);
}

}  // namespace
