// controller-sim: a stand-in for the controller board on a pseudo-terminal,
// so that the tool can be tried without hardware.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "board.h"
#include "receiver.h"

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

// Clients the receiver serves at once; more are hung up on at once.
constexpr size_t kMaxReceiverClients = 8;
// Replies a client has not taken yet; one that lets more pile up is cut off.
constexpr size_t kMaxReceiverBacklog = 64 * 1024;
// Bytes taken from one client per turn of the loop, so that a flood of
// requests does not hold up the board or the other clients.
constexpr size_t kReceiverReadPerTurn = 4096;

struct Options {
  std::string dir = ".";
  std::string link;  // empty: COM<port>
  int port = 1;
  sim::BoardSettings board;
  bool verbose = false;

  std::optional<int> receiverPort;  // none: no receiver
  sim::ReceiverSettings receiver;
  // --target: a fixed direction, or the Sun, the Moon or a geostationary
  // satellite, which need the station.
  std::variant<std::monostate, sky::AzEl, sky::Target> target;
  std::optional<sky::Station> station;
  std::optional<sim::SignalSource> source;  // from the two above, once checked
  std::string receiverOption;  // the first receiver option given, for the error without --receiver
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
      "\n"
      "A receiver, whose signal strength depends on where the board's rotors point:\n"
      "  --receiver PORT     answer Hamlib's rigctld requests for the level STRENGTH\n"
      "                      on 127.0.0.1:PORT (0: any free port)\n"
      "  --target WHERE      where the signal comes from: AZ,EL in degrees, geo:LON\n"
      "                      (a geostationary satellite, degrees East), sun or moon\n"
      "  --station LAT,LON[,HEIGHT]  where the dish stands, in degrees North and\n"
      "                      East and metres, for geo:, sun and moon\n"
      "  --true-ref AZ,EL    where the rotors' zeros really point: the dish looks at\n"
      "                      rotor azimuth + AZ, rotor elevation + EL (default 180,0)\n"
      "  --beam DEG          half-power beamwidth of the dish (default 3)\n"
      "  --peak-db DB        strength on the signal (default -40)\n"
      "  --floor-db DB       strength far off it (default -75)\n"
      "  --noise DB          standard deviation of the noise on each reading\n"
      "                      (default 0.5; 0: none)\n"
      "  --seed N            seed of the noise (default 1)\n"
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
      "and with --receiver a second one right after it (not repeated on plugging\n"
      "back in: the receiver stays where it is):\n"
      "  %s: receiver on 127.0.0.1:<port>\n"
      "\n"
      "The receiver takes up to %zu clients at a time, each sending lines ended by\n"
      "LF or CR LF: \"l STRENGTH\" (or \"\\get_level STRENGTH\") is answered by the\n"
      "strength in whole dB, e.g. \"-41\", at the rotors' angles of the moment;\n"
      "\"q\" hangs up; anything else is answered \"RPRT -11\", a line of over %zu\n"
      "bytes \"RPRT -1\". The strength is that of a uniformly lit dish: the beam's\n"
      "gain (2 J1(u)/u)^2 on the signal, the floor added, then the noise.\n"
      "\n"
      "SIGUSR1 unplugs the board: its pseudo-terminal is closed, so the tool's\n"
      "side reads as hung up, the link is removed, and \"%s: unplugged\"\n"
      "is printed on stdout. The next SIGUSR1 plugs it back in: a new\n"
      "pseudo-terminal, the link made again under the same name, and the ready\n"
      "line above printed again. The rotors keep their positions and targets, and\n"
      "keep moving meanwhile, and the receiver keeps answering; what the board\n"
      "says while unplugged is lost:\n"
      "  kill -USR1 <pid>    # unplug; the same again plugs it back in\n"
      "\n"
      "Stops on SIGINT, SIGTERM or SIGHUP and removes the link (exit 0); exits 1\n"
      "if the link cannot be made, at start or when plugged back in, or the\n"
      "receiver's port cannot be listened on, 2 on a mistake in the options.\n",
      kProgram, static_cast<int>(sim::kVersionText.size()), sim::kVersionText.data(), kProgram,
      kProgram, kMaxReceiverClients, sim::kMaxRigctlLine, kProgram);
}

bool ParseNumber(std::string_view text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseNumber(std::string_view text, long& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseFinite(std::string_view text, double& value) {
  return ParseNumber(text, value) && std::isfinite(value);
}

// Finite numbers separated by commas, e.g. "52.5,13.4"; none on a mistake.
std::optional<std::vector<double>> ParseNumberList(std::string_view text) {
  std::vector<double> values;
  for (;;) {
    const size_t comma = text.find(',');
    double value = 0;
    if (!ParseFinite(text.substr(0, comma), value)) return std::nullopt;
    values.push_back(value);
    if (comma == std::string_view::npos) return values;
    text.remove_prefix(comma + 1);
  }
}

// Whether the receiver's options go together; prints why not. Sets the source.
bool CheckReceiverOptions(Options& options) {
  if (!options.receiverPort) {
    if (options.receiverOption.empty()) return true;
    std::fprintf(stderr, "%s: %s is for the receiver, which needs --receiver\n", kProgram,
                 options.receiverOption.c_str());
    return false;
  }
  if (const auto* fixed = std::get_if<sky::AzEl>(&options.target)) {
    if (options.station) {
      std::fprintf(stderr, "%s: --station is for --target geo:LON, sun or moon\n", kProgram);
      return false;
    }
    options.source = *fixed;
  } else if (const auto* target = std::get_if<sky::Target>(&options.target)) {
    if (!options.station) {
      std::fprintf(stderr, "%s: --target %s needs --station\n", kProgram,
                   target->kind == sky::Target::Kind::Geostationary ? "geo:LON"
                   : target->kind == sky::Target::Kind::Sun         ? "sun"
                                                                    : "moon");
      return false;
    }
    options.source = sim::TrackedSource{*target, *options.station};
  } else {
    std::fprintf(stderr, "%s: --receiver needs --target\n", kProgram);
    return false;
  }
  if (!(options.receiver.peakDb > options.receiver.floorDb)) {
    std::fprintf(stderr, "%s: --peak-db (%g) must be above --floor-db (%g)\n", kProgram,
                 options.receiver.peakDb, options.receiver.floorDb);
    return false;
  }
  return true;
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
    } else if (arg == "--receiver") {
      if (!value(v)) return false;
      long n = 0;
      if (!ParseNumber(v, n) || n < 0 || n > 65535) return bad(v, "a TCP port from 0 to 65535");
      options.receiverPort = static_cast<int>(n);
    } else if (arg == "--target") {
      if (!value(v)) return false;
      options.receiverOption = arg;
      if (v == "sun" || v == "moon") {
        options.target = sky::Target{v == "sun" ? sky::Target::Kind::Sun : sky::Target::Kind::Moon,
                                     v == "sun" ? "Sun" : "Moon", 0};
      } else if (v.starts_with("geo:")) {
        double longitude = 0;
        if (!ParseFinite(v.substr(4), longitude) || longitude < -180 || longitude > 180) {
          return bad(v, "geo: and a longitude from -180 to 180");
        }
        options.target = sky::Target{sky::Target::Kind::Geostationary, "geo", longitude};
      } else {
        const auto azel = ParseNumberList(v);
        if (!azel || azel->size() != 2 || std::fabs((*azel)[1]) > 90) {
          return bad(v, "AZ,EL (elevation from -90 to 90), geo:LON, sun or moon");
        }
        options.target = sky::AzEl{(*azel)[0], (*azel)[1]};
      }
    } else if (arg == "--station") {
      if (!value(v)) return false;
      options.receiverOption = arg;
      const auto place = ParseNumberList(v);
      if (!place || place->size() < 2 || place->size() > 3 || std::fabs((*place)[0]) > 90 ||
          std::fabs((*place)[1]) > 180 ||
          (place->size() == 3 &&
           ((*place)[2] < sky::kMinStationHeightM || (*place)[2] > sky::kMaxStationHeightM))) {
        return bad(v,
                   "LAT,LON[,HEIGHT] (latitude from -90 to 90, longitude from -180 to 180, "
                   "height in metres)");
      }
      options.station =
          sky::Station{(*place)[0], (*place)[1], place->size() == 3 ? (*place)[2] : 0, ""};
    } else if (arg == "--true-ref") {
      if (!value(v)) return false;
      options.receiverOption = arg;
      const auto refs = ParseNumberList(v);
      if (!refs || refs->size() != 2) return bad(v, "AZREF,ELREF in degrees");
      options.receiver.azimuthReferenceDeg = (*refs)[0];
      options.receiver.elevationReferenceDeg = (*refs)[1];
    } else if (arg == "--beam") {
      if (!value(v)) return false;
      options.receiverOption = arg;
      double beam = 0;
      if (!ParseFinite(v, beam) || !(beam > 0) || beam > 180) {
        return bad(v, "a beamwidth above 0 and up to 180 degrees");
      }
      options.receiver.beamDeg = beam;
    } else if (arg == "--peak-db" || arg == "--floor-db") {
      if (!value(v)) return false;
      options.receiverOption = arg;
      double db = 0;
      if (!ParseFinite(v, db) || std::fabs(db) > 1000) return bad(v, "a level in dB");
      (arg == "--peak-db" ? options.receiver.peakDb : options.receiver.floorDb) = db;
    } else if (arg == "--noise") {
      if (!value(v)) return false;
      options.receiverOption = arg;
      double db = 0;
      if (!ParseFinite(v, db) || db < 0 || db > 100) return bad(v, "a noise from 0 to 100 dB");
      options.receiver.noiseDb = db;
    } else if (arg == "--seed") {
      if (!value(v)) return false;
      options.receiverOption = arg;
      unsigned long seed = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seed);
      if (ec != std::errc() || end != v.data() + v.size() || seed > 0xFFFFFFFFul) {
        return bad(v, "a seed from 0 to 4294967295");
      }
      options.receiver.seed = static_cast<unsigned>(seed);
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
  return CheckReceiverOptions(options);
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

// The receiver's TCP side: a listening socket on the loopback interface and
// its clients, all non-blocking, served from the main loop's poll.
class ReceiverServer {
 public:
  ReceiverServer() = default;
  ReceiverServer(const ReceiverServer&) = delete;
  ReceiverServer& operator=(const ReceiverServer&) = delete;
  ~ReceiverServer() {
    for (const Client& client : clients_) ::close(client.fd);
    if (listener_ >= 0) ::close(listener_);
  }

  // Listens on 127.0.0.1:`port` (0: any free one); false, and why on stderr,
  // if it cannot.
  bool Listen(int port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return Fail("socket");
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      const std::string where = "127.0.0.1:" + std::to_string(port);
      errno = error;
      return Fail(where.c_str());
    }
    if (::listen(listener_, 16) != 0) return Fail("listen");
    socklen_t size = sizeof address;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return Fail("getsockname");
    }
    port_ = ntohs(address.sin_port);
    return true;
  }

  bool Listening() const { return listener_ >= 0; }
  int Port() const { return port_; }

  // Appends the sockets to watch, the listener first, then the clients in order.
  void Watch(std::vector<pollfd>& fds) const {
    if (listener_ < 0) return;
    fds.push_back({listener_, POLLIN, 0});
    for (const Client& client : clients_) {
      const short events = client.out.empty() ? POLLIN : POLLIN | POLLOUT;
      fds.push_back({client.fd, events, 0});
    }
  }

  // After the poll, with `ready` what Watch appended (its events filled in or
  // cleared): reads, answers each request with `strength` as it is met, sends,
  // hangs up on those done or misbehaving, then takes new clients.
  void Serve(std::span<const pollfd> ready, const std::function<double()>& strength, bool verbose) {
    if (listener_ < 0 || ready.empty()) return;
    for (size_t i = 0; i < clients_.size(); ++i) {
      Client& client = clients_[i];
      const short events = ready[i + 1].revents;
      if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) ReadFrom(client, strength, verbose);
      if (!client.out.empty() && client.open) SendTo(client);
      if (client.open && client.out.size() > kMaxReceiverBacklog) {
        Say(verbose, client, "does not take its replies; hung up on");
        client.open = false;
      }
      if (client.open && (client.quit || client.ended)) client.open = false;
    }
    std::erase_if(clients_, [&](const Client& client) {
      if (client.open) return false;
      Say(verbose, client, "closed");
      ::close(client.fd);
      return true;
    });
    if ((ready[0].revents & POLLIN) != 0) Accept(verbose);
  }

 private:
  struct Client {
    int fd = -1;
    long number = 0;  // for the trace
    sim::RigctlSession session;
    std::string out;  // replies not yet taken
    bool open = true;
    bool quit = false;   // said "q"
    bool ended = false;  // sent all it will send, or failed
  };

  bool Fail(const char* what) {
    std::fprintf(stderr, "%s: receiver: %s: %s\n", kProgram, what, std::strerror(errno));
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return false;
  }

  static void Say(bool verbose, const Client& client, const char* what) {
    if (verbose) std::fprintf(stderr, "%s: receiver #%ld %s\n", kProgram, client.number, what);
  }

  static void TraceClient(bool verbose, const Client& client, const char* direction,
                          std::string_view bytes) {
    if (!verbose || bytes.empty()) return;
    std::fprintf(stderr, "%s: receiver #%ld %s \"%s\"\n", kProgram, client.number, direction,
                 sim::Escape(bytes).c_str());
  }

  void ReadFrom(Client& client, const std::function<double()>& strength, bool verbose) {
    std::string received;
    char buffer[4096];
    while (received.size() < kReceiverReadPerTurn) {
      const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        received.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // 0: the client has sent all it will (its replies still go out); an
        // error other than "nothing more for now": it is gone.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) client.ended = true;
        break;
      }
    }
    TraceClient(verbose, client, "<", received);
    const std::string replies = client.session.Receive(received, strength);
    TraceClient(verbose, client, ">", replies);
    client.out += replies;
    client.quit = client.session.Quit();
  }

  // Sends what the socket takes now; the rest waits for POLLOUT.
  static void SendTo(Client& client) {
    while (!client.out.empty()) {
      const ssize_t n =
          ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        client.out.erase(0, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) client.open = false;
        return;
      }
    }
  }

  void Accept(bool verbose) {
    // A few per turn: a storm of connections must not hold up the loop.
    for (int i = 0; i < 16; ++i) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // none waiting, or one that gave up meanwhile
      Client client;
      client.fd = fd;
      client.number = ++accepted_;
      if (clients_.size() >= kMaxReceiverClients) {
        Say(verbose, client, "refused: too many clients");
        ::close(fd);
        continue;
      }
      Say(verbose, client, "connected");
      clients_.push_back(std::move(client));
    }
  }

  int listener_ = -1;
  int port_ = 0;
  long accepted_ = 0;
  std::vector<Client> clients_;
};

int Run(const Options& options) {
  const std::string linkName =
      options.link.empty() ? "COM" + std::to_string(options.port) : options.link;
  const std::string linkPath = options.dir + "/" + linkName;
  // The receiver's port first: a taken port leaves no link behind.
  ReceiverServer server;
  std::optional<sim::Receiver> receiver;
  if (options.receiverPort) {
    if (!server.Listen(*options.receiverPort)) return 1;
    receiver.emplace(options.receiver, *options.source);
  }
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
  if (server.Listening()) {
    std::printf("%s: receiver on 127.0.0.1:%d\n", kProgram, server.Port());
    std::fflush(stdout);
  }

  sim::Board board(options.board);
  // Taken when a request comes, from where the rotors are at that turn of the loop.
  const std::function<double()> strength = [&] {
    return receiver->Strength(board.Azimuth(), board.Elevation(), std::chrono::system_clock::now());
  };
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

    // While no one has the port open, poll reports its hang-up at once, every
    // time: then the wait is on the receiver's sockets alone (or a plain pause),
    // and the port is looked at without waiting afterwards.
    std::vector<pollfd> fds;
    const bool watchPort = master >= 0 && connected;
    if (watchPort) fds.push_back({master, POLLIN, 0});
    const size_t serverAt = fds.size();
    server.Watch(fds);
    const int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), kTickMs);
    if (ready < 0 && errno != EINTR) {
      std::fprintf(stderr, "%s: poll: %s\n", kProgram, std::strerror(errno));
      break;
    }
    if (ready <= 0) {
      for (pollfd& fd : fds) fd.revents = 0;
    }

    std::string received;
    bool hungUp = true;
    if (master >= 0) {
      pollfd pfd{master, POLLIN, 0};
      int portReady = 0;
      if (watchPort) {
        pfd = fds[0];
        portReady = pfd.revents != 0 ? 1 : 0;
      } else {
        portReady = ::poll(&pfd, 1, 0);
      }
      hungUp = portReady > 0 && (pfd.revents & POLLHUP) != 0;
      if (portReady > 0 && (pfd.revents & POLLIN) != 0) {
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
    }

    server.Serve(std::span<const pollfd>(fds).subspan(serverAt), strength, options.verbose);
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
