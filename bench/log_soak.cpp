// A week of log in a few minutes: the real window, shown on the offscreen
// platform, takes one board reply line per tick for 1,000,000 ticks (about a
// week at 600 ms a tick). Instead of waiting for the timer, each tick puts the
// reply bytes into RxRing as the link thread would and then fires the window's
// own "Timer" timeout, which runs the tick handler (clock labels, then
// ShowReceived -> AppendLog -> LogMemo::appendPlainText). In the measured
// stretches of 1,000 ticks (the first, the last and some between) the event
// loop runs once after every tick, so that the repaint of the log (layout,
// scroll bar, rasterising into the offscreen backing store) is measured as
// well; elsewhere it runs once every 100 ticks.
// Prints figures; asserts nothing.
//   bench_log_soak [TICKS]   (default 1000000, at least 2000)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "link/rx_ring.h"
#include "link/serial_library.h"
#include "ui/log_memo.h"
#include "ui/mainform.h"

namespace {

// A board that is never there: Open fails, Read returns nothing. The link
// thread keeps polling it and never appends, so this thread is RxRing's only
// writer, as the ring requires.
class NoPortSerial final : public SerialLibrary {
 public:
  int32_t Open(int32_t, int32_t, int32_t) override { return -1; }
  int32_t ErrorText(char* buffer, int32_t size) override {
    std::snprintf(buffer, static_cast<std::size_t>(size), "no port (benchmark)");
    return 0;
  }
  int32_t SetLineFormat(int32_t, int32_t, int32_t, int32_t) override { return -1; }
  int32_t SetRate(int32_t, int32_t) override { return -1; }
  int32_t SetDtr(int32_t, int32_t) override { return -1; }
  int32_t SetRts(int32_t, int32_t) override { return -1; }
  int32_t Write(int32_t, const char*, int32_t) override { return -1; }
  int32_t Read(int32_t, char*, int32_t) override { return 0; }
  int32_t Close(int32_t) override { return 0; }
  int32_t Lost(int32_t) override { return 0; }
};

// "VmRSS" or "VmHWM" of this process in KiB.
long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string name;
  long value = 0;
  while (status >> name) {
    if (name.rfind(key, 0) == 0) {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return -1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  const long ticks = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (ticks < 2000) {
    std::fprintf(stderr, "bench_log_soak: at least 2000 ticks\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication application(argc, argv);

  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QFile config(QStringLiteral("params.cfg"));
  config.open(QIODevice::WriteOnly);
  config.write("[comport]=COM3\n[maxrange]=360\n");
  config.close();

  NoPortSerial serial;
  TMainForm form(serial);
  form.show();
  auto* memo = form.findChild<LogMemo*>(QStringLiteral("Memo1"));
  auto* timer = form.findChild<QTimer*>(QStringLiteral("Timer"));
  if (memo == nullptr || timer == nullptr) {
    std::fprintf(stderr, "bench_log_soak: Memo1 or Timer not found\n");
    return 1;
  }
  // Only the ticks fired below; a real tick in between would find the ring
  // empty anyway, but would blur the count.
  timer->stop();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();

  static const char kReply[] = "AZ 123.4 EL 30.0\r\n";
  const auto replyLength = static_cast<int32_t>(std::strlen(kReply));
  const long rssStart = StatusKiB("VmRSS");
  const int linesStart = memo->lines();

  using Clock = std::chrono::steady_clock;
  const auto us = [](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
  };
  // The stretches measured tick by tick, each 1,000 ticks from its start.
  std::vector<long> stretches;
  for (long from : {0L, ticks / 10, ticks / 4, ticks / 2, 3 * ticks / 4, ticks - 1000}) {
    from = std::clamp(from, 0L, ticks - 1000);
    if (stretches.empty() || from >= stretches.back() + 1000) stretches.push_back(from);
  }
  std::vector<double> tickUs(static_cast<std::size_t>(ticks));
  std::vector<double> paintUs(static_cast<std::size_t>(ticks));
  int failures = 0;
  const auto soakStart = Clock::now();
  std::size_t stretch = 0;
  for (long i = 0; i < ticks; ++i) {
    while (stretch < stretches.size() && i >= stretches[stretch] + 1000) ++stretch;
    const bool measured = stretch < stretches.size() && i >= stretches[stretch];
    RxRing.Append(reinterpret_cast<const unsigned char*>(kReply), replyLength);
    const auto t0 = Clock::now();
    if (!QMetaObject::invokeMethod(timer, "timeout")) ++failures;
    const auto t1 = Clock::now();
    if (measured || i % 100 == 99) QCoreApplication::processEvents();
    const auto t2 = Clock::now();
    tickUs[static_cast<std::size_t>(i)] = us(t1 - t0);
    paintUs[static_cast<std::size_t>(i)] = us(t2 - t1);
    if ((i + 1) % 100000 == 0) {
      std::fprintf(stderr, "  ... %ld ticks, %.0f s, VmRSS %ld KiB\n", i + 1,
                   std::chrono::duration<double>(Clock::now() - soakStart).count(),
                   StatusKiB("VmRSS"));
    }
  }
  const double soakSeconds = std::chrono::duration<double>(Clock::now() - soakStart).count();
  const long rssEnd = StatusKiB("VmRSS");
  const long hwmEnd = StatusKiB("VmHWM");
  const long linesAdded = memo->lines() - linesStart;
  const long characters = memo->length();
  const bool lastLineRight = memo->text(memo->lines() - 2) == QStringLiteral("AZ 123.4 EL 30.0\n");

  std::printf("log soak: %ld ticks, one reply \"AZ 123.4 EL 30.0\\r\\n\" each, window shown (%s)\n",
              ticks, qgetenv("QT_QPA_PLATFORM").constData());
  std::printf("  wall time %.1f s; timeout invocations that failed: %d; last line right: %s\n",
              soakSeconds, failures, lastLineRight ? "yes" : "NO");
  std::printf("  log lines added %ld (each reply's CR LF starts a new, empty line), %ld bytes\n",
              linesAdded, characters);
  std::printf("  %-22s %12s %12s %14s %14s\n", "ticks", "tick mean", "tick median", "repaint mean",
              "repaint median");
  for (const long from : stretches) {
    const auto a = tickUs.begin() + from, b = a + 1000;
    const auto p = paintUs.begin() + from, q = p + 1000;
    std::vector<double> t(a, b), r(p, q);
    std::printf("  %9ld..%-11ld %9.1f us %9.1f us %11.1f us %11.1f us\n", from + 1, from + 1000,
                Mean(t), Median(t), Mean(r), Median(r));
  }
  std::printf("  VmRSS at start %ld KiB, at end %ld KiB (+%ld KiB), VmHWM %ld KiB\n", rssStart,
              rssEnd, rssEnd - rssStart, hwmEnd);
  std::printf("  growth per reply line %.0f bytes; the text itself is %.0f bytes as UTF-8\n",
              static_cast<double>(rssEnd - rssStart) * 1024.0 / static_cast<double>(ticks),
              static_cast<double>(characters) / static_cast<double>(ticks));
  form.close();
  return 0;
}
