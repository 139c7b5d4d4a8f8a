// Clients of the tool's rotator server for the end-to-end tests: a tracking
// program as Gpredict talks to it, and clients that misbehave.
//   rotctl_client ask PORT TEXT...
//       sends each TEXT (C escapes \r \n \t \0 \\ \xHH) in one send and prints
//       the reply, escaped, one line per TEXT: all that came until 300 ms
//       passed without more, "<none>" when nothing came in 5 s, with
//       " <closed>" when the server closed the connection
//   rotctl_client batch PORT TEXT
//       sends TEXT (escapes as for ask) in one send and closes its sending
//       side at once, as `printf ... | nc -N` does, then prints all that came
//       back, escaped, until the server closed the connection (or 5 s passed:
//       "<open>" at the end)
//   rotctl_client gpredict PORT [--for SECONDS] [AZ EL]...
//       what Gpredict's rotator controller does under a German locale: "p\n"
//       and one recv, which must hold the whole reply (two numbers with a
//       decimal point); then "P %.2f %.2f\n" written with decimal commas and
//       one recv, which must be exactly "RPRT 0\n"; 100 ms between cycles.
//       Goes through the positions once, or over and over for SECONDS or until
//       SIGUSR1; a p after this client's P, and a last one, must answer that
//       position. Without positions it only asks. Prints each exchange and the slowest reply; exits
//       1 on any reply that is not as Gpredict needs it
//   rotctl_client idle PORT N
//       opens N connections and sends half a line ("\get_") on each, prints
//       "holding N", and waits for SIGUSR1 (at most 120 s); then ends each
//       line ("pos\n") and prints how many answered with a position and how
//       many connections the server had closed
//   rotctl_client flood PORT SECONDS
//       P lines as fast as the server takes them, reading the replies; the
//       i-th position (from 1) is ((i % 36000) / 100, (i / 36000) / 100), so
//       that its number can be told from the rotor angles. Prints how many
//       were sent, the replies that were not "RPRT 0", and the last position
//       as "last P AZ EL"
//   rotctl_client garbage PORT SEED COUNT [--no-line-end]
//       COUNT random bytes from SEED (NULs and 8-bit bytes among them; never
//       'P' or '\', so that no line can set a position), while reading what
//       comes back; --no-line-end leaves out CR and LF too. Prints what was
//       sent and received and whether the server closed the connection
//   rotctl_client deaf PORT SECONDS
//       sends "\dump_state\n" over and over and never reads a reply, until the
//       server closes the connection or SECONDS pass; prints what was sent and
//       whether the server closed the connection
//   rotctl_client reset PORT BYTES TIMES
//       TIMES connections, each sending BYTES of "p\n" lines and "q\n" without
//       reading a reply, then closed with a reset (SO_LINGER 0) while the
//       server is still answering
// The server is at 127.0.0.1. Exit code 2: usage, or no connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopRequested = 0;
void OnStop(int) {
  stopRequested = 1;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void Usage() {
  std::fprintf(
      stderr,
      "usage: rotctl_client ask PORT TEXT... | batch PORT TEXT | gpredict PORT [--for S] [AZ "
      "EL]... |\n"
      "       idle PORT N | flood PORT SECONDS | garbage PORT SEED COUNT [--no-line-end] |\n"
      "       deaf PORT SECONDS | reset PORT BYTES TIMES\n");
  std::exit(2);
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "rotctl_client: connect to 127.0.0.1:%d: %s\n", port,
                 std::strerror(errno));
    std::exit(2);
  }
  return fd;
}

void SetNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// One recv, as Gpredict does it, after waiting up to `timeoutMs` for data.
// Nothing when none came; "" when the server closed the connection. The
// signal that asks a client to stop may come while it waits: the wait goes on.
std::optional<std::string> RecvOnce(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int ready = 0;
  while ((ready = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  if (ready <= 0) return std::nullopt;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

std::string Escape(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case 'x':
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
        break;
      default:
        out += c;
    }
  }
  return out;
}

int Ask(int port, const std::vector<std::string>& texts) {
  const int fd = Connect(port);
  bool closed = false;
  for (const std::string& text : texts) {
    std::string reply;
    if (!closed && SendAll(fd, Unescape(text))) {
      int wait = 5000;
      while (const std::optional<std::string> got = RecvOnce(fd, wait)) {
        if (got->empty()) {
          closed = true;
          break;
        }
        reply += *got;
        wait = 300;
      }
    } else {
      closed = true;
    }
    std::printf("%s%s\n", reply.empty() ? "<none>" : Escape(reply).c_str(),
                closed ? " <closed>" : "");
  }
  ::close(fd);
  return 0;
}

int Batch(int port, const std::string& text) {
  const int fd = Connect(port);
  SendAll(fd, Unescape(text));
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  bool closed = false;
  const auto start = Clock::now();
  while (!closed && MsSince(start) < 5000) {
    const std::optional<std::string> got = RecvOnce(fd, 100);
    if (got && got->empty()) closed = true;
    if (got) reply += *got;
  }
  std::printf("%s%s\n", Escape(reply).c_str(), closed ? "" : "<open>");
  ::close(fd);
  return 0;
}

const std::regex kPositionReply(R"((-?[0-9]+\.[0-9]+)\n(-?[0-9]+\.[0-9]+)\n)");

int Gpredict(int port, double seconds, const std::vector<double>& angles) {
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  ::sigaction(SIGUSR1, &stop, nullptr);
  const int fd = Connect(port);
  int faults = 0;
  int exchanges = 0;
  double slowest = 0;
  std::optional<std::pair<double, double>> mine;
  // One request, one recv; the reply or nothing when it did not come.
  const auto exchange = [&](const std::string& request) -> std::optional<std::string> {
    const auto start = Clock::now();
    if (!SendAll(fd, request)) return std::nullopt;
    const std::optional<std::string> reply = RecvOnce(fd, 10000);
    slowest = std::max(slowest, MsSince(start));
    ++exchanges;
    std::printf("%s -> %s (%.1f ms)\n", Escape(request).c_str(),
                reply ? Escape(*reply).c_str() : "nothing", MsSince(start));
    return reply;
  };
  const auto fault = [&](const char* what) {
    std::printf("FAULT: %s\n", what);
    ++faults;
  };
  // p with one recv; when this client set a position, it must come back.
  const auto ask = [&] {
    const std::optional<std::string> position = exchange("p\n");
    std::smatch match;
    if (!position || !std::regex_match(*position, match, kPositionReply)) {
      fault("p: not the whole two-line reply in one recv");
    } else if (mine && (std::fabs(std::stod(match[1]) - mine->first) > 0.005 ||
                        std::fabs(std::stod(match[2]) - mine->second) > 0.005)) {
      fault("p: not the position this client set");
    }
  };
  const auto start = Clock::now();
  do {
    const size_t count = std::max<size_t>(angles.size() / 2, 1);
    for (size_t k = 0; k < count && faults == 0; ++k) {
      ask();
      if (!angles.empty() && faults == 0) {
        char command[64];
        std::snprintf(command, sizeof command, "P %.2f %.2f\n", angles[2 * k], angles[2 * k + 1]);
        std::replace(command, command + std::strlen(command), '.', ',');
        if (exchange(command) != "RPRT 0\n") fault("P: reply not exactly RPRT 0 in one recv");
        mine = {std::round(angles[2 * k] * 100) / 100, std::round(angles[2 * k + 1] * 100) / 100};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } while (faults == 0 && stopRequested == 0 && MsSince(start) < seconds * 1000);
  if (mine && faults == 0) ask();
  std::printf("gpredict: %d exchanges, slowest reply %.1f ms, %d faults\n", exchanges, slowest,
              faults);
  ::close(fd);
  return faults == 0 ? 0 : 1;
}

int Idle(int port, int count) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    fds.push_back(Connect(port));
    SendAll(fds.back(), "\\get_");
  }
  std::printf("holding %d\n", count);
  std::fflush(stdout);
  const timespec limit{120, 0};
  if (sigtimedwait(&signals, nullptr, &limit) < 0) std::printf("no SIGUSR1 in 120 s\n");
  int answered = 0;
  int closed = 0;
  for (const int fd : fds) {
    const std::optional<std::string> reply =
        SendAll(fd, "pos\n") ? RecvOnce(fd, 5000) : std::string();
    if (reply && reply->empty()) ++closed;
    if (reply && std::regex_match(*reply, kPositionReply)) ++answered;
    ::close(fd);
  }
  std::printf("answered %d closed %d of %d\n", answered, closed, count);
  return 0;
}

int Flood(int port, double seconds) {
  const int fd = Connect(port);
  SetNonBlocking(fd);
  long sent = 0;
  long replies = 0;
  long others = 0;
  std::string out;
  std::string in;
  char last[64] = "none";
  const auto start = Clock::now();
  bool ok = true;
  // Lines are made only while sending; afterwards the rest goes out and every
  // reply is awaited, so the server has taken the last position on return.
  while (ok && (MsSince(start) < seconds * 1000 || !out.empty() || replies < sent)) {
    if (MsSince(start) > (seconds + 30) * 1000) {
      std::printf("flood: replies stopped, %ld of %ld\n", replies, sent);
      return 1;
    }
    if (MsSince(start) < seconds * 1000 && out.size() < 16384) {
      for (int k = 0; k < 256; ++k) {
        ++sent;
        const double azimuth = static_cast<double>(sent % 36000) / 100;
        const double elevation = static_cast<double>(sent / 36000) / 100;
        char line[64];
        std::snprintf(line, sizeof line, "P %.2f %.2f\n", azimuth, elevation);
        out += line;
        std::snprintf(last, sizeof last, "%.2f %.2f", azimuth, elevation);
      }
    }
    pollfd p{fd, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if ((p.revents & POLLOUT) != 0) {
      const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (n > 0) out.erase(0, static_cast<size_t>(n));
      if (n < 0 && errno != EAGAIN && errno != EINTR) ok = false;
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[65536];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) ok = false;
      if (n > 0) in.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = in.find('\n')) != std::string::npos) {
        ++replies;
        if (in.compare(0, end + 1, "RPRT 0\n") != 0) ++others;
        in.erase(0, end + 1);
      }
    }
  }
  std::printf("flood: %ld positions in %.0f ms, %ld replies, %ld not RPRT 0%s\n", sent,
              MsSince(start), replies, others, ok ? "" : ", connection lost");
  std::printf("last P %s\n", last);
  ::close(fd);
  return ok && others == 0 ? 0 : 1;
}

int Garbage(int port, unsigned seed, long count, bool noLineEnd) {
  const int fd = Connect(port);
  SetNonBlocking(fd);
  std::mt19937 generator(seed);
  long sent = 0;
  long received = 0;
  long lines = 0;
  bool closed = false;
  std::string chunk;
  auto quietSince = Clock::now();
  const auto start = Clock::now();
  // Until closed, or all sent and a second without anything back.
  while (!closed && (sent < count || MsSince(quietSince) < 1000)) {
    if (MsSince(start) > 60000) break;
    if (chunk.empty() && sent < count) {
      while (chunk.size() < 4096 && sent + static_cast<long>(chunk.size()) < count) {
        const auto c = static_cast<char>(generator() & 0xFF);
        if (c == 'P' || c == '\\' || (noLineEnd && (c == '\r' || c == '\n'))) continue;
        chunk += c;
      }
    }
    pollfd p{fd, static_cast<short>(POLLIN | (chunk.empty() ? 0 : POLLOUT)), 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if ((p.revents & POLLOUT) != 0) {
      const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n > 0) {
        chunk.erase(0, static_cast<size_t>(n));
        sent += n;
        quietSince = Clock::now();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        closed = true;
      }
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[65536];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        received += n;
        lines += std::count(buffer, buffer + n, '\n');
        quietSince = Clock::now();
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        closed = true;
      }
    }
  }
  std::printf("garbage: sent %ld of %ld bytes, received %ld bytes in %ld lines, %s\n", sent, count,
              received, lines, closed ? "closed by the server" : "still open");
  ::close(fd);
  return 0;
}

int Deaf(int port, double seconds) {
  const int fd = Connect(port);
  SetNonBlocking(fd);
  const std::string line = "\\dump_state\n";
  std::string out;
  long sent = 0;
  bool closed = false;
  const auto start = Clock::now();
  while (!closed && MsSince(start) < seconds * 1000) {
    while (out.size() < 65536) out += line;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if ((p.revents & (POLLERR | POLLHUP)) != 0) closed = true;
    const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      out.erase(0, static_cast<size_t>(n));
      sent += n;
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      closed = true;
    }
  }
  std::printf("deaf: sent %ld bytes in %.0f ms, %s\n", sent, MsSince(start),
              closed ? "closed by the server" : "still open");
  ::close(fd);
  return 0;
}

int Reset(int port, long bytes, int times) {
  std::string commands;
  while (static_cast<long>(commands.size()) < bytes) commands += "p\n";
  commands += "q\n";
  for (int i = 0; i < times; ++i) {
    const int fd = Connect(port);
    SendAll(fd, commands);
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
  }
  std::printf("reset: %d connections reset\n", times);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Usage();
  const std::string mode = argv[1];
  const int port = std::atoi(argv[2]);
  std::vector<std::string> args(argv + 3, argv + argc);
  if (mode == "ask" && !args.empty()) return Ask(port, args);
  if (mode == "batch" && args.size() == 1) return Batch(port, args[0]);
  if (mode == "gpredict") {
    double seconds = 0;
    if (args.size() >= 2 && args[0] == "--for") {
      seconds = std::stod(args[1]);
      args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() % 2 != 0) Usage();
    std::vector<double> angles;
    for (const std::string& arg : args) angles.push_back(std::stod(arg));
    return Gpredict(port, seconds, angles);
  }
  if (mode == "idle" && args.size() == 1) return Idle(port, std::stoi(args[0]));
  if (mode == "flood" && args.size() == 1) return Flood(port, std::stod(args[0]));
  if (mode == "deaf" && args.size() == 1) return Deaf(port, std::stod(args[0]));
  if (mode == "reset" && args.size() == 2) {
    return Reset(port, std::stol(args[0]), std::stoi(args[1]));
  }
  if (mode == "garbage" && (args.size() == 2 || (args.size() == 3 && args[2] == "--no-line-end"))) {
    return Garbage(port, static_cast<unsigned>(std::stoul(args[0])), std::stol(args[1]),
                   args.size() == 3);
  }
  Usage();
}
