// Two latencies of the real window on the real serial layer, with a
// pseudo-terminal linked as COM3 standing in for the board:
//  1. click to wire: a mouse click on "Set azimuth" (Button2) until the whole
//     command line, CR included, can be read on the board's side (the master).
//     A separate thread blocks in poll() on the master and stamps the arrival,
//     so the figure does not wait for the click handler to return.
//  2. reply to log: the board writes one reply line; the time until the log
//     (Memo1) changes. The link thread polls every 10 ms and the log is
//     written on the 600 ms tick, so up to one tick plus one poll is expected.
//     Replies are written at random moments, so the figures spread over the
//     whole tick.
// Prints figures; asserts nothing.
//   bench_link_latency [CLICKS] [REPLIES]   (default 1000 and 100)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/application.h"
#include "bench/board_pty.h"
#include "bench/figures.h"
#include "link/posix_serial.h"
#include "ui/log_memo.h"
#include "ui/mainform.h"

namespace {

using bench::Clock;
using bench::Ms;

void PrintSpread(const char* what, std::vector<double> v, const char* unit, double scale) {
  std::printf("  %-34s %s\n", what, bench::Spread(std::move(v), unit, scale).c_str());
}

// Reads the board's side and stamps the moment each CR-ended line is complete.
class BoardReader {
 public:
  explicit BoardReader(int master) : master_(master), thread_([this] { Run(); }) {}
  ~BoardReader() {
    stop_ = true;
    thread_.join();
  }
  // Waits up to one second for the next complete line; false on timeout.
  bool Next(Clock::time_point& arrived, std::string& line) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, std::chrono::seconds(1), [this] { return !lines_.empty(); }))
      return false;
    arrived = lines_.front().first;
    line = lines_.front().second;
    lines_.erase(lines_.begin());
    return true;
  }

 private:
  void Run() {
    std::string partial;
    while (!stop_) {
      pollfd fd{master_, POLLIN, 0};
      if (::poll(&fd, 1, 50) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      const auto now = Clock::now();
      if (n <= 0) continue;
      partial.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t cr; (cr = partial.find('\r')) != std::string::npos;) {
        {
          std::lock_guard lock(mutex_);
          lines_.emplace_back(now, partial.substr(0, cr + 1));
        }
        ready_.notify_one();
        partial.erase(0, cr + 1);
      }
    }
  }

  int master_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::pair<Clock::time_point, std::string>> lines_;
  std::thread thread_;
};

// Stamps the start of every tick: the timer event reaches this filter before
// the timer emits timeout and the window's tick handler runs.
class TickStamps final : public QObject {
 public:
  std::vector<Clock::time_point> times;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer) times.push_back(Clock::now());
    return QObject::eventFilter(watched, event);
  }
};

// Runs the event loop for `ms` milliseconds without spinning, so the bench
// takes no CPU from the window's link thread while it waits.
void RunEvents(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  const int clicks = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int replies = argc > 2 ? std::atoi(argv[2]) : 100;
  if (clicks < 1 || replies < 1) return 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication application(argc, argv);

  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  const int master =
      AttachBoardAsCom3("[comport]=COM3\n[azimuth]=200\n[aziref]=180\n[maxrange]=360\n");
  if (master < 0) return 1;

  PosixSerialLibrary serial;
  TMainForm form(serial);
  form.show();
  auto* button = form.findChild<QPushButton*>(QStringLiteral("Button2"));
  auto* memo = form.findChild<LogMemo*>(QStringLiteral("Memo1"));
  auto* timer = form.findChild<QTimer*>(QStringLiteral("Timer"));
  if (button == nullptr || memo == nullptr || timer == nullptr) return 1;
  RunEvents(200);

  // 1. Click to wire.
  std::vector<double> toWire, handlerReturned;
  std::string sample;
  int lost = 0;
  {
    BoardReader reader(master);
    for (int i = 0; i < clicks; ++i) {
      RunEvents(3);  // repaints of the last click out of the way
      const auto t0 = Clock::now();
      QTest::mouseClick(button, Qt::LeftButton);
      const auto t1 = Clock::now();
      Clock::time_point arrived;
      if (!reader.Next(arrived, sample)) {
        ++lost;
        continue;
      }
      toWire.push_back(Ms(arrived - t0));
      handlerReturned.push_back(Ms(t1 - t0));
    }
  }

  // 2. Reply to log. Tick times come from the window's own timer.
  TickStamps ticks;
  timer->installEventFilter(&ticks);
  const std::vector<Clock::time_point>& tickTimes = ticks.times;
  bool waiting = false;
  Clock::time_point written, logged;
  QObject::connect(memo, &LogMemo::textChanged, [&] {
    if (waiting) {
      logged = Clock::now();
      waiting = false;
    }
  });
  static const char kReply[] = "AZ 123.4 EL 30.0\r\n";
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(0, 599);
  std::vector<double> toLog, beyondTick;
  std::vector<Clock::time_point> writes;
  int missed = 0;
  RunEvents(700);
  for (int i = 0; i < replies; ++i) {
    RunEvents(pause(random));
    waiting = true;
    written = Clock::now();
    if (::write(master, kReply, sizeof kReply - 1) != static_cast<ssize_t>(sizeof kReply - 1))
      return 1;
    QElapsedTimer guard;
    guard.start();
    while (waiting && guard.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (waiting) {
      ++missed;
      waiting = false;
      continue;
    }
    toLog.push_back(Ms(logged - written));
    writes.push_back(written);
  }
  // How much of each latency was more than waiting for the next tick: the
  // first tick at or after the write, versus when the line appeared.
  int slipped = 0;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const auto next = std::lower_bound(tickTimes.begin(), tickTimes.end(), writes[i]);
    if (next == tickTimes.end()) continue;
    const double beyond = toLog[i] - Ms(*next - writes[i]);
    if (beyond > 300)
      ++slipped;  // written too late for that tick's drain
    else
      beyondTick.push_back(beyond);
  }
  form.close();
  ::close(master);

  std::printf("click on \"Set azimuth\" to the command on the board's side of a pty (%d clicks)\n",
              clicks);
  std::string shown;
  for (char c : sample) shown += c == '\r' ? std::string("\\r") : std::string(1, c);
  std::printf("  command line: \"%s\"; lost: %d\n", shown.c_str(), lost);
  PrintSpread("click to bytes readable", toWire, "ms", 1.0);
  PrintSpread("click handler returned", handlerReturned, "ms", 1.0);
  std::printf("board reply line to log line (%d replies at random moments of the 600 ms tick)\n",
              replies);
  std::printf("  not shown within 2 s: %d\n", missed);
  PrintSpread("write to log changed", toLog, "ms", 1.0);
  PrintSpread("beyond waiting for the next tick", beyondTick, "ms", 1.0);
  std::printf(
      "  written too late for the next tick (under one poll before it), shown a tick later: %d\n",
      slipped);
  std::printf("  latency by 60 ms bins (tenths of the tick):\n");
  std::vector<int> bins(12, 0);
  for (double ms : toLog)
    ++bins[std::min<std::size_t>(static_cast<std::size_t>(ms / 60.0), bins.size() - 1)];
  for (std::size_t b = 0; b < bins.size(); ++b) {
    const int from = static_cast<int>(b) * 60;
    if (b + 1 == bins.size())
      std::printf("    >= %3d ms      %4d  ", from, bins[b]);
    else
      std::printf("    %3d..%3d ms  %4d  ", from, from + 60, bins[b]);
    for (int k = 0; k < bins[b]; ++k) std::putchar('#');
    std::putchar('\n');
  }
  return 0;
}
