/*
 * Tests how a configured port name picks a port index and how TWrite drives a RecordingSerial,
 * which logs each call as text, through opening, sending, background polling into the shared
 * RxRing, stopping, and watching for and recovering a lost link. OperatingParameters, PortIndex
 * and RxRing are globals shared by every test in the process. The fixture resets the first two
 * before each test. RxRing is never reset, so tests measure its Pin against the value it held
 * before.
 */
#include "link/link_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/operating_parameters.h"
#include "link/rx_ring.h"
#include "tests/support/recording_serial.h"

namespace {

using namespace std::chrono_literals;

// The current index passed in is 0, so the cases expecting 0 ("com3", "", "ttyUSB0") cannot tell a
// match on COM1 from no match; the final expectation separates them by passing 5.
TEST(SelectPort, LastMatchingNameWins) {
  struct Case {
    const char* comPort;
    int32_t index;
  };
  const Case cases[] = {
      {"COM1", 0},         {"COM3", 2}, {"COM12", 11}, {"COM15", 14},  {"COM21", 1},
      {"/dev/xyzCOM7", 6}, {"com3", 0}, {"", 0},       {"ttyUSB0", 0}, {"COM10", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comPort);
    EXPECT_EQ(SelectPort(c.comPort, 0), c.index);
  }
  EXPECT_EQ(SelectPort("nothing", 5), 5) << "no match keeps the current index";
}

class LinkThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both are globals that outlive a test, so a name or index left by an earlier test would
    // otherwise change which port is opened.
    OperatingParameters = {};
    PortIndex = 0;
  }
  void SetComPort(const char* name) {
    // Copying at most size - 1 bytes into the zeroed array keeps a terminating NUL however long
    // the name is.
    std::strncpy(OperatingParameters.ComPort, name, sizeof OperatingParameters.ComPort - 1);
  }

  // Declared in the fixture so it outlives each test's TWrite, which is local to the test body and
  // holds a reference to it.
  RecordingSerial serial;
};

TEST_F(LinkThreadTest, OpenConfiguresThePortInOrder) {
  SetComPort("COM3");
  TWrite link(serial);
  EXPECT_EQ(link.OpenPort(), "Relaiskarte on line");
  // "COM3" selects index 2, and that index then appears in every call the port receives.
  EXPECT_EQ(PortIndex.load(), 2);
  link.Stop();
  const std::vector<std::string> expected = {"Open(2,8192,1024)", "SetLineFormat(2,0,0,8)",
                                             "SetRate(2,5)",      "SetDtr(2,83)",
                                             "SetRts(2,83)",      "Close(2)"};
  EXPECT_EQ(serial.Calls(), expected);
}

TEST_F(LinkThreadTest, FailedOpenShowsTheErrorTextAndSetsNothingUp) {
  SetComPort("COM5");
  serial.FailOpen("COM5: no such port");
  TWrite link(serial);
  EXPECT_EQ(link.OpenPort(), "COM5: no such port");
  link.Send("-v\r");  // still goes to the library, unreported
  link.Stop();
  // The open failure is followed by a single ErrorText call and no line setup, yet Send and Stop
  // still reach the port at index 4.
  const std::vector<std::string> expected = {"Open(4,8192,1024)", "ErrorText(80)",
                                             "Write(4,\"-v\\r\")", "Close(4)"};
  EXPECT_EQ(serial.Calls(), expected);
}

TEST_F(LinkThreadTest, AnOverlongErrorTextIsCutToTheBuffer) {
  serial.FailOpen(std::string(200, 'e'));
  TWrite link(serial);
  // ErrorText is asked for 80 bytes, so 200 characters come back as 79 plus the terminator.
  EXPECT_EQ(link.OpenPort(), std::string(79, 'e'));
  link.Stop();
}

TEST_F(LinkThreadTest, SendWritesExactlyTheBytesBeforeTheNul) {
  TWrite link(serial);
  link.OpenPort();
  link.Send("-v\r");
  link.Send("azi-150.00\r");
  link.Stop();
  EXPECT_EQ(serial.Written(), "-v\razi-150.00\r");
}

TEST_F(LinkThreadTest, PollsStartBeforeOpenAndStoreNothing) {
  // RxRing may already hold bytes from earlier tests, so only a change from this value counts.
  const int32_t pinBefore = RxRing.Pin.load();
  serial.QueueRead("early");  // only an open port delivers it
  TWrite link(serial);
  while (serial.ReadCount() < 3) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(RxRing.Pin.load(), pinBefore);
  EXPECT_GE(serial.ReadsBeforeOpen(), 3);
  link.Stop();
}

TEST_F(LinkThreadTest, PolledBytesReachTheRing) {
  TWrite link(serial);
  link.OpenPort();
  const int32_t pinBefore = RxRing.Pin.load();
  serial.QueueRead("v1.7\r\n");
  // The five-second deadline turns a poller that never stores anything into a failed check instead
  // of a hung test.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (RxRing.Pin.load() == pinBefore && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  link.Stop();
  std::string shown;
  ASSERT_TRUE(RxRing.Drain(shown));
  // Searched rather than compared, because the drain also returns anything earlier tests left in
  // the global ring.
  EXPECT_NE(shown.find("v1.7\r\n"), std::string::npos);
}

TEST_F(LinkThreadTest, StopEndsTheThreadAndIsRepeatable) {
  TWrite link(serial);
  link.OpenPort();
  link.Stop();
  const int readsAfterStop = serial.ReadCount();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(serial.ReadCount(), readsAfterStop) << "the thread has ended";
  const auto started = std::chrono::steady_clock::now();
  link.Stop();  // a second close request: closes again, returns at once
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  const std::vector<std::string> calls = serial.Calls();
  ASSERT_GE(calls.size(), 2u);
  // No port name is set, so the index stays 0 and both Stop calls close that port.
  EXPECT_EQ(calls[calls.size() - 2], "Close(0)");
  EXPECT_EQ(calls.back(), "Close(0)");
}

// The board vanishes and returns: the dead port is closed at the next watch,
// reopened only when the link is lost, and set up exactly as at start.
TEST_F(LinkThreadTest, ALostPortIsClosedAndReopenedAsAtStart) {
  SetComPort("COM3");
  TWrite link(serial);
  ASSERT_EQ(link.OpenPort(), "Relaiskarte on line");
  EXPECT_EQ(link.WatchLink(), "");
  EXPECT_EQ(link.Reconnect(), "") << "an open link is not reopened";

  serial.Vanish();
  serial.FailOpen("COM3: no such port");
  EXPECT_EQ(link.WatchLink(), "COM3: link lost");
  EXPECT_TRUE(link.LinkLost());
  EXPECT_EQ(link.WatchLink(), "") << "said once";
  link.Send("-v\r");  // dropped by the closed port, without notice
  EXPECT_EQ(link.Reconnect(), "");
  EXPECT_EQ(link.Reconnect(), "");
  serial.AllowOpen();
  EXPECT_EQ(link.Reconnect(), "Relaiskarte on line");
  EXPECT_FALSE(link.LinkLost());
  EXPECT_EQ(link.Reconnect(), "");
  link.Send("-v\r");
  link.Stop();

  // The watch closes the dead port once, the Send after it is still written, the two failing
  // Reconnect calls each try one Open, and the third Open is followed by the full setup again.
  const std::vector<std::string> expected = {"Open(2,8192,1024)",      "SetLineFormat(2,0,0,8)",
                                             "SetRate(2,5)",           "SetDtr(2,83)",
                                             "SetRts(2,83)",           "Close(2)",
                                             "Write(2,\"-v\\r\")",     "Open(2,8192,1024)",
                                             "Open(2,8192,1024)",      "Open(2,8192,1024)",
                                             "SetLineFormat(2,0,0,8)", "SetRate(2,5)",
                                             "SetDtr(2,83)",           "SetRts(2,83)",
                                             "Write(2,\"-v\\r\")",     "Close(2)"};
  EXPECT_EQ(serial.Calls(), expected);
}

// Only a port that was open is waited for: one that failed at start, or any
// port after Stop, is never opened again.
TEST_F(LinkThreadTest, NoReopenAfterAFailedStartOrAfterStop) {
  serial.FailOpen("COM1: no such port");
  {
    TWrite link(serial);
    link.OpenPort();
    serial.AllowOpen();
    EXPECT_EQ(link.WatchLink(), "");
    EXPECT_EQ(link.Reconnect(), "");
    link.Stop();
  }
  {
    TWrite link(serial);
    link.OpenPort();
    serial.Vanish();
    EXPECT_EQ(link.WatchLink(), "COM1: link lost");
    link.Stop();
    EXPECT_EQ(link.Reconnect(), "");
  }
  int opens = 0;
  // One Open per block is expected: the failed start is never retried, and after Stop the lost
  // port is not reopened.
  for (const std::string& call : serial.Calls()) opens += call.rfind("Open(", 0) == 0;
  EXPECT_EQ(opens, 2);
}

}  // namespace
