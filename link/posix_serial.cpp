#include "link/posix_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

// Two threads use a port at once: the GUI thread opens, configures, writes and
// closes it; the link thread reads it every 10 ms, also before it is opened and
// after it is closed. `mutex` guards `fd` and `path`: Open and Close hold it
// exclusively, everything else shared. Read only ever tries the lock, so a read
// that meets an Open or Close returns nothing at once instead of waiting, and
// never sees a descriptor that is closed or already handed out again.
struct PosixSerialLibrary::Port {
  std::shared_mutex mutex;
  int fd = -1;
  std::string path;  // what was opened, for messages
  // Set by Read (under the shared lock) once the device has vanished, so it is
  // reported once and no longer read; cleared by Open and Close.
  std::atomic<bool> gone{false};
  // The last open failure told on stderr (GUI thread only, like Open). While a
  // vanished board is being waited for, Open fails once a second; the same
  // reason is told once, not every time.
  std::string lastReport;
  // The device of the first open that worked (GUI thread only). A port is
  // reopened on that device alone: when the COM<n> link of a vanished board is
  // gone as well, falling back to /dev/ttyS<n-1> would claim another port.
  std::string firstPath;
};

namespace {

constexpr const char* kProgram = "commissioning-tool";
// Longest a Write may wait for a full output buffer to drain: a port that is
// stuck (no reader on a pseudo-terminal, flow stopped) must not freeze the GUI.
constexpr auto kWriteTimeout = std::chrono::seconds(2);

std::string PortName(int32_t port) {
  return "COM" + std::to_string(static_cast<int64_t>(port) + 1);
}

// Where a symbolic link points, or "" if `path` is not one.
std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  return std::string(target, static_cast<size_t>(n));
}

// strerror_r comes in a GNU and an XSI flavour; these pick the text from either.
[[maybe_unused]] const char* ErrnoPick(const char* result, const char*) {
  return result;
}
[[maybe_unused]] const char* ErrnoPick(int, const char* buffer) {
  return buffer;
}

// strerror is not thread-safe, and Read reports from the link thread.
std::string ErrnoText(int err) {
  char buffer[128] = "";
  return ErrnoPick(::strerror_r(err, buffer, sizeof buffer), buffer);
}

// Runs `op` on the port's descriptor under the shared lock; -1 if not open.
template <class PortT, class Op>
int32_t WithFd(PortT* p, Op op) {
  if (p == nullptr) return -1;
  std::shared_lock lock(p->mutex);
  if (p->fd < 0) return -1;
  return op(p->fd);
}

int32_t SetModemLine(int fd, int32_t command, int line) {
  unsigned long request = 0;
  if (command == 'S') {
    request = TIOCMBIS;
  } else if (command == 'C') {
    request = TIOCMBIC;
  } else {
    return -1;
  }
  if (::ioctl(fd, request, &line) == 0) return 0;
  // Pseudo-terminals and some adapters have no modem lines; nothing to do then.
  return errno == ENOTTY || errno == EINVAL ? 0 : -1;
}

}  // namespace

PosixSerialLibrary::PosixSerialLibrary() {
  for (auto& p : ports_) p = std::make_unique<Port>();
}

PosixSerialLibrary::~PosixSerialLibrary() {
  for (int32_t i = 0; i < PortCount; ++i) Close(i);
}

PosixSerialLibrary::Port* PosixSerialLibrary::Find(int32_t port) {
  if (port < 0 || port >= PortCount) return nullptr;
  return ports_[static_cast<size_t>(port)].get();
}

std::string PosixSerialLibrary::DevicePath(int32_t port) {
  if (port < 0 || port >= PortCount) return {};
  const std::string name = PortName(port);
  // lstat, not stat: a link to a board that is unplugged still names the port
  // the operator chose, and opening it then says that this device is missing.
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0) return name;
  return "/dev/ttyS" + std::to_string(port);
}

int32_t PosixSerialLibrary::Open(int32_t port, int32_t /*rxQueue*/, int32_t /*txQueue*/) {
  // The queue sizes are accepted and ignored: the kernel's tty layer keeps its
  // own receive and transmit buffers, which are not sized from user space.
  const std::string name = PortName(port);
  Port* p = Find(port);
  if (p == nullptr) {
    lastError_ = name + ": no such port";
    std::fprintf(stderr, "%s: cannot open %s: ports run from COM1 to COM%d\n", kProgram,
                 name.c_str(), PortCount);
    return -1;
  }

  std::unique_lock lock(p->mutex);
  // Opening an open port leaves it open and as configured: reopening would only
  // trip over our own lock, and the reader keeps its descriptor.
  if (p->fd >= 0) return 0;

  const std::string path = p->firstPath.empty() ? DevicePath(port) : p->firstPath;
  const char* step = "open";
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int err = 0;
  bool exclusive = false;  // we set TIOCEXCL and must clear it again on failure
  termios tio{};
  if (fd < 0) {
    err = errno;
  } else if (::tcgetattr(fd, &tio) != 0) {
    err = errno;
    step = "tcgetattr";
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Another process (or another open in this one) holds the port. The lock
    // is taken before TIOCEXCL so that a busy port's exclusive flag, which
    // belongs to its holder, is left alone.
    err = errno;
    step = "flock";
  } else if (::ioctl(fd, TIOCEXCL) != 0) {
    err = errno;
    step = "TIOCEXCL";
  } else {
    exclusive = true;
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    // Reads return at once with whatever is there.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
      err = errno;
      step = "tcsetattr";
    } else {
      ::tcflush(fd, TCIOFLUSH);  // drop what piled up before we owned the port
    }
  }

  if (err == 0) {
    p->fd = fd;
    p->path = path;
    p->gone.store(false);
    p->lastReport.clear();
    if (p->firstPath.empty()) p->firstPath = path;
    return 0;
  }

  if (fd >= 0) {
    if (exclusive) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
  }

  const char* why = "open failed";
  std::string hint;
  switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    // The serial driver answers EIO for a /dev/ttyS node with no UART behind it.
    case EIO:
      why = "no such port";
      if (const std::string target = LinkTarget(path); !target.empty()) {
        hint = "; " + name + " links to " + target + ": is the board plugged in?";
      } else {
        hint = "; for a USB board link it: ln -s /dev/serial/by-id/... " + name;
      }
      break;
    case EBUSY:
    case EWOULDBLOCK:
      why = "port busy";
      hint = "; another program has it open";
      break;
    case EACCES:
    case EPERM:
      why = "no permission";
      hint = "; is the user in the dialout group?";
      break;
    case ENOTTY:
    case EISDIR:
    case EINVAL:
      why = "not a port";
      break;
    default:
      break;
  }
  lastError_ = name + ": " + why;
  std::string device = path;
  if (const std::string target = LinkTarget(path); !target.empty()) device += " -> " + target;
  const std::string failedStep = std::strcmp(step, "open") == 0 ? "" : std::string(step) + ": ";
  std::string report = std::string(kProgram) + ": cannot open " + name + " (" + device +
                       "): " + failedStep + ErrnoText(err) + hint + "\n";
  if (report != p->lastReport) std::fputs(report.c_str(), stderr);
  p->lastReport = std::move(report);
  return -1;
}

// GUI thread only, like Open, which sets the text.
int32_t PosixSerialLibrary::ErrorText(char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return -1;
  const size_t n = std::min(lastError_.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, lastError_.data(), n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

int32_t PosixSerialLibrary::SetLineFormat(int32_t port, int32_t parity, int32_t stopBits,
                                          int32_t dataBits) {
  tcflag_t size = 0;
  switch (dataBits) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return -1;
  }
  if (parity < 0 || parity > 2 || stopBits < 0 || stopBits > 2) return -1;
  return WithFd(Find(port), [&](int fd) -> int32_t {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return -1;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    tio.c_cflag |= size;
    if (parity == 1) tio.c_cflag |= PARENB | PARODD;
    if (parity == 2) tio.c_cflag |= PARENB;
    // termios knows one or two stop bits; one and a half becomes two, which
    // is what a UART sends for "two" at five data bits anyway.
    if (stopBits != 0) tio.c_cflag |= CSTOPB;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0 ? 0 : -1;
  });
}

int32_t PosixSerialLibrary::SetRate(int32_t port, int32_t rateCode) {
  static constexpr speed_t kRates[] = {B110,  B300,   B1200,  B2400,  B4800,
                                       B9600, B19200, B38400, B57600, B115200};
  if (rateCode < 0 || rateCode >= static_cast<int32_t>(std::size(kRates))) return -1;
  const speed_t rate = kRates[rateCode];
  return WithFd(Find(port), [&](int fd) -> int32_t {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return -1;
    if (::cfsetispeed(&tio, rate) != 0 || ::cfsetospeed(&tio, rate) != 0) return -1;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0 ? 0 : -1;
  });
}

int32_t PosixSerialLibrary::SetDtr(int32_t port, int32_t command) {
  return WithFd(Find(port), [&](int fd) { return SetModemLine(fd, command, TIOCM_DTR); });
}

int32_t PosixSerialLibrary::SetRts(int32_t port, int32_t command) {
  return WithFd(Find(port), [&](int fd) { return SetModemLine(fd, command, TIOCM_RTS); });
}

int32_t PosixSerialLibrary::Write(int32_t port, const char* text, int32_t length) {
  if (length < 0 || (text == nullptr && length > 0)) return -1;
  return WithFd(Find(port), [&](int fd) -> int32_t {
    const auto deadline = std::chrono::steady_clock::now() + kWriteTimeout;
    const size_t total = static_cast<size_t>(length);
    size_t done = 0;
    while (done < total) {
      const ssize_t n = ::write(fd, text + done, total - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
      // The output buffer is full: wait for room, but not beyond the deadline.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd pfd{fd, POLLOUT, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    }
    // A partial write reports what went out; nothing at all is a failure.
    if (done == 0 && total > 0) return -1;
    return static_cast<int32_t>(done);
  });
}

int32_t PosixSerialLibrary::Read(int32_t port, char* buffer, int32_t size) {
  Port* p = Find(port);
  if (p == nullptr || buffer == nullptr || size <= 0) return -1;
  // Never wait: if Open or Close holds the port, there is nothing to read yet.
  std::shared_lock lock(p->mutex, std::try_to_lock);
  if (!lock.owns_lock()) return 0;
  if (p->fd < 0 || p->gone.load()) return -1;

  ssize_t n = 0;
  do {
    n = ::read(p->fd, buffer, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n > 0) return static_cast<int32_t>(n);

  std::string why;
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    why = ErrnoText(errno);
  } else {
    // With VMIN = VTIME = 0 a tty answers 0 both for "nothing yet" and for a
    // line that was hung up (USB adapter unplugged, far side of a
    // pseudo-terminal closed); only poll tells the two apart.
    pollfd pfd{p->fd, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0 || (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return 0;
    why = "hung up";
  }
  // The device is gone for good: a replugged adapter comes back as a new
  // device. Say so once and stop reading the dead descriptor.
  if (!p->gone.exchange(true)) {
    std::fprintf(stderr, "%s: %s has gone away (%s: %s)\n", kProgram, PortName(port).c_str(),
                 p->path.c_str(), why.c_str());
  }
  return -1;
}

int32_t PosixSerialLibrary::Close(int32_t port) {
  Port* p = Find(port);
  if (p == nullptr) return -1;
  std::unique_lock lock(p->mutex);
  if (p->fd < 0) return 0;
  // Clear the exclusive flag: it stays on the tty while anyone else still has
  // it open and would keep even us out next time. Closing drops the flock.
  ::ioctl(p->fd, TIOCNXCL);
  ::close(p->fd);
  p->fd = -1;
  p->path.clear();
  p->gone.store(false);
  return 0;
}

int32_t PosixSerialLibrary::Lost(int32_t port) {
  const Port* p = Find(port);
  return p != nullptr && p->gone.load() ? 1 : 0;
}
