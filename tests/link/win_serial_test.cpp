// The Win32 serial layer against a board on a real port. Under Wine the port
// is a pseudo-terminal of the Linux controller-sim, which
// win_serial_wine_test.sh links as COM3 and unplugs on request: the test
// writes the file "unplug" or "plug" into CT_BOARD_CONTROL and waits until the
// driver has removed it again. COM4 is a port without a device.
#include "link/win_serial.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "config/operating_parameters.h"
#include "link/link_thread.h"
#include "link/rx_ring.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kBoard = 2;   // COM3
constexpr int32_t kAbsent = 3;  // COM4
constexpr std::string_view kVersion = "controller-sim v1.0";

bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string LastError(Win32SerialLibrary& lib) {
  char text[SerialLibrary::ErrorTextSize] = {};
  lib.ErrorText(text, sizeof text);
  return text;
}

// Polls `done` every 20 ms until it holds or `limit` has passed.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::filesystem::path ControlDir() {
  const char* dir = std::getenv("CT_BOARD_CONTROL");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path();
}

// Asks the driver to unplug or plug the board, and waits until it has.
bool Ask(const char* what) {
  const std::filesystem::path request = ControlDir() / what;
  std::ofstream(request).put('\n');
  return Eventually([&] { return !std::filesystem::exists(request); }, 10s);
}

class Win32SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ControlDir().empty()) GTEST_SKIP() << "needs the board of win_serial_wine_test.sh";
  }

  // Reads from `port` until what came in contains `wanted`.
  static bool ReadUntil(Win32SerialLibrary& lib, int32_t port, std::string_view wanted,
                        std::string& got) {
    return Eventually(
        [&] {
          char buffer[SerialLibrary::ReadBufferSize];
          const int32_t n = lib.Read(port, buffer, sizeof buffer);
          if (n > 0) got.append(buffer, static_cast<size_t>(n));
          return got.find(wanted) != std::string::npos;
        },
        3s);
  }
};

TEST(Win32SerialPaths, EveryPortTakesTheDeviceNamespace) {
  EXPECT_EQ(Win32SerialLibrary::DevicePath(0), "\\\\.\\COM1");
  EXPECT_EQ(Win32SerialLibrary::DevicePath(9), "\\\\.\\COM10");
  EXPECT_EQ(Win32SerialLibrary::DevicePath(14), "\\\\.\\COM15");
  EXPECT_EQ(Win32SerialLibrary::DevicePath(-1), "");
  EXPECT_EQ(Win32SerialLibrary::DevicePath(15), "");
}

// Nothing open: every call is refused or does nothing, without a crash.
TEST(Win32SerialClosed, CallsOnAPortThatIsNotOpen) {
  for (const int32_t port : {0, kBoard, 14, -1, 15}) {
    SCOPED_TRACE(port);
    Win32SerialLibrary lib;
    char buffer[16];
    EXPECT_LE(lib.Read(port, buffer, sizeof buffer), 0);
    EXPECT_EQ(lib.Write(port, "x", 1), -1);
    EXPECT_EQ(lib.SetRate(port, 5), -1);
    EXPECT_EQ(lib.SetDtr(port, 'S'), -1);
    EXPECT_EQ(lib.Lost(port), 0);
    EXPECT_EQ(lib.Close(port), port >= 0 && port < 15 ? 0 : -1);
  }
}

TEST_F(Win32SerialTest, OpenFailuresSayWhyInAFewWords) {
  Win32SerialLibrary lib;
  struct Case {
    int32_t port;
    const char* text;
  };
  for (const Case& c : {Case{kAbsent, "COM4: no such port"}, Case{15, "COM16: no such port"},
                        Case{-1, "COM0: no such port"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_LT(lib.Open(c.port, RxQueueSize, TxQueueSize), 0);
    EXPECT_EQ(LastError(lib), c.text);
  }
}

TEST_F(Win32SerialTest, APortHeldElsewhereIsBusy) {
  Win32SerialLibrary holder;
  ASSERT_EQ(holder.Open(kBoard, RxQueueSize, TxQueueSize), 0);
  // Windows' serial drivers refuse a second open; Wine's pseudo-terminal
  // ports let it through, so there is nothing to see there.
  if (UnderWine()) GTEST_SKIP() << "Wine does not refuse a second open of a port";
  Win32SerialLibrary other;
  EXPECT_LT(other.Open(kBoard, RxQueueSize, TxQueueSize), 0);
  EXPECT_EQ(LastError(other), "COM3: port busy");
  // The holder keeps a working port.
  EXPECT_EQ(holder.Write(kBoard, "-v\r", 3), 3);
  std::string got;
  EXPECT_TRUE(ReadUntil(holder, kBoard, kVersion, got)) << got;
  holder.Close(kBoard);
  EXPECT_EQ(other.Open(kBoard, RxQueueSize, TxQueueSize), 0) << "free again once closed";
}

TEST_F(Win32SerialTest, ConfiguredPortTalksToTheBoard) {
  Win32SerialLibrary lib;
  ASSERT_EQ(lib.Open(kBoard, RxQueueSize, TxQueueSize), 0);
  EXPECT_EQ(lib.Open(kBoard, RxQueueSize, TxQueueSize), 0) << "opening an open port keeps it";
  EXPECT_EQ(lib.SetLineFormat(kBoard, 0, 0, 8), 0);
  EXPECT_EQ(lib.SetRate(kBoard, BaudCode), 0);
  EXPECT_EQ(lib.SetDtr(kBoard, 'S'), 0);
  EXPECT_EQ(lib.SetRts(kBoard, 'S'), 0);
  // Settings outside the codes are refused and change nothing.
  EXPECT_EQ(lib.SetLineFormat(kBoard, 0, 0, 9), -1);
  EXPECT_EQ(lib.SetLineFormat(kBoard, 3, 0, 8), -1);
  EXPECT_EQ(lib.SetLineFormat(kBoard, 0, 3, 8), -1);
  EXPECT_EQ(lib.SetRate(kBoard, 10), -1);
  EXPECT_EQ(lib.SetRate(kBoard, -1), -1);
  EXPECT_EQ(lib.SetDtr(kBoard, 'X'), -1);
  EXPECT_EQ(lib.SetRts(kBoard, 's'), -1);

  EXPECT_EQ(lib.Write(kBoard, "-v\r", 3), 3);
  std::string got;
  EXPECT_TRUE(ReadUntil(lib, kBoard, kVersion, got)) << got;
  EXPECT_EQ(lib.Lost(kBoard), 0);
  EXPECT_EQ(lib.Close(kBoard), 0);
  char buffer[8];
  EXPECT_LE(lib.Read(kBoard, buffer, sizeof buffer), 0) << "no read after Close";
}

// The link's own reconnect on this layer: the board vanishes, the tick sees it
// and closes the port, and once the board is back the port opens again.
TEST_F(Win32SerialTest, ALinkLostIsSeenAndComesBack) {
  OperatingParameters = {};
  std::strncpy(OperatingParameters.ComPort, "COM3", sizeof OperatingParameters.ComPort - 1);
  Win32SerialLibrary lib;
  TWrite link(lib);
  ASSERT_EQ(link.OpenPort(), OnLineText);

  ASSERT_TRUE(Ask("unplug"));
  std::string lost;
  EXPECT_TRUE(Eventually([&] { return !(lost = link.WatchLink()).empty(); }, 3s));
  EXPECT_EQ(lost, "COM3: link lost");
  EXPECT_TRUE(link.LinkLost());
  EXPECT_EQ(lib.Lost(kBoard), 0) << "closed by WatchLink";
  EXPECT_EQ(link.Reconnect(), "") << "nothing to open while unplugged";

  ASSERT_TRUE(Ask("plug"));
  std::string back;
  EXPECT_TRUE(Eventually([&] { return !(back = link.Reconnect()).empty(); }, 5s));
  EXPECT_EQ(back, OnLineText);

  // The link thread reads again: the board's answer reaches the ring.
  std::string earlier;
  RxRing.Drain(earlier);
  link.Send("-v\r");
  std::string seen;
  EXPECT_TRUE(Eventually(
      [&] {
        RxRing.Drain(seen);
        return seen.find(kVersion) != std::string::npos;
      },
      3s))
      << seen;
  link.Stop();
}

}  // namespace
