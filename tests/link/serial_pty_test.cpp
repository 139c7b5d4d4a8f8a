// The termios serial layer against real pseudo-terminals: the test holds the
// controlling side, the layer opens the terminal side through a COM3 link.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "link/posix_serial.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int32_t kCom3 = 2;

std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

std::string LastError(PosixSerialLibrary& lib) {
  char text[SerialLibrary::ErrorTextSize];
  lib.ErrorText(text, sizeof text);
  return text;
}

size_t OpenFdCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Sends stderr to a file for as long as it lives.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    char name[] = "/tmp/serial_pty_stderr_XXXXXX";
    file_ = ::mkstemp(name);
    ::unlink(name);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Text() const {
    std::fflush(stderr);
    std::string text;
    char chunk[512];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(file_, chunk, sizeof chunk, at)) > 0; at += n) {
      text.append(chunk, static_cast<size_t>(n));
    }
    return text;
  }

 private:
  int file_ = -1;
  int saved_ = -1;
};

// Each test runs in a directory of its own, where it makes its COM links.
class SerialPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    char dir[] = "/tmp/serial_pty_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_EQ(::chdir(dir), 0);
  }

  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
    std::filesystem::remove_all(dir_);
  }

  // A pseudo-terminal whose terminal side is linked as `link`; the test keeps
  // the controlling side in master_.
  void MakePty(const char* link = "COM3") {
    int slave = -1;
    ASSERT_EQ(::openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
    slavePath_ = ::ttyname(slave);
    ::close(slave);
    ASSERT_EQ(::fcntl(master_, F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(::symlink(slavePath_.c_str(), link), 0);
  }

  void WriteMaster(const std::string& bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What arrives on the controlling side within `wait`, stopping at `count` bytes.
  std::string ReadMaster(size_t count, Clock::duration wait = 2s) const {
    std::string got;
    const auto deadline = Clock::now() + wait;
    while (got.size() < count && Clock::now() < deadline) {
      pollfd pfd{master_, POLLIN, 0};
      if (::poll(&pfd, 1, 10) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(master_, chunk, std::min(sizeof chunk, count - got.size()));
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
    return got;
  }

  // What the layer reads within 2 s, polled as the link thread does.
  static std::string ReadPort(PosixSerialLibrary& lib, size_t count) {
    std::string got;
    const auto deadline = Clock::now() + 2s;
    while (got.size() < count && Clock::now() < deadline) {
      char buffer[SerialLibrary::ReadBufferSize];
      const int32_t n = lib.Read(kCom3, buffer, sizeof buffer);
      if (n > 0) {
        got.append(buffer, static_cast<size_t>(n));
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
    return got;
  }

  std::string oldCwd_;
  std::string dir_;
  std::string slavePath_;
  int master_ = -1;
};

TEST_F(SerialPtyTest, DevicePathPrefersComFileInWorkingDirectory) {
  ASSERT_EQ(::symlink("/nonexistent/ttyACM0", "COM3"), 0);  // dangling still counts
  ASSERT_EQ(::close(::open("COM15", O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(::symlink("/dev/null", "COM1"), 0);

  EXPECT_EQ(PosixSerialLibrary::DevicePath(0), "COM1");
  EXPECT_EQ(PosixSerialLibrary::DevicePath(1), "/dev/ttyS1");
  EXPECT_EQ(PosixSerialLibrary::DevicePath(2), "COM3");
  EXPECT_EQ(PosixSerialLibrary::DevicePath(9), "/dev/ttyS9");
  EXPECT_EQ(PosixSerialLibrary::DevicePath(10), "/dev/ttyS10");  // COM1 is not COM11
  EXPECT_EQ(PosixSerialLibrary::DevicePath(14), "COM15");
  EXPECT_EQ(PosixSerialLibrary::DevicePath(-1), "");
  EXPECT_EQ(PosixSerialLibrary::DevicePath(15), "");
}

// Raw mode must pass every byte value both ways untouched: no echo, no CR/LF
// mapping, no flow-control or signal characters, no parity marking.
TEST_F(SerialPtyTest, ConfiguredPortCarriesAllByteValuesBothWays) {
  MakePty();
  WriteMaster("stale");  // sent before the open: dropped by it
  PosixSerialLibrary lib;
  ASSERT_GE(lib.Open(kCom3, 8192, 1024), 0);
  EXPECT_EQ(lib.SetLineFormat(kCom3, 0, 0, 8), 0);
  EXPECT_EQ(lib.SetRate(kCom3, 5), 0);
  EXPECT_EQ(lib.SetDtr(kCom3, 'S'), 0);  // no modem lines on a pty: not an error
  EXPECT_EQ(lib.SetRts(kCom3, 'S'), 0);
  // The terminal was still cooked when "stale" arrived and echoed it; that
  // happened before the open and is none of the layer's business.
  ReadMaster(SIZE_MAX, 100ms);

  const std::string all = AllByteValues();
  WriteMaster(all);
  EXPECT_EQ(ReadPort(lib, all.size() + 1), all);

  EXPECT_EQ(lib.Write(kCom3, all.data(), static_cast<int32_t>(all.size())), 256);
  EXPECT_EQ(ReadMaster(all.size() + 1, 300ms), all);

  const char command[] = "azi-150.00\r";
  EXPECT_EQ(lib.Write(kCom3, command, 11), 11);
  EXPECT_EQ(ReadMaster(12, 300ms), command);
}

TEST_F(SerialPtyTest, LineSettingsReachTheTerminal) {
  MakePty();
  // A second descriptor on the terminal, opened before the layer's exclusive
  // open, to look at the settings the layer made.
  const int probe = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(probe, 0);
  PosixSerialLibrary lib;
  ASSERT_GE(lib.Open(kCom3, 8192, 1024), 0);
  termios tio{};

  const speed_t rates[] = {B110, B300, B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};
  for (int32_t code = 0; code < 10; ++code) {
    EXPECT_EQ(lib.SetRate(kCom3, code), 0) << code;
    ASSERT_EQ(::tcgetattr(probe, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), rates[code]) << code;
    EXPECT_EQ(::cfgetispeed(&tio), rates[code]) << code;
  }
  for (const int32_t bad : {-1, 10}) {
    EXPECT_LT(lib.SetRate(kCom3, bad), 0) << bad;
    ASSERT_EQ(::tcgetattr(probe, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), B115200) << "a bad code changed the rate";
  }

  struct Format {
    int32_t parity, stopBits, dataBits;
    tcflag_t expected;  // of PARODD | CSTOPB
  };
  const Format formats[] = {
      {0, 0, 8, 0},
      {1, 0, 7, PARODD},
      {2, 2, 6, CSTOPB},
      {0, 1, 5, CSTOPB},  // one and a half: the nearest termios has is two
  };
  // A pseudo-terminal forces eight data bits and drops parity, so only these
  // two flags can be seen here.
  const tcflag_t mask = PARODD | CSTOPB;
  for (const Format& f : formats) {
    EXPECT_EQ(lib.SetLineFormat(kCom3, f.parity, f.stopBits, f.dataBits), 0) << f.dataBits;
    ASSERT_EQ(::tcgetattr(probe, &tio), 0);
    EXPECT_EQ(tio.c_cflag & mask, f.expected) << f.parity << f.stopBits << f.dataBits;
  }
  const Format bad[] = {{3, 0, 8, 0}, {0, 3, 8, 0}, {0, 0, 4, 0}, {0, 0, 9, 0}, {-1, 0, 8, 0}};
  for (const Format& f : bad) {
    EXPECT_LT(lib.SetLineFormat(kCom3, f.parity, f.stopBits, f.dataBits), 0)
        << f.parity << f.stopBits << f.dataBits;
  }
  for (const int32_t command : {'S', 'C'}) {
    EXPECT_EQ(lib.SetDtr(kCom3, command), 0);
    EXPECT_EQ(lib.SetRts(kCom3, command), 0);
  }
  EXPECT_LT(lib.SetDtr(kCom3, 'X'), 0);
  ::close(probe);
}

TEST_F(SerialPtyTest, OpenTwiceKeepsThePortAndCloseIsIdempotent) {
  MakePty();
  PosixSerialLibrary lib;
  ASSERT_GE(lib.Open(kCom3, 8192, 1024), 0);
  const size_t fds = OpenFdCount();
  EXPECT_GE(lib.Open(kCom3, 8192, 1024), 0);
  EXPECT_EQ(OpenFdCount(), fds);
  WriteMaster("still here");
  EXPECT_EQ(ReadPort(lib, 10), "still here");

  EXPECT_EQ(lib.Close(kCom3), 0);
  EXPECT_EQ(lib.Close(kCom3), 0);
  EXPECT_EQ(lib.Close(5), 0);  // never opened
  EXPECT_EQ(OpenFdCount(), fds - 1);

  // Closed for good, so the next open starts afresh.
  ASSERT_GE(lib.Open(kCom3, 8192, 1024), 0);
  WriteMaster("again");
  EXPECT_EQ(ReadPort(lib, 5), "again");
}

// Everything but Open does nothing on a port that is not open.
TEST_F(SerialPtyTest, PortThatIsNotOpenGivesNothing) {
  MakePty();
  struct Case {
    const char* name;
    int32_t port;
    std::function<void(PosixSerialLibrary&)> prepare;
  };
  const Case cases[] = {
      {"never opened", kCom3, [](PosixSerialLibrary&) {}},
      {"failed to open", 4,
       [](PosixSerialLibrary& lib) {
         ASSERT_EQ(::mkdir("COM5", 0700), 0);
         StderrCapture quiet;
         ASSERT_LT(lib.Open(4, 8192, 1024), 0);
       }},
      {"closed", kCom3,
       [](PosixSerialLibrary& lib) {
         ASSERT_GE(lib.Open(kCom3, 8192, 1024), 0);
         lib.Close(kCom3);
       }},
      {"closed twice", kCom3,
       [](PosixSerialLibrary& lib) {
         ASSERT_GE(lib.Open(kCom3, 8192, 1024), 0);
         lib.Close(kCom3);
         lib.Close(kCom3);
       }},
      {"below range", -1, [](PosixSerialLibrary&) {}},
      {"above range", 15, [](PosixSerialLibrary&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PosixSerialLibrary lib;
    c.prepare(lib);
    WriteMaster("not for you");
    char buffer[SerialLibrary::ReadBufferSize];
    for (int i = 0; i < 3; ++i) EXPECT_LE(lib.Read(c.port, buffer, sizeof buffer), 0);
    EXPECT_LT(lib.Write(c.port, "x", 1), 0);
    EXPECT_LT(lib.SetLineFormat(c.port, 0, 0, 8), 0);
    EXPECT_LT(lib.SetRate(c.port, 5), 0);
    EXPECT_LT(lib.SetDtr(c.port, 'S'), 0);
    EXPECT_LT(lib.SetRts(c.port, 'S'), 0);
  }
}

TEST_F(SerialPtyTest, FailedOpenExplainsWhyOnceAndLeaksNothing) {
  struct Case {
    const char* name;
    int32_t port;
    std::function<void()> prepare;
    const char* errorText;
    const char* detail;  // expected somewhere in the stderr line
  };
  const bool root = ::geteuid() == 0;
  std::vector<Case> cases = {
      {"dangling link", kCom3, [] { ASSERT_EQ(::symlink("/nonexistent/ttyACM0", "COM3"), 0); },
       "COM3: no such port",
       "cannot open COM3 (COM3 -> /nonexistent/ttyACM0): No such file or directory"},
      {"regular file", kCom3,
       [] { ASSERT_EQ(::close(::open("COM3", O_CREAT | O_WRONLY, 0600)), 0); }, "COM3: not a port",
       "cannot open COM3 (COM3): "},
      {"directory", kCom3, [] { ASSERT_EQ(::mkdir("COM3", 0700), 0); }, "COM3: not a port",
       "cannot open COM3 (COM3): "},
      {"link to a directory", 11, [] { ASSERT_EQ(::symlink("/tmp", "COM12"), 0); },
       "COM12: not a port", "(COM12 -> /tmp)"},
      {"below range", -1, [] {}, "COM0: no such port", "cannot open COM0"},
      {"above range", 15, [] {}, "COM16: no such port", "cannot open COM16"},
  };
  if (::access("/dev/ttyS14", F_OK) != 0) {
    cases.push_back({"no link and no device", 14, [] {}, "COM15: no such port",
                     "cannot open COM15 (/dev/ttyS14): No such file or directory; for a USB "
                     "board link it: ln -s /dev/serial/by-id/... COM15"});
  }
  if (!root) {  // root may open anything
    cases.push_back({"no permission", kCom3,
                     [] { ASSERT_EQ(::close(::open("COM3", O_CREAT | O_WRONLY, 0)), 0); },
                     "COM3: no permission", "Permission denied"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("COM3");
    c.prepare();
    PosixSerialLibrary lib;
    StderrCapture err;
    const size_t fds = OpenFdCount();
    EXPECT_LT(lib.Open(c.port, 8192, 1024), 0);
    const std::string said = err.Text();
    EXPECT_EQ(OpenFdCount(), fds);
    EXPECT_EQ(LastError(lib), c.errorText);
    EXPECT_LE(LastError(lib).size(), 19u);
    EXPECT_EQ(Occurrences(said, "\n"), 1u) << said;
    EXPECT_EQ(said.rfind("commissioning-tool: ", 0), 0u) << said;
    EXPECT_NE(said.find(c.detail), std::string::npos) << said;
  }
}

TEST_F(SerialPtyTest, ErrorTextFitsTheBufferGiven) {
  PosixSerialLibrary lib;
  char text[8] = "unset";
  EXPECT_LE(lib.ErrorText(text, sizeof text), 0);  // no failure yet: empty
  EXPECT_STREQ(text, "");

  ASSERT_EQ(::mkdir("COM3", 0700), 0);
  {
    StderrCapture quiet;
    ASSERT_LT(lib.Open(kCom3, 8192, 1024), 0);
  }
  std::memcpy(text, "unset", 6);
  lib.ErrorText(text, 0);
  lib.ErrorText(text, -5);
  EXPECT_STREQ(text, "unset");
  lib.ErrorText(nullptr, 80);  // must not crash
  lib.ErrorText(text, 5);
  EXPECT_STREQ(text, "COM3");
  lib.ErrorText(text, 1);
  EXPECT_STREQ(text, "");
}

// The port is held by another open; the refused open must not disturb the
// holder nor keep a descriptor.
TEST_F(SerialPtyTest, PortHeldElsewhereIsBusy) {
  MakePty();
  struct Holder {
    const char* name;
    std::function<std::function<void()>(const std::string&)> take;  // returns the release
  };
  const Holder holders[] = {
      {"another library",
       [](const std::string&) -> std::function<void()> {
         auto other = std::make_shared<PosixSerialLibrary>();
         EXPECT_GE(other->Open(kCom3, 8192, 1024), 0);
         return [other] { other->Close(kCom3); };
       }},
      {"another program's lock",
       [](const std::string& path) -> std::function<void()> {
         const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
         EXPECT_GE(fd, 0);
         EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
         return [fd] { ::close(fd); };
       }},
  };
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.name);
    const auto release = h.take(slavePath_);
    PosixSerialLibrary lib;
    const size_t fds = OpenFdCount();
    {
      StderrCapture err;
      EXPECT_LT(lib.Open(kCom3, 8192, 1024), 0);
      EXPECT_NE(err.Text().find("cannot open COM3 ("), std::string::npos) << err.Text();
    }
    EXPECT_EQ(OpenFdCount(), fds);
    EXPECT_EQ(LastError(lib), "COM3: port busy");
    char buffer[16];
    EXPECT_LE(lib.Read(kCom3, buffer, sizeof buffer), 0);

    release();
    ASSERT_GE(lib.Open(kCom3, 8192, 1024), 0) << LastError(lib);
    WriteMaster("mine now");
    EXPECT_EQ(ReadPort(lib, 8), "mine now");
    lib.Close(kCom3);
  }
}

// The far side going away (adapter unplugged, simulator ended) must not make
// reads spin, fail loudly or crash; the layer says the port is lost, closing
// it frees the device, and the board coming back opens as new.
TEST_F(SerialPtyTest, VanishedDeviceIsLostUntilItComesBack) {
  struct Way {
    const char* name;
    // Makes the board vanish; false when this machine does not allow it.
    std::function<bool(int& master, const std::string& slavePath)> vanish;
    bool newDevice;  // the board returns as another pseudo-terminal
  };
  const Way ways[] = {
      {"far side closed",
       [](int& master, const std::string&) {
         ::close(master);
         master = -1;
         return true;
       },
       true},
      // What the kernel does to a USB adapter's tty when it is unplugged.
      {"line hung up",
       [](int&, const std::string& slavePath) {
         const int fd = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
         const bool done = fd >= 0 && ::ioctl(fd, TIOCVHANGUP) == 0;
         if (fd >= 0) ::close(fd);
         return done;
       },
       false},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    std::filesystem::remove("COM3");
    if (master_ >= 0) ::close(master_);
    MakePty();
    PosixSerialLibrary lib;
    ASSERT_GE(lib.Open(kCom3, 8192, 1024), 0);
    WriteMaster("last words");
    ASSERT_EQ(ReadPort(lib, 10), "last words");
    EXPECT_EQ(lib.Lost(kCom3), 0);

    StderrCapture err;
    if (!way.vanish(master_, slavePath_)) {
      std::cout << "skipped: " << way.name << " is not allowed here\n";
      continue;
    }
    const size_t fdsOpen = OpenFdCount();
    char buffer[SerialLibrary::ReadBufferSize];
    for (int i = 0; i < 50; ++i) {
      EXPECT_LE(lib.Read(kCom3, buffer, sizeof buffer), 0);
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(lib.Lost(kCom3), 1);
    const auto before = Clock::now();
    EXPECT_LT(lib.Write(kCom3, "x", 1), 0);
    EXPECT_LT(Clock::now() - before, 1s);

    // Closing lets go of the dead device; the port is simply closed now.
    EXPECT_EQ(lib.Close(kCom3), 0);
    EXPECT_EQ(OpenFdCount(), fdsOpen - 1);
    EXPECT_EQ(lib.Lost(kCom3), 0);
    EXPECT_LE(lib.Read(kCom3, buffer, sizeof buffer), 0);

    if (way.newDevice) {
      // Waiting for the board, whose link has gone too: every try fails on
      // the device of the start, never on /dev/ttyS2, and says why once.
      std::filesystem::remove("COM3");
      for (int i = 0; i < 3; ++i) EXPECT_LT(lib.Open(kCom3, 8192, 1024), 0);
      EXPECT_EQ(LastError(lib), "COM3: no such port");
      EXPECT_EQ(OpenFdCount(), fdsOpen - 1);
      MakePty();
    }
    ASSERT_GE(lib.Open(kCom3, 8192, 1024), 0) << LastError(lib);
    EXPECT_EQ(lib.Lost(kCom3), 0);
    EXPECT_EQ(OpenFdCount(), fdsOpen + (way.newDevice ? 1 : 0));  // + the new board's side
    const std::string all = AllByteValues();
    WriteMaster(all);
    EXPECT_EQ(ReadPort(lib, all.size()), all);
    std::this_thread::sleep_for(20ms);
    EXPECT_LE(lib.Read(kCom3, buffer, sizeof buffer), 0);
    EXPECT_EQ(lib.Write(kCom3, "-v\r", 3), 3);
    EXPECT_EQ(ReadMaster(4, 300ms), "-v\r");

    const std::string said = err.Text();
    EXPECT_EQ(Occurrences(said, "COM3 has gone away"), 1u) << said;
    EXPECT_EQ(Occurrences(said, "cannot open COM3 (COM3)"), way.newDevice ? 1u : 0u) << said;
    EXPECT_EQ(Occurrences(said, "\n"), way.newDevice ? 2u : 1u) << said;
  }
}

TEST_F(SerialPtyTest, WriteToStuckPortGivesUp) {
  MakePty();  // nobody ever reads the controlling side
  PosixSerialLibrary lib;
  ASSERT_GE(lib.Open(kCom3, 8192, 1024), 0);
  const std::string lots(1 << 20, 'z');
  const auto before = Clock::now();
  const int32_t sent = lib.Write(kCom3, lots.data(), static_cast<int32_t>(lots.size()));
  const auto took = Clock::now() - before;
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<int32_t>(lots.size()));
  EXPECT_LT(took, 5s);
}

// The link thread reads all the time while the GUI thread opens, writes and
// closes. Between opens the freed descriptor numbers are taken by files that
// would give other bytes (/dev/zero, a pipe full of 'X'): a read that used a
// stale descriptor would show them.
TEST_F(SerialPtyTest, ReadsDuringOpenWriteCloseNeverUseAStaleDescriptor) {
  MakePty();
  PosixSerialLibrary lib;
  std::atomic<bool> stop{false};
  std::atomic<bool> closed{true};  // set only after Close returned, cleared before Open
  std::atomic<size_t> goodBytes{0};
  std::atomic<size_t> foreignBytes{0};
  std::atomic<size_t> readsWhileClosed{0};

  std::thread reader([&] {
    char buffer[SerialLibrary::ReadBufferSize];
    while (!stop.load()) {
      const bool closedBefore = closed.load();
      const int32_t n = lib.Read(kCom3, buffer, sizeof buffer);
      const bool closedAfter = closed.load();
      if (n <= 0) {
        std::this_thread::yield();
        continue;
      }
      if (closedBefore && closedAfter) ++readsWhileClosed;
      for (int32_t i = 0; i < n; ++i) (buffer[i] == 'P' ? goodBytes : foreignBytes)++;
    }
  });

  const auto deadline = Clock::now() + 3s;
  int rounds = 0;
  for (; rounds < 300 && Clock::now() < deadline; ++rounds) {
    closed.store(false);
    ASSERT_GE(lib.Open(kCom3, 8192, 1024), 0) << LastError(lib);
    const size_t had = goodBytes.load();
    WriteMaster("PPPP");
    EXPECT_EQ(lib.Write(kCom3, "w", 1), 1);
    EXPECT_EQ(ReadMaster(1), "w");
    for (const auto until = Clock::now() + 100ms;
         goodBytes.load() == had && Clock::now() < until;) {
      std::this_thread::sleep_for(50us);
    }
    lib.Close(kCom3);
    closed.store(true);

    int trap[2];
    ASSERT_EQ(::pipe(trap), 0);
    const std::string xs(64, 'X');
    ASSERT_EQ(::write(trap[1], xs.data(), xs.size()), 64);
    std::vector<int> zeros;
    for (int i = 0; i < 3; ++i) zeros.push_back(::open("/dev/zero", O_RDONLY));
    std::this_thread::sleep_for(200us);
    for (const int fd : zeros) ::close(fd);
    ::close(trap[0]);
    ::close(trap[1]);
  }
  stop.store(true);
  reader.join();

  EXPECT_EQ(foreignBytes.load(), 0u);
  EXPECT_EQ(readsWhileClosed.load(), 0u);
  EXPECT_GT(goodBytes.load(), 0u) << "the reader never saw the port open in " << rounds
                                  << " rounds";
}

}  // namespace
