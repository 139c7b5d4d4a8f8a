#include "link/posix_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>

std::string PosixSerialLibrary::DevicePath(int32_t port) {
  if (port < 0 || port >= PortCount) return {};
  const std::string name = PortName(port);
  // lstat, not stat: a link to a board that is unplugged still names the port
  // the operator chose, and opening it then says that this device is missing.
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0) return name;
  return "/dev/ttyS" + std::to_string(port);
}

namespace {

// Longest a Write may wait for a full output buffer to drain: a port that is
// stuck (no reader on a pseudo-terminal, flow stopped) must not freeze the GUI.
constexpr auto kWriteTimeout = std::chrono::seconds(2);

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

int32_t SetModemLine(int fd, bool on, int line) {
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return 0;
  // Pseudo-terminals and some adapters have no modem lines; nothing to do then.
  return errno == ENOTTY || errno == EINVAL ? 0 : -1;
}

// A terminal opened raw, exclusively and without blocking.
class TermiosDevice final : public SerialDevice {
 public:
  explicit TermiosDevice(int fd) : fd_(fd) {}
  // Clear the exclusive flag: it stays on the tty while anyone else still has
  // it open and would keep even us out next time. Closing drops the flock.
  ~TermiosDevice() override {
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }
  TermiosDevice(const TermiosDevice&) = delete;
  TermiosDevice& operator=(const TermiosDevice&) = delete;

  int32_t SetLineFormat(int32_t parity, int32_t stopBits, int32_t dataBits) override {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    return ChangeSettings([&](termios& tio) {
      tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
      tio.c_cflag |= kSizes[dataBits - 5];
      if (parity == 1) tio.c_cflag |= PARENB | PARODD;
      if (parity == 2) tio.c_cflag |= PARENB;
      // termios knows one or two stop bits; one and a half becomes two, which
      // is what a UART sends for "two" at five data bits anyway.
      if (stopBits != 0) tio.c_cflag |= CSTOPB;
      return true;
    });
  }

  int32_t SetRate(int32_t rateCode) override {
    static constexpr speed_t kRates[] = {B110,  B300,   B1200,  B2400,  B4800,
                                         B9600, B19200, B38400, B57600, B115200};
    static_assert(std::size(kRates) == SerialPorts::RateCount);
    const speed_t rate = kRates[rateCode];
    return ChangeSettings([&](termios& tio) {
      return ::cfsetispeed(&tio, rate) == 0 && ::cfsetospeed(&tio, rate) == 0;
    });
  }

  int32_t SetDtr(bool on) override { return SetModemLine(fd_, on, TIOCM_DTR); }
  int32_t SetRts(bool on) override { return SetModemLine(fd_, on, TIOCM_RTS); }

  int32_t Write(const char* text, int32_t length) override {
    const auto deadline = std::chrono::steady_clock::now() + kWriteTimeout;
    const size_t total = static_cast<size_t>(length);
    size_t done = 0;
    while (done < total) {
      const ssize_t n = ::write(fd_, text + done, total - done);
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
      pollfd pfd{fd_, POLLOUT, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    }
    // A partial write reports what went out; nothing at all is a failure.
    if (done == 0) return -1;
    return static_cast<int32_t>(done);
  }

  int32_t Read(char* buffer, int32_t size, std::string& why) override {
    ssize_t n = 0;
    do {
      n = ::read(fd_, buffer, static_cast<size_t>(size));
    } while (n < 0 && errno == EINTR);
    if (n > 0) return static_cast<int32_t>(n);

    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      why = ErrnoText(errno);
      return -1;
    }
    // With VMIN = VTIME = 0 a tty answers 0 both for "nothing yet" and for a
    // line that was hung up (USB adapter unplugged, far side of a
    // pseudo-terminal closed); only poll tells the two apart.
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0 || (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return 0;
    why = "hung up";
    return -1;
  }

 private:
  // Reads the settings, lets `edit` change them and writes them back.
  template <class Edit>
  int32_t ChangeSettings(Edit edit) {
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return -1;
    if (!edit(tio)) return -1;
    return ::tcsetattr(fd_, TCSANOW, &tio) == 0 ? 0 : -1;
  }

  const int fd_;
};

// The queue sizes are accepted and ignored: the kernel's tty layer keeps its
// own receive and transmit buffers, which are not sized from user space.
std::unique_ptr<SerialDevice> OpenTermios(const std::string& name, const std::string& path,
                                          int32_t /*rxQueue*/, int32_t /*txQueue*/,
                                          SerialOpenFailure& failure) {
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

  if (err == 0) return std::make_unique<TermiosDevice>(fd);

  if (fd >= 0) {
    if (exclusive) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
  }

  std::string hint;
  switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    // The serial driver answers EIO for a /dev/ttyS node with no UART behind it.
    case EIO:
      failure.why = "no such port";
      if (const std::string target = LinkTarget(path); !target.empty()) {
        hint = "; " + name + " links to " + target + ": is the board plugged in?";
      } else {
        hint = "; for a USB board link it: ln -s /dev/serial/by-id/... " + name;
      }
      break;
    case EBUSY:
    case EWOULDBLOCK:
      failure.why = "port busy";
      hint = "; another program has it open";
      break;
    case EACCES:
    case EPERM:
      failure.why = "no permission";
      hint = "; is the user in the dialout group?";
      break;
    case ENOTTY:
    case EISDIR:
    case EINVAL:
      failure.why = "not a port";
      break;
    default:
      break;
  }
  if (const std::string target = LinkTarget(path); !target.empty()) {
    failure.device += " -> " + target;
  }
  const std::string failedStep = std::strcmp(step, "open") == 0 ? "" : std::string(step) + ": ";
  failure.detail = failedStep + ErrnoText(err) + hint;
  return nullptr;
}

}  // namespace

PosixSerialLibrary::PosixSerialLibrary() : SerialPorts(DevicePath, OpenTermios) {}
