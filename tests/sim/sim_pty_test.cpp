// The controller-sim program on a real pseudo-terminal, talked to through its
// COM link the way the tool opens a port.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "link/posix_serial.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The tool's Open, minus its error reporting: exclusive, raw, flushed.
int OpenLikeTheTool(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::ioctl(fd, TIOCEXCL) != 0) {
    ::close(fd);
    return -1;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    ::close(fd);
    return -1;
  }
  ::tcflush(fd, TCIOFLUSH);
  return fd;
}

void CloseLikeTheTool(int fd) {
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads until `until` has arrived or `wait` is over; returns all that came.
std::string ReadUntil(int fd, const std::string& until, Clock::duration wait = 3s) {
  std::string got;
  const auto deadline = Clock::now() + wait;
  while (got.find(until) == std::string::npos && Clock::now() < deadline) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 10) <= 0) continue;
    char chunk[512];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

// Each test runs the program in a directory of its own.
class SimPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/sim_pty_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    std::filesystem::remove_all(dir_);
  }

  // Starts the program with `args` after --dir; stdout comes to out_.
  void Start(std::vector<std::string> args) {
    args.insert(args.begin(), {CONTROLLER_SIM_PATH, "--dir", dir_});
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::dup2(pipeFds[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
  }

  // The next line on stdout, or "" if none came within 5 s.
  std::string ReadyLine() {
    std::string line;
    const auto deadline = Clock::now() + 5s;
    while (!line.ends_with('\n') && Clock::now() < deadline) {
      pollfd pfd{out_, POLLIN, 0};
      if (::poll(&pfd, 1, 10) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      line.push_back(c);
    }
    return line.ends_with('\n') ? line : "";
  }

  // Waits up to 5 s for the program to end; its wait status, or -1.
  int WaitForExit() {
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
      int status = 0;
      rusage usage{};
      if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        pid_ = -1;
        cpu_ = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        return status;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  void StopAndExpectCleanExit() {
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    const int status = WaitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  pid_t pid_ = -1;
  int out_ = -1;
  Clock::duration cpu_{};  // processor time the program used, once it has ended
};

TEST_F(SimPtyTest, AnswersThroughItsLinkAcrossReopensAndCleansUp) {
  Start({"--azi-rate", "50"});
  const std::string ready = ReadyLine();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(ready, m,
                               std::regex("controller-sim: board on (/dev/pts/[0-9]+), "
                                          "linked as (.*)\n")))
      << ready;
  EXPECT_EQ(m[2], Path("COM1"));
  EXPECT_EQ(std::filesystem::read_symlink(Path("COM1")), m[1].str());

  // The tool opens and closes the port at will; each opener gets a working board.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int fd = OpenLikeTheTool(Path("COM1"));
    ASSERT_GE(fd, 0) << std::strerror(errno);
    WriteAll(fd, "-v\r");
    EXPECT_EQ(ReadUntil(fd, "\r\n"), "controller-sim v1.0\r\n");
    // Back and forth, so that every round is a move.
    const bool out = round % 2 == 0;
    WriteAll(fd, out ? "azi 12.50\r" : "azi-12.50\r");
    const std::string want = out ? "OK azi target 12.50\r\nAZ arrived 12.5\r\n"
                                 : "OK azi target -12.50\r\nAZ arrived -12.5\r\n";
    EXPECT_EQ(ReadUntil(fd, want), want);
    CloseLikeTheTool(fd);
    std::this_thread::sleep_for(150ms);  // long enough for the board to see the hang-up
  }

  StopAndExpectCleanExit();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path("COM1"))));
}

// Nothing the board says while the port is closed reaches the next opener,
// and waiting for one does not spin on the hang-up.
TEST_F(SimPtyTest, ClosedPortGetsNothingQueuedAndCostsNoProcessor) {
  Start({"--reply-every", "100", "--reply-text", "TICK"});
  ASSERT_FALSE(ReadyLine().empty());
  int fd = OpenLikeTheTool(Path("COM1"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadUntil(fd, "\r\n"), "TICK\r\n");
  CloseLikeTheTool(fd);
  std::this_thread::sleep_for(1s);

  // Without the tool's flush on open: what a plain terminal program would see.
  fd = ::open(Path("COM1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const std::string got = ReadUntil(fd, "\r\n", 1s);
  EXPECT_EQ(got, "TICK\r\n");
  ::close(fd);
  StopAndExpectCleanExit();
  EXPECT_LT(cpu_, 300ms);
}

// The project's own serial layer, as the tool uses it, against the program.
TEST_F(SimPtyTest, ToolSerialLayerTalksToIt) {
  Start({"--port", "3"});
  ASSERT_FALSE(ReadyLine().empty());
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);  // the layer finds COM links in the working directory

  constexpr int32_t kCom3 = 2;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    PosixSerialLibrary lib;
    ASSERT_GE(lib.Open(kCom3, 8192, 1024), 0);
    EXPECT_EQ(lib.SetLineFormat(kCom3, 0, 0, 8), 0);
    EXPECT_EQ(lib.SetRate(kCom3, 5), 0);
    EXPECT_EQ(lib.Write(kCom3, "ele-15.00\r", 10), 10);
    std::string got;
    const std::string want = "OK ele target -15.00\r\n";
    for (const auto deadline = Clock::now() + 3s;
         got.size() < want.size() && Clock::now() < deadline;) {
      char buffer[SerialLibrary::ReadBufferSize];
      const int32_t n = lib.Read(kCom3, buffer, sizeof buffer);
      ASSERT_GE(n, 0) << "the layer took the port for gone";
      got.append(buffer, static_cast<size_t>(n));
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(got, want);
    lib.Close(kCom3);
  }
  ASSERT_EQ(::chdir(cwd), 0);
  StopAndExpectCleanExit();
}

TEST_F(SimPtyTest, LinkNameAndWhatIsAlreadyThere) {
  // A link left behind by an earlier run is replaced.
  ASSERT_EQ(::symlink("/dev/pts/nonexistent", Path("COM7").c_str()), 0);
  Start({"--port", "7"});
  ASSERT_FALSE(ReadyLine().empty());
  const int fd = OpenLikeTheTool(Path("COM7"));
  ASSERT_GE(fd, 0);
  WriteAll(fd, "-v\r");
  EXPECT_EQ(ReadUntil(fd, "\r\n"), "controller-sim v1.0\r\n");
  CloseLikeTheTool(fd);
  StopAndExpectCleanExit();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path("COM7"))));

  // --link names it freely.
  Start({"--link", "ttyBOARD"});
  EXPECT_TRUE(ReadyLine().ends_with("linked as " + Path("ttyBOARD") + "\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("ttyBOARD")));
  StopAndExpectCleanExit();
}

TEST_F(SimPtyTest, RefusesToReplaceARegularFile) {
  { std::ofstream(Path("COM1")) << "keep me"; }
  Start({});
  EXPECT_EQ(ReadyLine(), "");
  const int status = WaitForExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream file(Path("COM1"));
  std::string text;
  std::getline(file, text);
  EXPECT_EQ(text, "keep me");
}

// SIGUSR1 pulls the board's plug and the next one puts it back: the tool's
// side hangs up and the link goes; then a new pseudo-terminal under the same
// name answers, with the rotors where the unplugged board left them.
TEST_F(SimPtyTest, Sigusr1UnplugsAndPlugsBackIn) {
  Start({"--port", "3", "--azi-rate", "5"});
  const std::regex readyLine("controller-sim: board on (/dev/pts/[0-9]+), linked as (.*)\n");
  std::smatch m;
  std::string line = ReadyLine();
  ASSERT_TRUE(std::regex_match(line, m, readyLine)) << line;
  const int oldFd = OpenLikeTheTool(Path("COM3"));
  ASSERT_GE(oldFd, 0) << std::strerror(errno);
  // A move of 3 s, under way while the board is unplugged.
  WriteAll(oldFd, "azi15\r");
  EXPECT_EQ(ReadUntil(oldFd, "\r\n"), "OK azi target 15.00\r\n");

  ASSERT_EQ(::kill(pid_, SIGUSR1), 0);
  EXPECT_EQ(ReadyLine(), "controller-sim: unplugged\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path("COM3"))));
  pollfd pfd{oldFd, POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 1000), 1);
  EXPECT_NE(pfd.revents & POLLHUP, 0) << pfd.revents;
  char byte;
  EXPECT_LE(::read(oldFd, &byte, 1), 0);
  EXPECT_EQ(::write(oldFd, "-v\r", 3), -1);
  CloseLikeTheTool(oldFd);

  ASSERT_EQ(::kill(pid_, SIGUSR1), 0);
  line = ReadyLine();
  ASSERT_TRUE(std::regex_match(line, m, readyLine)) << line;
  EXPECT_EQ(m[2], Path("COM3"));
  EXPECT_EQ(std::filesystem::read_symlink(Path("COM3")), m[1].str());
  const int fd = OpenLikeTheTool(Path("COM3"));
  ASSERT_GE(fd, 0) << std::strerror(errno);
  WriteAll(fd, "-v\r");
  // The move goes on to its end: a freshly started board would know no target.
  const std::string got = ReadUntil(fd, "AZ arrived 15.0\r\n", 8s);
  EXPECT_TRUE(got.starts_with("controller-sim v1.0\r\n")) << got;
  EXPECT_TRUE(got.ends_with("AZ arrived 15.0\r\n")) << got;
  CloseLikeTheTool(fd);

  // Stopped while unplugged, it ends as cleanly and leaves no link behind.
  ASSERT_EQ(::kill(pid_, SIGUSR1), 0);
  EXPECT_EQ(ReadyLine(), "controller-sim: unplugged\n");
  StopAndExpectCleanExit();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path("COM3"))));
}

TEST_F(SimPtyTest, SigintStopsItToo) {
  Start({});
  ASSERT_FALSE(ReadyLine().empty());
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  const int status = WaitForExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path("COM1"))));
}

}  // namespace
