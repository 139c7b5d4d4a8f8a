// Latency of the tool's rotator server, as a whole program, beside Hamlib's
// own rotctld, each driving a board that is a pseudo-terminal held here:
//  - the tool (build/commissioning-tool, offscreen platform) in a temporary
//    working folder, its COM3 a link to a pty, params.cfg `[comport]=COM3` and
//    `[rotctld]=0`; the port it listens on is read from its standard error;
//  - `rotctld -m 202` (EasycommII) on the other pty, 127.0.0.1, a free port.
// Measured, alternating between the two at every command so that both see
// the same load:
//  1. `P az el` written on TCP until the whole position is readable on the
//     board's side (the tool: `azi…\r` then `ele…\r`; rotctld: one
//     `AZ… EL…\n` line), and until the `RPRT` reply is read. Angles differ at
//     every command; the next command to the tool comes 25 ms or more after
//     the previous one completed, so its server never holds one back.
//  2. `p` until both reply lines are read. rotctld asks the board (`AZ EL \n`)
//     and this board answers at once with the last position; the tool answers
//     from the position it was last told, without the board.
// Prints figures; asserts nothing.
//   bench_rotctld_latency [COMMANDS]   (default 1000)
// CT_TOOL and CT_ROTCTLD name other programs to run.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/figures.h"
#include "tests/support/linked_pty.h"

namespace {

using bench::Clock;
using bench::Ms;

void PrintSpread(const char* what, std::vector<double> v) {
  std::printf("    %-30s %s\n", what, bench::Spread(std::move(v)).c_str());
}

std::string Shown(const std::string& text) {
  std::string shown;
  for (char c : text) {
    if (c == '\r')
      shown += "\\r";
    else if (c == '\n')
      shown += "\\n";
    else
      shown += c;
  }
  return shown;
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string Now() {
  char text[64];
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

void CloseOnExec(int fd) {
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Starts `args` in `dir` with standard error into `errFile`; the child is
// ended with this program, however it ends.
pid_t Spawn(const std::vector<std::string>& args, const std::string& dir,
            const std::string& errFile) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int null = ::open("/dev/null", O_RDWR);
  const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (null < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(err, 2);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

bool Exited(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// A port free at the moment of asking; rotctld cannot be told to pick one.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

struct Server {
  std::string name;
  pid_t pid = -1;
  LinkedPty pty;
  int socket = -1;
  char boardEnd = '\n';  // what ends a command line on the board's side
  int boardLines = 1;    // command lines per position
  bool answersPolls = false;
  double azimuth = 0, elevation = 0;  // the last position, for a poll's answer

  std::string setSample, pollSample, pollRequest, pollAnswer, badReply;
  std::vector<double> toBoard, toReply, pollRoundTrip;
  int lost = 0, bad = 0, stray = 0;
};

// Reads whatever is waiting on `fd` without blocking; the byte count.
std::size_t Discard(int fd) {
  std::size_t total = 0;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return total;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
  }
}

struct Exchange {
  bool complete = false;
  Clock::duration toBoard{}, toReply{};
  std::string board, reply;
};

// Writes `command` and waits until `boardLines` lines are complete on the
// board's side and a reply of `replyLines` lines (or an RPRT) on the socket.
Exchange Run(Server& s, const std::string& command, int boardLines, int replyLines) {
  s.stray += static_cast<int>(Discard(s.pty.board) + Discard(s.socket));
  Exchange x;
  int boardSeen = 0, replySeen = 0;
  bool boardDone = boardLines == 0, replyDone = false;
  const auto t0 = Clock::now();
  if (::write(s.socket, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
    return x;
  const auto deadline = t0 + std::chrono::seconds(3);
  std::string request;
  while (!(boardDone && replyDone)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return x;
    pollfd fds[2] = {{s.pty.board, POLLIN, 0}, {s.socket, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t n = ::read(s.pty.board, buffer, sizeof buffer);
      const auto now = Clock::now();
      for (ssize_t i = 0; i < n; ++i) {
        x.board += buffer[i];
        request += buffer[i];
        if (buffer[i] == s.boardEnd && ++boardSeen == boardLines && !boardDone) {
          boardDone = true;
          x.toBoard = now - t0;
        }
        if (buffer[i] == '\n' && s.answersPolls) {
          if (request.rfind("AZ EL", 0) == 0) {
            char answer[64];
            const int size =
                std::snprintf(answer, sizeof answer, "AZ%.1f EL%.1f\n", s.azimuth, s.elevation);
            if (::write(s.pty.board, answer, static_cast<std::size_t>(size)) != size) return x;
            s.pollRequest = request;
            s.pollAnswer = answer;
          }
          request.clear();
        }
      }
    }
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = ::read(s.socket, buffer, sizeof buffer);
      const auto now = Clock::now();
      if (n <= 0) return x;
      for (ssize_t i = 0; i < n; ++i) {
        x.reply += buffer[i];
        if (buffer[i] == '\n' && !replyDone &&
            (++replySeen == replyLines || x.reply.rfind("RPRT", 0) == 0)) {
          replyDone = true;
          x.toReply = now - t0;
        }
      }
    }
  }
  x.complete = true;
  return x;
}

void SetPosition(Server& s, double azimuth, double elevation, bool counted) {
  char command[64];
  std::snprintf(command, sizeof command, "P %.2f %.2f\n", azimuth, elevation);
  const Exchange x = Run(s, command, s.boardLines, 1);
  s.azimuth = azimuth;
  s.elevation = elevation;
  if (!counted) return;
  if (!x.complete) {
    ++s.lost;
    return;
  }
  if (x.reply != "RPRT 0\n") {
    ++s.bad;
    s.badReply = x.reply;
    return;
  }
  s.setSample = std::string(command) + " -> " + x.board;
  s.toBoard.push_back(Ms(x.toBoard));
  s.toReply.push_back(Ms(x.toReply));
}

void GetPosition(Server& s) {
  const Exchange x = Run(s, "p\n", 0, 2);
  if (!x.complete) {
    ++s.lost;
    return;
  }
  if (x.reply.rfind("RPRT", 0) == 0) {
    ++s.bad;
    s.badReply = x.reply;
    return;
  }
  s.pollSample = x.reply;
  s.pollRoundTrip.push_back(Ms(x.toReply));
}

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool OpenBoard(Server& s, const std::string& link) {
  s.pty = OpenLinkedPty(link);
  if (s.pty.board < 0) return false;
  // Held open here as well, so the board's side never sees a hang-up between
  // the programs' opens; neither child inherits either side.
  CloseOnExec(s.pty.board);
  CloseOnExec(s.pty.port);
  return true;
}

bool StartTool(Server& tool, const std::string& program, const std::string& dir) {
  if (!OpenBoard(tool, dir + "/COM3")) return false;
  std::ofstream(dir + "/params.cfg") << "[comport]=COM3\n[rotctld]=0\n";
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string errFile = dir + "/tool.err";
  tool.pid = Spawn({program}, dir, errFile);
  static const std::string kListening = "rotctld: listening on 127.0.0.1:";
  for (int i = 0; i < 3000; ++i) {
    const std::string err = ReadFile(errFile);
    const std::size_t at = err.find(kListening);
    if (at != std::string::npos && err.find('\n', at) != std::string::npos) {
      tool.socket = ConnectLoopback(std::atoi(err.c_str() + at + kListening.size()));
      return tool.socket >= 0;
    }
    if (Exited(tool.pid)) {
      std::fprintf(stderr, "%s ended:\n%s", program.c_str(), err.c_str());
      tool.pid = -1;
      return false;
    }
    Sleep(10);
  }
  return false;
}

bool StartRotctld(Server& rotctld, const std::string& program, const std::string& dir) {
  if (!OpenBoard(rotctld, dir + "/rotator")) return false;
  const std::string device = ::ttyname(rotctld.pty.port);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string port = std::to_string(FreePort());
    rotctld.pid =
        Spawn({program, "-m", "202", "-r", device, "-s", "9600", "-T", "127.0.0.1", "-t", port},
              dir, dir + "/rotctld.err");
    for (int i = 0; i < 500 && rotctld.pid > 0; ++i) {
      rotctld.socket = ConnectLoopback(std::atoi(port.c_str()));
      if (rotctld.socket >= 0) return true;
      if (Exited(rotctld.pid)) rotctld.pid = -1;
      Sleep(10);
    }
    Stop(rotctld.pid);
    rotctld.pid = -1;
  }
  std::fprintf(stderr, "%s did not listen:\n%s", program.c_str(),
               ReadFile(dir + "/rotctld.err").c_str());
  return false;
}

void Report(const Server& s) {
  std::printf("  %s\n", s.name.c_str());
  std::printf("    last P and what the board read: %s\n", Shown(s.setSample).c_str());
  PrintSpread("P to command complete on board", s.toBoard);
  PrintSpread("P to RPRT reply", s.toReply);
  std::printf("    last p reply: %s", Shown(s.pollSample).c_str());
  if (!s.pollRequest.empty())
    std::printf("  (board asked %s, answered %s)", Shown(s.pollRequest).c_str(),
                Shown(s.pollAnswer).c_str());
  std::printf("\n");
  PrintSpread("p round trip", s.pollRoundTrip);
  std::printf("    not complete within 3 s: %d; error replies: %d%s%s; stray bytes: %d\n", s.lost,
              s.bad, s.bad > 0 ? ", last " : "", Shown(s.badReply).c_str(), s.stray);
}

}  // namespace

int main(int argc, char** argv) {
  const int commands = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (commands < 1) return 2;
  const char* toolPath = std::getenv("CT_TOOL");
  const char* rotctldPath = std::getenv("CT_ROTCTLD");
  const std::string toolProgram = toolPath != nullptr ? toolPath : CT_TOOL_PATH;
  const std::string rotctldProgram = rotctldPath != nullptr ? rotctldPath : "rotctld";
  std::signal(SIGPIPE, SIG_IGN);

  char pattern[] = "/tmp/bench_rotctld.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;

  Server tool, rotctld;
  tool.name = "commissioning-tool, [rotctld]=0 (" + toolProgram + ")";
  tool.boardEnd = '\r';
  tool.boardLines = 2;
  rotctld.name = "Hamlib rotctld -m 202 (EasycommII), default serial timing";
  rotctld.answersPolls = true;

  const std::string startTime = Now();
  const std::string startLoad = LoadAverage();
  int status = 1;
  const bool toolUp = StartTool(tool, toolProgram, dir);
  // Without Hamlib the tool is still measured, alone.
  const bool rotctldUp = toolUp && StartRotctld(rotctld, rotctldProgram, dir);
  if (toolUp) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> jitter(0, 10);
    std::vector<Server*> running{&tool};
    if (rotctldUp) running.push_back(&rotctld);
    // Past start-up: the window shown, the first paints and page faults done.
    for (int i = 0; i < 20; ++i) {
      for (Server* s : running) {
        SetPosition(*s, 10.0 + i, 5.0 + i, false);
        Sleep(30);
      }
    }
    // Distinct angles at every command: 7919 and 613 are prime to the ranges.
    for (int i = 0; i < commands; ++i) {
      const double azimuth = static_cast<double>(i * 7919 % 36000) / 100.0;
      const double elevation = static_cast<double>(i * 613 % 9000) / 100.0;
      SetPosition(tool, azimuth, elevation, true);
      Sleep(25 + jitter(random));
      if (rotctldUp) SetPosition(rotctld, azimuth, elevation, true);
      Sleep(5);
    }
    for (int i = 0; i < commands; ++i) {
      for (Server* s : running) {
        GetPosition(*s);
        Sleep(2 + jitter(random) / 5);
      }
    }
    status = 0;
  }
  const std::string endLoad = LoadAverage();
  for (Server* s : {&tool, &rotctld}) {
    if (s->socket >= 0) ::close(s->socket);
    Stop(s->pid);
    if (s->pty.board >= 0) ::close(s->pty.board);
    if (s->pty.port >= 0) ::close(s->pty.port);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (status != 0) return status;

  std::printf(
      "rotator servers on pseudo-terminals, %d P and %d p commands each, alternating (from %s; "
      "load average %s at the start, %s at the end)\n",
      commands, commands, startTime.c_str(), startLoad.c_str(), endLoad.c_str());
  Report(tool);
  if (rotctldUp)
    Report(rotctld);
  else
    std::printf("  %s: not started, no comparison\n", rotctldProgram.c_str());
  return 0;
}
