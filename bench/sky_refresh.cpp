// What one refresh of the Sky window costs, twice a second while it is shown:
//  1. the figures alone: the Sun, the Moon and 32 geostationary satellites
//     (sky::TargetPosition for each, as the window asks for them), and each
//     kind on its own; first in a bare process, then again once the Qt
//     application exists, as it always does in the tool. On x86 the two can
//     differ tenfold: if the CPU's upper AVX state is left dirty, ERFA's SSE
//     code pays a penalty on every instruction.
//  2. the window's Refresh() with those 34 rows, on the offscreen platform:
//     the figures plus the table's texts, the time label and the buttons; then
//     the repaint the event loop does after it, measured apart.
// The figures take the system clock's time at each call, so the Sun and the
// Moon are worked out for a new instant every time. The window's clock moves
// on by the timer's half second at each refresh, so that its texts change as
// often as they do on screen (the time label every other refresh) and the
// repaint has as much to do.
// Prints figures; asserts nothing.
//   bench_sky_refresh [RUNS]   (default 20000; with the Qt application a tenth)
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/figures.h"
#include "sky/positions.h"
#include "sky/station.h"
#include "sky/targets.h"
#include "ui/skyform.h"

namespace {

using bench::Clock;
using bench::Ms;

// A mount that takes every request and does nothing: Refresh() only asks it
// for something while a target is tracked, which none is here.
class IdleMount final : public TSkyMount {
 public:
  Outcome PointAt(double, double) override { return {}; }
  Outcome Step(Axis, double) override { return {}; }
  Outcome GoToPark() override { return {}; }
  double FieldAzimuth() const override { return 0; }
  std::optional<sky::AzEl> Pointing() const override { return {}; }
  std::optional<SentRotor> LastSent(Axis) const override { return {}; }
  double FieldReference(Axis) const override { return 0; }
  void ShowReferences(const std::string&, double, double) override {}
  Outcome SaveReferences() override { return {}; }
  void Log(const std::string&) override {}
};

void PrintSpread(const char* what, std::vector<double> ms) {
  std::printf("  %-34s %s\n", what, bench::Spread(std::move(ms), "us", 1000.0).c_str());
}

// Keeps the figures from being optimised away.
volatile double sink = 0;

// Milliseconds of `work` for each of `runs` calls.
template <typename Work>
std::vector<double> Time(int runs, Work work) {
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    work();
    ms.push_back(Ms(Clock::now() - t0));
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (runs < 10) {
    std::fprintf(stderr, "bench_sky_refresh: at least 10 runs\n");
    return 2;
  }

  // The targets as params.cfg gives them: the Sun, the Moon, then 32 [geo]=
  // lines, every 10° from 150° W to 160° E.
  TSkySettings keys;
  keys.Latitude = "52.52";
  keys.Longitude = "13.405";
  keys.Height = "34";
  for (int i = 0; i < 32; ++i) {
    keys.Geo.push_back(std::to_string(-150 + 10 * i) + " Sat " + std::to_string(i + 1));
  }
  const sky::StationResult station = sky::ParseStation(keys);
  const sky::TargetsResult targets = sky::ParseTargets(keys);
  if (!station.station || targets.targets.size() != 34) {
    std::fprintf(stderr, "bench_sky_refresh: station or targets not as meant (%zu targets)\n",
                 targets.targets.size());
    return 1;
  }
  const sky::Station& where = *station.station;
  const auto now = [] { return std::chrono::system_clock::now(); };

  const auto all = [&] {
    const sky::Utc utc = now();
    for (const sky::Target& target : targets.targets) {
      sink = sink + sky::TargetPosition(target, where, utc).azel.elevationDeg;
    }
  };
  const auto one = [&](const sky::Target& target) {
    return [&where, &now, t = &target] {
      sink = sink + sky::TargetPosition(*t, where, now()).azel.elevationDeg;
    };
  };
  for (int i = 0; i < runs / 10; ++i) all();  // warm-up

  const int qtRuns = runs / 10;
  // The four figures, RUNS each.
  const auto figures = [&](int n) {
    PrintSpread("Sun, Moon and 32 satellites", Time(n, all));
    PrintSpread("the Sun", Time(n, one(targets.targets[0])));
    PrintSpread("the Moon", Time(n, one(targets.targets[1])));
    PrintSpread("one geostationary satellite", Time(n, one(targets.targets[2])));
  };
  std::printf("Sky window refresh\n");
  std::printf(" the figures (sky::TargetPosition), no Qt application yet\n");
  figures(runs);

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::printf(" the same once the Qt application exists (QApplication, %s platform)\n",
              qPrintable(QGuiApplication::platformName()));
  figures(qtRuns);

  IdleMount mount;
  TSkyForm form(mount);
  form.Configure({where, "", targets.targets, true, {}});
  sky::Utc windowTime = std::chrono::system_clock::now();
  form.SetClock([&windowTime] {
    windowTime += std::chrono::milliseconds(500);
    return windowTime;
  });
  form.show();
  // Only the refreshes made below.
  if (auto* timer = form.findChild<QTimer*>(QStringLiteral("SkyTimer"))) timer->stop();
  for (int i = 0; i < 10; ++i) QApplication::processEvents();

  std::vector<double> refreshMs;
  std::vector<double> paintMs;
  for (int i = 0; i < qtRuns; ++i) {
    const auto t0 = Clock::now();
    form.Refresh();
    const auto t1 = Clock::now();
    QApplication::processEvents();
    const auto t2 = Clock::now();
    refreshMs.push_back(Ms(t1 - t0));
    paintMs.push_back(Ms(t2 - t1));
  }
  std::printf(" the window (TSkyForm, 34 rows, offscreen platform)\n");
  PrintSpread("Refresh()", std::move(refreshMs));
  PrintSpread("repaint after it", std::move(paintMs));
  return 0;
}
