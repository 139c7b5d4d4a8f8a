// A misbehaving board on a pseudo-terminal for the fault tests, linked as
// DIR/NAME like a USB board an operator links as COM3.
//   pty_board hold  DIR NAME   another program holding the port: the board's
//                              side is opened, flock(LOCK_EX)ed and marked
//                              TIOCEXCL as a serial monitor does; on SIGTERM it
//                              checks the holder can still talk through it and
//                              exits 0 if so, 3 if not
//   pty_board flood DIR NAME   the board sends random bytes, a quarter of them
//                              NUL, as fast as the pseudo-terminal takes them,
//                              until SIGTERM; what the tool sends is copied to
//                              standard output as it arrives
//   pty_board bytes SEED COUNT COUNT random bytes from SEED on standard output,
//                              the same for the same seed, for files of garbage
// Prints "ready" on standard error once the link is in place, and on SIGTERM
// the bytes each way ("sent N received M").
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "tests/support/linked_pty.h"

namespace {

volatile sig_atomic_t stop = 0;
void OnSignal(int) {
  stop = 1;
}

int Fail(const char* what) {
  std::fprintf(stderr, "pty_board: %s: %s\n", what, std::strerror(errno));
  return 1;
}

// Writes all of `n` bytes to a blocking descriptor.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The holder still owns a working port: bytes from the board reach it, none
// taken or flushed by anyone else.
bool HolderTalks(int master, int holder) {
  const char probe[] = "probe\n";
  if (!WriteAll(master, probe, sizeof probe - 1)) return false;
  std::string got;
  for (int i = 0; i < 20 && got.size() < sizeof probe - 1; ++i) {
    pollfd p{holder, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char b[64];
      const ssize_t n = ::read(holder, b, sizeof b);
      if (n > 0) got.append(b, static_cast<size_t>(n));
    }
  }
  return got == "probe\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pty_board hold|flood DIR NAME | bytes SEED COUNT\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "bytes") {
    std::mt19937 gen(static_cast<unsigned>(std::stoul(argv[2])));
    for (long long left = std::stoll(argv[3]); left > 0; --left)
      std::putchar(static_cast<int>(gen() & 0xFF));
    return 0;
  }
  const std::string link = std::string(argv[2]) + "/" + argv[3];

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);

  ::unlink(link.c_str());
  const LinkedPty pty = OpenLinkedPty(link);
  if (pty.board < 0) return Fail("pseudo-terminal linked as the port");
  const int master = pty.board;
  const int slave = pty.port;
  const std::string slaveName = ::ttyname(slave);

  long long sent = 0;
  long long received = 0;
  int rc = 0;
  if (mode == "hold") {
    // The slave stays open as the holder's own descriptor, locked like a
    // serial monitor locks its port.
    if (::flock(slave, LOCK_EX | LOCK_NB) != 0) return Fail("flock");
    if (::ioctl(slave, TIOCEXCL) != 0) return Fail("TIOCEXCL");
    std::fprintf(stderr, "ready %s\n", slaveName.c_str());
    while (!stop) ::pause();
    rc = HolderTalks(master, slave) ? 0 : 3;
    std::fprintf(stderr, "holder %s\n", rc == 0 ? "still talks" : "lost the port");
  } else if (mode == "flood") {
    // Only the tool has the slave open, so a hang-up shows when it closes.
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    std::fprintf(stderr, "ready %s\n", slaveName.c_str());
    std::mt19937 gen(12345);
    char chunk[4096];
    while (!stop) {
      pollfd p{master, POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if ((p.revents & POLLIN) != 0) {
        char b[256];
        const ssize_t n = ::read(master, b, sizeof b);
        if (n > 0) {
          received += n;
          WriteAll(STDOUT_FILENO, b, static_cast<size_t>(n));
        }
      }
      if ((p.revents & POLLOUT) != 0) {
        for (char& c : chunk) {
          const auto r = static_cast<unsigned>(gen());
          c = (r & 3) == 0 ? '\0' : static_cast<char>(r >> 8);
        }
        const ssize_t n = ::write(master, chunk, sizeof chunk);
        if (n > 0) sent += n;
      }
      // Nobody on the tool's side: wait for it rather than spin.
      if ((p.revents & POLLHUP) != 0) ::usleep(10000);
    }
  } else {
    std::fprintf(stderr, "pty_board: unknown mode %s\n", mode.c_str());
    rc = 2;
  }
  std::fprintf(stderr, "sent %lld received %lld\n", sent, received);
  ::unlink(link.c_str());
  return rc;
}
