// The Sky window's signal meter and its "Peak" button: a search for the
// centre of the beam around the selected target, one move and its readings
// at a time, on the GUI thread's event loop. The search itself (where to go,
// when it is done) is peak::PeakSearch; this is the wiring to the mount, the
// receiver and the clock.
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "receiver/receiver_client.h"
#include "rotctld/rotctl_protocol.h"
#include "sky/turns.h"
#include "ui/ansi.h"
#include "ui/skyform.h"
#include "ui/skyform_text.h"

namespace {

constexpr double kDegToRad = std::numbers::pi / 180;
// How far from the target a search may take the mount, in beamwidths.
constexpr double kReachBw = 2.0;
// Above this the azimuth would have to swing by many times the offset.
constexpr double kHighestElevationDeg = 85.0;
// While a reading for the meter is in flight, the search asks again after this.
constexpr int kBusyRetryMs = 50;

}  // namespace

void TSkyForm::SetPeakTiming(std::optional<int> dwellMs, int readingSpacingMs) {
  dwellMs_ = dwellMs;
  readingSpacingMs_ = readingSpacingMs;
}

void TSkyForm::ReadMeter() {
  if (peak_) return;  // the search's own readings keep the meter going
  if (!config_.receiver.Receiver.Enabled) {
    ShowStrength(std::nan(""));
    return;
  }
  if (!receiver_->Pending()) receiver_->RequestReading();
}

// NaN: no receiver.
void TSkyForm::ShowStrength(double db) {
  meterLabel_->setText(std::isnan(db) ? QStringLiteral("no receiver") : Decibels(db));
}

void TSkyForm::ReceiverReading(double db) {
  ShowStrength(db);
  if (!peak_ || !peak_->waiting) return;
  PeakRun& run = *peak_;
  run.waiting = false;
  run.readings.push_back(db);
  if (static_cast<int>(run.readings.size()) < run.search.Next().readings) {
    peakTimer_->start(readingSpacingMs_);
    return;
  }
  run.search.Feed(run.readings);
  run.readings.clear();
  PeakAdvance();
}

void TSkyForm::ReceiverFailed(const QString& reason) {
  meterLabel_->setText(reason);
  if (peak_) StopPeak(reason.toStdString(), true);
}

void TSkyForm::PeakToggled(bool on) {
  if (!on) {
    StopPeak("Peak released", true);
    return;
  }
  StopTracking("Peak pressed");
  peakButton_->setChecked(false);
  Refresh();
  const Row* row = PointableRow();
  if (row == nullptr) return;
  const QString name = QString::fromStdString(row->target.name);
  const receiver::Settings& settings = config_.receiver;
  if (!settings.Receiver.Enabled) {
    SetStatus(QStringLiteral("Peak: no receiver: add [receiver]=HOST:PORT to params.cfg"));
    return;
  }
  const sky::AzEl target = row->position->azel;
  if (target.elevationDeg > kHighestElevationDeg) {
    SetStatus(QStringLiteral("Peak: %1 stands above %2° of elevation, too near the zenith to scan")
                  .arg(name, Degrees(kHighestElevationDeg)));
    return;
  }
  const std::optional<sky::AzEl> pointing = mount_.Pointing();
  if (!pointing) {
    SetStatus(QStringLiteral("Peak: the mount's position is not a number: Point first"));
    return;
  }
  // Where the mount points, as an offset on the sky from the target.
  const peak::Offset start{std::remainder(pointing->azimuthDeg - target.azimuthDeg, 360.0) *
                               std::cos(target.elevationDeg * kDegToRad),
                           pointing->elevationDeg - target.elevationDeg};
  const double away = std::hypot(start.xDeg, start.yDeg);
  if (away > settings.Beam) {
    SetStatus(QStringLiteral("Peak: the mount points %1° from %2, more than the beamwidth of "
                             "%3°: Point first")
                  .arg(Degrees(away), name, Degrees(settings.Beam)));
    return;
  }
  peak::Config search;
  search.beamwidthDeg = settings.Beam;
  search.startElevationDeg = target.elevationDeg;
  search.dwellSeconds = settings.Dwell;
  search.secondsPerReading = readingSpacingMs_ / 1000.0;
  peak_.emplace(PeakRun{row->target.name, start, peak::PeakSearch(search), {}, false});
  peakButton_->setChecked(true);
  mount_.Log(ToAnsi(QStringLiteral("sky: peak on %1 started: beamwidth %2°, dwell %3 s")
                        .arg(name, Degrees(settings.Beam), Number(settings.Dwell))));
  PeakAdvance();
}

void TSkyForm::PeakAdvance() {
  PeakRun& run = *peak_;
  const peak::Step step = run.search.Next();
  const QString name = QString::fromStdString(run.target);
  switch (step.kind) {
    case peak::Step::Kind::kMeasure: {
      if (const auto failure = PeakMove(step.offset)) return StopPeak(*failure, false);
      peakTimer_->start(
          dwellMs_.value_or(static_cast<int>(std::lround(config_.receiver.Dwell * 1000))));
      SetStatus(QStringLiteral("Peak on %1: position %2 of at most %3")
                    .arg(name)
                    .arg(run.search.positionsUsed() + 1)
                    .arg(run.search.config().maxPositions));
      return;
    }
    case peak::Step::Kind::kDone: {
      if (const auto failure = PeakMove(step.offset)) return StopPeak(*failure, false);
      const peak::Offset found{run.start.xDeg + step.offset.xDeg,
                               run.start.yDeg + step.offset.yDeg};
      const QString result = QStringLiteral(
                                 "azimuth %1° on the sky, elevation %2° from the target, %3, "
                                 "%4 over the start")
                                 .arg(SignedDegrees(found.xDeg), SignedDegrees(found.yDeg),
                                      Decibels(step.strengthDb), Decibels(step.gainDb));
      const int positions = run.search.positionsUsed();
      EndPeak(QStringLiteral("Peak on ") + name + QStringLiteral(": ") + result,
              QStringLiteral("sky: peak on %1: %2, %3 positions").arg(name, result).arg(positions));
      return;
    }
    case peak::Step::Kind::kNoPeak: {
      if (const auto failure = PeakMove(step.offset)) return StopPeak(*failure, false);
      const QString said = QStringLiteral("peak on ") + name + QStringLiteral(": no peak found: ") +
                           QString::fromStdString(step.why) + QStringLiteral("; back at the start");
      EndPeak(QLatin1Char('P') + said.mid(1), QStringLiteral("sky: ") + said);
      return;
    }
  }
}

std::optional<std::string> TSkyForm::PeakMove(peak::Offset offset) {
  const PeakRun& run = *peak_;
  sky::Target target;
  bool found = false;
  for (const Row& row : rows_) {
    if (row.target.name == run.target) {
      target = row.target;
      found = true;
    }
  }
  if (!found || !config_.station) return "its target is no longer in params.cfg";
  // The target where it stands at this move: the Sun and the Moon move on.
  const sky::AzEl now = sky::TargetPosition(target, *config_.station, now_()).azel;
  if (now.elevationDeg < 0) return run.target + " set below the horizon";
  peak::Offset sky{run.start.xDeg + offset.xDeg, run.start.yDeg + offset.yDeg};
  const double reach = kReachBw * config_.receiver.Beam;
  if (const double away = std::hypot(sky.xDeg, sky.yDeg); away > reach) {
    sky.xDeg *= reach / away;
    sky.yDeg *= reach / away;
  }
  const peak::Offset rotor = peak::RotorOffset(sky, now.elevationDeg);
  const double azimuth = sky::NearestTurn(now.azimuthDeg + rotor.xDeg, mount_.FieldAzimuth());
  const TSkyMount::Outcome outcome = mount_.PointAt(azimuth, now.elevationDeg + rotor.yDeg);
  if (outcome.status == rotctl::InvalidArgument) return "not sent: " + outcome.reason;
  if (outcome.status == rotctl::IoError) return std::string("the board's link is down");
  return std::nullopt;
}

void TSkyForm::PeakTimerTimer() {
  if (!peak_) return;
  PeakRun& run = *peak_;
  // A reading for the meter asked for before the move may still be on its way.
  if (receiver_->Pending()) {
    peakTimer_->start(kBusyRetryMs);
    return;
  }
  run.waiting = true;
  // May answer at once (no receiver), ending the search: nothing after it.
  receiver_->RequestReading();
}

void TSkyForm::StopPeak(const std::string& why, bool back) {
  if (!peak_) return;
  std::string said = why;
  if (back) {
    const std::optional<std::string> failure = PeakMove({0, 0});
    said += failure ? "; not pointed back: " + *failure : "; back at the start";
  }
  const QString what =
      QStringLiteral("peak on %1 stopped: %2")
          .arg(QString::fromStdString(peak_->target), QString::fromStdString(said));
  EndPeak(QLatin1Char('P') + what.mid(1), QStringLiteral("sky: ") + what);
}

void TSkyForm::EndPeak(const QString& status, const QString& logLine) {
  peak_.reset();
  peakTimer_->stop();
  peakButton_->setChecked(false);
  mount_.Log(ToAnsi(logLine));
  SetStatus(status);
}
