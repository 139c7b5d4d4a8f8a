// controller-sim: a stand-in for the controller board on a pseudo-terminal,
// so that the tool can be tried without hardware.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "board.h"

namespace {

constexpr const char* kProgram = "controller-sim";
// Poll timeout, and the pause while no one has the port open: short enough
// for smooth rotor movement, long enough not to burn a core.
constexpr int kTickMs = 50;

volatile sig_atomic_t stopRequested = 0;
// SIGUSR1s received; the main loop unplugs or plugs back in once for each.
// Only the handler writes it, and SIGUSR1 is blocked while the handler runs.
volatile sig_atomic_t plugToggles = 0;

void OnStopSignal(int) {
  stopRequested = 1;
}

void OnPlugSignal(int) {
  plugToggles = plugToggles + 1;
}

struct Options {
  std::string dir = ".";
  std::string link;  // empty: COM<port>
  int port = 1;
  sim::BoardSettings board;
  bool verbose = false;
};

void PrintHelp() {
  std::printf(
      "Usage: %s [options]\n"
      "Plays the controller board on a pseudo-terminal, linked as COM<n>, for the\n"
      "commissioning tool to open instead of a real serial port.\n"
      "\n"
      "  --dir DIR           directory for the link (default .); start the tool there\n"
      "  --port N            link name COM<N>, N from 1 to 255 (default 1); the tool\n"
      "                      knows COM1 to COM15\n"
      "  --link NAME         link name instead of COM<N>, e.g. ttyBOARD\n"
      "  --azi-rate DEG      azimuth slew rate in degrees per second (default 6)\n"
      "  --ele-rate DEG      elevation slew rate in degrees per second (default 3)\n"
      "  --reply-every MS    also send --reply-text every MS milliseconds (default 0:\n"
      "                      never), e.g. for soak tests of the reply log\n"
      "  --reply-text TEXT   the line for --reply-every (CR LF is added); a %%n in it\n"
      "                      is the line's number, from 1\n"
      "  --verbose           trace bytes both ways on stderr, escaped\n"
      "  --help              show this text\n"
      "Options with a value also take the form --option=VALUE.\n"
      "\n"
      "Commands (each ended by CR, LF is ignored):\n"
      "  azi<angle>  ele<angle>   new rotor target, e.g. \"azi-150.00\"\n"
      "  -v                       version\n"
      "Replies end in CR LF: \"OK azi target -150.00\", \"%.*s\", \"ERR ...\";\n"
      "while a rotor moves, \"AZ <deg> EL <deg>\" about once a second, and\n"
      "\"AZ arrived <deg>\" / \"EL arrived <deg>\" when it gets there.\n"
      "\n"
      "Prints one line on stdout once the port is ready:\n"
      "  %s: board on <pty>, linked as <dir>/<name>\n"
      "\n"
      "SIGUSR1 unplugs the board: its pseudo-terminal is closed, so the tool's\n"
      "side reads as hung up, the link is removed, and \"%s: unplugged\"\n"
      "is printed on stdout. The next SIGUSR1 plugs it back in: a new\n"
      "pseudo-terminal, the link made again under the same name, and the ready\n"
      "line above printed again. The rotors keep their positions and targets, and\n"
      "keep moving meanwhile; what the board says while unplugged is lost:\n"
      "  kill -USR1 <pid>    # unplug; the same again plugs it back in\n"
      "\n"
      "Stops on SIGINT, SIGTERM or SIGHUP and removes the link (exit 0); exits 1\n"
      "if the link cannot be made, at start or when plugged back in, 2 on a mistake\n"
      "in the options.\n",
      kProgram, static_cast<int>(sim::kVersionText.size()), sim::kVersionText.data(), kProgram,
      kProgram);
}

bool ParseNumber(std::string_view text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseNumber(std::string_view text, long& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Fills `options` from the command line; prints why not and returns false on
// a mistake. Takes "--opt VALUE" and "--opt=VALUE".
bool ParseOptions(int argc, char** argv, Options& options, bool& help) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::string_view> inlineValue;
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    const auto value = [&](std::string_view& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %.*s needs a value\n", kProgram, static_cast<int>(arg.size()),
                     arg.data());
        return false;
      }
      out = argv[++i];
      return true;
    };
    const auto bad = [&](std::string_view v, const char* what) {
      std::fprintf(stderr, "%s: %.*s: '%.*s' is not %s\n", kProgram, static_cast<int>(arg.size()),
                   arg.data(), static_cast<int>(v.size()), v.data(), what);
      return false;
    };

    std::string_view v;
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--dir") {
      if (!value(v)) return false;
      if (v.empty()) return bad(v, "a directory");
      options.dir = v;
    } else if (arg == "--port") {
      if (!value(v)) return false;
      long n = 0;
      if (!ParseNumber(v, n) || n < 1 || n > 255) return bad(v, "a port number from 1 to 255");
      options.port = static_cast<int>(n);
    } else if (arg == "--link") {
      if (!value(v)) return false;
      if (v.empty() || v == "." || v == ".." || v.find('/') != std::string_view::npos) {
        return bad(v, "a plain file name (use --dir for the directory)");
      }
      options.link = v;
    } else if (arg == "--azi-rate" || arg == "--ele-rate") {
      if (!value(v)) return false;
      double rate = 0;
      if (!ParseNumber(v, rate) || !(rate > 0) || rate > 1e6) {
        return bad(v, "a rate above 0 degrees per second");
      }
      (arg == "--azi-rate" ? options.board.aziRate : options.board.eleRate) = rate;
    } else if (arg == "--reply-every") {
      if (!value(v)) return false;
      long ms = 0;
      if (!ParseNumber(v, ms) || ms < 0) return bad(v, "a number of milliseconds");
      options.board.replyEvery = std::chrono::milliseconds(ms);
    } else if (arg == "--reply-text") {
      if (!value(v)) return false;
      options.board.replyText = v;
    } else {
      std::fprintf(stderr, "%s: unknown option '%s' (see --help)\n", kProgram, argv[i]);
      return false;
    }
    if (inlineValue && (arg == "--help" || arg == "-h" || arg == "--verbose")) {
      std::fprintf(stderr, "%s: %.*s takes no value\n", kProgram, static_cast<int>(arg.size()),
                   arg.data());
      return false;
    }
  }
  if (options.board.replyEvery.count() > 0 && options.board.replyText.empty()) {
    std::fprintf(stderr, "%s: --reply-every needs --reply-text\n", kProgram);
    return false;
  }
  return true;
}

// Raw 8N1 at 9600, field by field as cfmakeraw does; the rate means nothing
// on a pseudo-terminal but keeps the settings those of the real board.
void MakeRaw(termios& tio) {
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
}

// Points `path` at `target`. An existing link is taken to be left over from an
// earlier run and replaced; anything else there is not ours to delete.
bool PublishLink(const std::string& path, const std::string& target) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "%s: %s exists and is not a symbolic link; not replacing it\n", kProgram,
                   path.c_str());
      return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      std::fprintf(stderr, "%s: cannot remove old link %s: %s\n", kProgram, path.c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  if (::symlink(target.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot create link %s: %s\n", kProgram, path.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// Removes the link only while it is still ours: a second instance may have
// taken the name over since.
void WithdrawLink(const std::string& path, const std::string& target) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (n > 0 && std::string_view(buffer, static_cast<size_t>(n)) == target) ::unlink(path.c_str());
}

void Trace(bool verbose, const char* direction, std::string_view bytes) {
  if (!verbose || bytes.empty()) return;
  std::fprintf(stderr, "%s: %s \"%s\"\n", kProgram, direction, sim::Escape(bytes).c_str());
}

// Sends what the port takes now. A full buffer (the tool not reading) drops
// the rest, as a UART would overrun the far side.
void Send(int master, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// The board's end of a new pseudo-terminal, raw, non-blocking, with the
// terminal's path linked as `linkPath` and stored in `ptyName`; -1 (and why on
// stderr) if that fails.
int PlugIn(const std::string& linkPath, std::string& ptyName) {
  termios raw{};
  MakeRaw(raw);
  int master = -1;
  int slave = -1;
  // The terminal side starts out raw too, so a client that sets nothing up
  // (cat, a script) sees the bytes unchanged and gets no echo.
  if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
    std::fprintf(stderr, "%s: openpty: %s\n", kProgram, std::strerror(errno));
    return -1;
  }
  char name[256] = "";
  if (const int err = ::ttyname_r(slave, name, sizeof name); err != 0) {
    std::fprintf(stderr, "%s: ttyname: %s\n", kProgram, std::strerror(err));
    ::close(slave);
    ::close(master);
    return -1;
  }
  // The terminal side is not kept open here: the tool opens its port with
  // TIOCEXCL and flock, and a descriptor held by us would not matter for the
  // first but would make the pair look always connected. A closed terminal
  // side shows as POLLHUP on this side, which the loop waits out.
  ::close(slave);
  termios tio{};
  if (::tcgetattr(master, &tio) == 0) {
    MakeRaw(tio);
    ::tcsetattr(master, TCSANOW, &tio);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  if (!PublishLink(linkPath, name)) {
    ::close(master);
    return -1;
  }
  ptyName = name;
  return master;
}

void SayReady(const std::string& ptyName, const std::string& linkPath) {
  std::printf("%s: board on %s, linked as %s\n", kProgram, ptyName.c_str(), linkPath.c_str());
  std::fflush(stdout);
}

int Run(const Options& options) {
  const std::string linkName =
      options.link.empty() ? "COM" + std::to_string(options.port) : options.link;
  const std::string linkPath = options.dir + "/" + linkName;
  std::string ptyName;
  int master = PlugIn(linkPath, ptyName);
  if (master < 0) return 1;

  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: poll must return on a signal
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  sa.sa_handler = OnPlugSignal;
  ::sigaction(SIGUSR1, &sa, nullptr);

  SayReady(ptyName, linkPath);

  sim::Board board(options.board);
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  bool connected = false;
  sig_atomic_t togglesDone = 0;
  int result = 0;

  while (stopRequested == 0) {
    // Unplugged (master < 0) or plugged back in, once per SIGUSR1, in order.
    while (togglesDone != plugToggles && stopRequested == 0) {
      ++togglesDone;
      if (master >= 0) {
        if (connected && options.verbose) std::fprintf(stderr, "%s: port closed\n", kProgram);
        connected = false;
        WithdrawLink(linkPath, ptyName);
        ::close(master);
        master = -1;
        std::printf("%s: unplugged\n", kProgram);
        std::fflush(stdout);
      } else {
        master = PlugIn(linkPath, ptyName);
        if (master < 0) {
          result = 1;
          break;
        }
        SayReady(ptyName, linkPath);
      }
    }
    if (result != 0) break;

    std::string received;
    bool hungUp = true;
    if (master >= 0) {
      pollfd pfd{master, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, kTickMs);
      if (ready < 0 && errno != EINTR) {
        std::fprintf(stderr, "%s: poll: %s\n", kProgram, std::strerror(errno));
        break;
      }
      hungUp = ready > 0 && (pfd.revents & POLLHUP) != 0;
      if (ready > 0 && (pfd.revents & POLLIN) != 0) {
        char buffer[512];
        for (;;) {
          const ssize_t n = ::read(master, buffer, sizeof buffer);
          if (n > 0) {
            received.append(buffer, static_cast<size_t>(n));
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && errno == EIO) hungUp = true;  // last opener closed
          break;
        }
      }
      if (connected == hungUp && options.verbose) {
        std::fprintf(stderr, "%s: port %s\n", kProgram, hungUp ? "closed" : "opened");
      }
    }
    connected = !hungUp;

    const auto now = Clock::now();
    Trace(options.verbose, "<", received);
    std::string reply = board.Receive(received);
    reply += board.Advance(now - last);
    last = now;

    // With no one on the other side, what the board says goes nowhere, as it
    // would on an unplugged cable; queued up, it would greet the next opener.
    if (connected) {
      Trace(options.verbose, ">", reply);
      Send(master, reply);
    } else {
      // poll reports the hang-up at once, every time: pause instead of spinning.
      // Unplugged, there is nothing to poll: the same pause.
      ::poll(nullptr, 0, kTickMs);
    }
  }

  if (master >= 0) {
    WithdrawLink(linkPath, ptyName);
    ::close(master);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool help = false;
  if (!ParseOptions(argc, argv, options, help)) return 2;
  if (help) {
    PrintHelp();
    return 0;
  }
  return Run(options);
}
