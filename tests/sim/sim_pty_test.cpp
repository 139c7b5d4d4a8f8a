// The controller-sim program on a real pseudo-terminal, talked to through its
// COM link the way the tool opens a port.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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

// A TCP connection to the receiver on 127.0.0.1:`port`, non-blocking; -1 if
// refused. `receiveBuffer`: the socket's receive buffer, if not the default.
int ConnectReceiver(int port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Sends `request` and returns the answer line, LF included ("" if none came).
std::string Ask(int fd, const std::string& request = "l STRENGTH\n") {
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  const std::string got = ReadUntil(fd, "\n");
  return got.ends_with('\n') ? got : "";
}

// Whether the far end hangs up on `fd` within `wait`, what it sent before
// that aside.
bool HungUpOn(int fd, Clock::duration wait = 3s) {
  const auto deadline = Clock::now() + wait;
  while (Clock::now() < deadline) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 10) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
  return false;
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

  // Starts the program with a receiver on a free port and returns the port,
  // after checking both lines on stdout.
  int StartWithReceiver(std::vector<std::string> args) {
    args.insert(args.begin(), {"--receiver", "0"});
    Start(args);
    const std::string ready = ReadyLine();
    EXPECT_TRUE(ready.starts_with("controller-sim: board on ")) << ready;
    const std::string line = ReadyLine();
    std::smatch m;
    if (!std::regex_match(line, m,
                          std::regex("controller-sim: receiver on 127\\.0\\.0\\.1:([0-9]+)\n"))) {
      ADD_FAILURE() << line;
      return -1;
    }
    return std::stoi(m[1]);
  }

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

// The receiver answers from the rotors' angles of the moment, promptly, and
// goes on answering while the board is unplugged.
TEST_F(SimPtyTest, ReceiverFollowsTheRotors) {
  const int port = StartWithReceiver({"--target", "90,30", "--true-ref", "180.8,-0.5", "--noise",
                                      "0", "--azi-rate", "200", "--ele-rate", "200"});
  ASSERT_GT(port, 0);
  const int client = ConnectReceiver(port);
  ASSERT_GE(client, 0) << std::strerror(errno);
  // At rotor 0, 0 the dish looks at 180.8, -0.5: nothing but the floor.
  EXPECT_EQ(Ask(client), "-75\n");
  EXPECT_EQ(Ask(client, "\\get_level STRENGTH\r\n"), "-75\n");
  EXPECT_EQ(Ask(client, "f\n"), "RPRT -11\n");

  const int fd = OpenLikeTheTool(Path("COM1"));
  ASSERT_GE(fd, 0) << std::strerror(errno);
  WriteAll(fd, "azi-90.80\rele30.50\r");
  const std::string moved = ReadUntil(fd, "AZ arrived -90.8\r\n");
  EXPECT_TRUE(moved.ends_with("AZ arrived -90.8\r\n")) << moved;
  EXPECT_EQ(Ask(client), "-40\n");
  // Half the beamwidth off: 3 dB down.
  WriteAll(fd, "ele32.00\r");
  ReadUntil(fd, "EL arrived 32.0\r\n");
  EXPECT_EQ(Ask(client), "-43\n");
  CloseLikeTheTool(fd);

  // Requests are answered as they come, not at the loop's next tick of 50 ms.
  const auto start = Clock::now();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Ask(client), "-43\n");
  EXPECT_LT(Clock::now() - start, 200ms);

  ASSERT_EQ(::kill(pid_, SIGUSR1), 0);
  EXPECT_EQ(ReadyLine(), "controller-sim: unplugged\n");
  EXPECT_EQ(Ask(client), "-43\n");

  ASSERT_EQ(::send(client, "q\n", 2, MSG_NOSIGNAL), 2);
  EXPECT_TRUE(HungUpOn(client));
  ::close(client);
  StopAndExpectCleanExit();
}

// Clients that flood, never read, hang up mid-answer or come too many do not
// stop the board or the other clients.
TEST_F(SimPtyTest, ReceiverShrugsOffBadClients) {
  const int port = StartWithReceiver({"--target", "90,30", "--noise", "0"});
  ASSERT_GT(port, 0);
  const int good = ConnectReceiver(port);
  ASSERT_GE(good, 0);
  ASSERT_EQ(Ask(good), "-75\n");

  // Requests by the megabyte, the replies never read: once the kernel's
  // buffers are full and the program holds more than it should, cut off.
  const int flood = ConnectReceiver(port, 4096);
  ASSERT_GE(flood, 0);
  std::string requests;
  for (int i = 0; i < 1000; ++i) requests += "l STRENGTH\nxyz\n";
  int sendError = 0;
  for (const auto deadline = Clock::now() + 20s; sendError == 0 && Clock::now() < deadline;) {
    const ssize_t n = ::send(flood, requests.data(), requests.size(), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) sendError = errno;
    if (n < 0 && errno == EAGAIN) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(sendError == ECONNRESET || sendError == EPIPE) << std::strerror(sendError);
  ::close(flood);

  // Gone with replies unread: no SIGPIPE takes the program down.
  for (int i = 0; i < 5; ++i) {
    const int rude = ConnectReceiver(port);
    ASSERT_GE(rude, 0);
    for (int j = 0; j < 200; ++j) ::send(rude, "l STRENGTH\n", 11, MSG_NOSIGNAL);
    const linger reset{1, 0};
    ::setsockopt(rude, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(rude);
  }
  std::this_thread::sleep_for(200ms);

  // Eight at a time: the good one and seven more; a ninth is hung up on.
  std::vector<int> more;
  for (int i = 0; i < 7; ++i) {
    more.push_back(ConnectReceiver(port));
    ASSERT_GE(more.back(), 0);
    EXPECT_EQ(Ask(more.back()), "-75\n") << i;
  }
  const int ninth = ConnectReceiver(port);
  ASSERT_GE(ninth, 0);
  EXPECT_TRUE(HungUpOn(ninth));
  ::close(ninth);
  ::close(more.back());
  more.pop_back();
  std::this_thread::sleep_for(200ms);
  const int again = ConnectReceiver(port);
  ASSERT_GE(again, 0);
  EXPECT_EQ(Ask(again), "-75\n");
  ::close(again);
  for (const int fd : more) ::close(fd);

  EXPECT_EQ(Ask(good), "-75\n");
  const int fd = OpenLikeTheTool(Path("COM1"));
  ASSERT_GE(fd, 0);
  WriteAll(fd, "-v\r");
  EXPECT_EQ(ReadUntil(fd, "\r\n"), "controller-sim v1.0\r\n");
  CloseLikeTheTool(fd);
  ::close(good);
  StopAndExpectCleanExit();
}

TEST_F(SimPtyTest, ReceiverOptionMistakesAndATakenPort) {
  const std::vector<std::vector<std::string>> mistakes = {
      {"--target", "90,30"},  // no --receiver
      {"--noise", "1"},
      {"--receiver", "0"},                     // no --target
      {"--receiver", "0", "--target", "sun"},  // no --station
      {"--receiver", "0", "--target", "90,30", "--station", "52,13"},
      {"--receiver", "0", "--target", "90"},
      {"--receiver", "0", "--target", "90,95"},
      {"--receiver", "0", "--target", "geo:200", "--station", "52,13"},
      {"--receiver", "0", "--target", "moon", "--station", "95,13"},
      {"--receiver", "0", "--target", "90,30", "--beam", "0"},
      {"--receiver", "0", "--target", "90,30", "--noise", "-1"},
      {"--receiver", "0", "--target", "90,30", "--true-ref", "180"},
      {"--receiver", "0", "--target", "90,30", "--peak-db", "-80"},
      {"--receiver", "0", "--target", "90,30", "--seed", "x"},
      {"--receiver", "65536", "--target", "90,30"},
  };
  for (const auto& args : mistakes) {
    SCOPED_TRACE(testing::Message() << args[0] << " " << args[1] << " ... " << args.back());
    Start(args);
    const int status = WaitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    ::close(out_);
    out_ = -1;
  }

  // A port someone else listens on: exit 1, before any link is made.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size), 0);
  Start({"--receiver", std::to_string(ntohs(address.sin_port)), "--target", "sun", "--station",
         "52.5,13.4,34"});
  EXPECT_EQ(ReadyLine(), "");
  const int status = WaitForExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path("COM1"))));
  ::close(taken);
}

}  // namespace
