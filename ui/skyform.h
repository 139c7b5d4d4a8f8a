#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "peak/peak_search.h"
#include "receiver/receiver_setting.h"
#include "sky/positions.h"
#include "sky/station.h"
#include "sky/targets.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class TReceiverClient;

// What the Sky window asks of the main window. Every request takes the road of
// the "Set" buttons: the fields show the angles, then "Set azimuth" and "Set
// elevation" are pressed, with the references and Reverse boxes as they stand.
class TSkyMount {
 public:
  enum class Axis { Azimuth, Elevation };

  // A request's result: a rotctl::Status (Ok, IoError while the board's link
  // is down, InvalidArgument when the arithmetic refused the angles), and
  // for InvalidArgument the reason.
  struct Outcome {
    int status = 0;
    std::string reason;
  };

  virtual ~TSkyMount() = default;
  // Both axes, paced to the board's line like a tracking program's position.
  virtual Outcome PointAt(double azimuthDeg, double elevationDeg) = 0;
  // Adds `deltaDeg` to the angle the axis's field holds and presses its "Set".
  virtual Outcome Step(Axis axis, double deltaDeg) = 0;
  // Points at the park position of params.cfg; NotAvailable without one.
  virtual Outcome GoToPark() = 0;
  // The azimuth the field holds, read as "Set azimuth" reads it.
  virtual double FieldAzimuth() const = 0;
  // Where the mount was last told to point, with respect to the Earth; none
  // where that is no number.
  virtual std::optional<sky::AzEl> Pointing() const = 0;

  // The rotor angle last sent on an axis, and whether its Reverse box was
  // ticked for that send; none before the first since start.
  struct SentRotor {
    float angleDeg = 0;
    bool reversed = false;
  };
  virtual std::optional<SentRotor> LastSent(Axis axis) const = 0;
  // The reference the axis's field holds, read as its "Set" button reads it.
  virtual double FieldReference(Axis axis) const = 0;
  // Shows new references in the reference fields, with one log line naming
  // `targetName` and each axis's old and new reference. Sends nothing.
  virtual void ShowReferences(const std::string& targetName, double azimuthDeg,
                              double elevationDeg) = 0;
  // Writes the references the fields hold into params.cfg. Ok with what was
  // written as the reason, or InvalidArgument with why nothing was.
  virtual Outcome SaveReferences() = 0;
  virtual void Log(const std::string& line) = 0;
};

// What params.cfg says of the sky, as the window shows it.
struct TSkyConfig {
  std::optional<sky::Station> station;
  std::string stationError;  // why the keys gave no station; "" when none were given
  std::vector<sky::Target> targets;
  bool hasPark = false;
  // The receiver's rigctld server, the beamwidth and the dwell.
  receiver::Settings receiver;
};

// The Sky window: the station, the Sun, the Moon and the geostationary
// satellites with where they stand now, and the buttons that point the mount
// at them. A separate, non-modal window; it computes only while it is shown.
class TSkyForm final : public QWidget {
  Q_OBJECT

 public:
  TSkyForm(TSkyMount& mount, QWidget* owner = nullptr);

  // A new params.cfg: the rows are made anew; a changed station ends tracking.
  void Configure(const TSkyConfig& config);
  // Ends tracking, if it runs, with one log line giving `why`.
  void StopTracking(const std::string& why);
  bool Tracking() const { return tracked_.has_value(); }
  // Another command for the mount: tracking and a peak search, whichever
  // runs, end where they stand, with one log line giving `why`.
  void Interrupt(const std::string& why);
  bool Peaking() const { return peak_.has_value(); }
  // Where the time comes from; the system clock by default.
  void SetClock(std::function<sky::Utc()> now);
  // Recomputes the rows now (the timer does it twice a second while shown).
  void Refresh();
  // The peak search's pace: the wait after each move (by default params.cfg's
  // [dwell]=) and between the readings of a position.
  void SetPeakTiming(std::optional<int> dwellMs, int readingSpacingMs);

 protected:
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Row {
    sky::Target target;
    std::optional<sky::Position> position;  // none without a station
  };

  void FitToFont();
  void BuildRows();
  void ShowRow(int index);
  void UpdateButtons();
  void SetStatus(const QString& text);
  const Row* SelectedRow() const;
  // The selected target, where a pointing can go; otherwise says why not.
  const Row* PointableRow();
  void PointClick();
  void TrackToggled(bool on);
  void StepClick(TSkyMount::Axis axis, int sign);
  void ParkClick();
  void SetReferencesClick();
  void SaveReferencesClick();
  void FollowTrackedTarget();

  // The signal meter and the peak search (skyform_peak.cpp).
  void ReadMeter();
  void ShowStrength(double db);
  void ReceiverReading(double db);
  void ReceiverFailed(const QString& reason);
  void PeakToggled(bool on);
  void PeakTimerTimer();
  // Does what the search asks for next: a move and its dwell, or the end.
  void PeakAdvance();
  // Points at `offset` from the search's start, on the sky about the target
  // as it stands now; why not, when that cannot be done.
  std::optional<std::string> PeakMove(peak::Offset offset);
  // Ends the search. `back`: the mount returns to where it started.
  void StopPeak(const std::string& why, bool back);
  void EndPeak(const QString& status, const QString& logLine);
  bool SendPointing(const Row& row, const QString& verb);
  double StepDeg() const;

  TSkyMount& mount_;
  std::function<sky::Utc()> now_;
  TSkyConfig config_;
  std::vector<Row> rows_;
  // The target being tracked (its name) and where it stood when last sent.
  std::optional<std::string> tracked_;
  sky::AzEl trackedSent_;

  // A peak search under way: its target, where it started (an offset on the
  // sky from the target), the readings of the position being measured.
  struct PeakRun {
    std::string target;
    peak::Offset start;
    peak::PeakSearch search;
    std::vector<double> readings;
    bool waiting = false;  // a reading asked for and not yet in
  };
  std::optional<PeakRun> peak_;
  TReceiverClient* receiver_ = nullptr;

  QLabel* stationLabel_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QTableWidget* targetList_ = nullptr;
  QPushButton* pointButton_ = nullptr;
  QPushButton* trackButton_ = nullptr;
  QPushButton* peakButton_ = nullptr;
  QLabel* meterLabel_ = nullptr;
  QPushButton* azMinusButton_ = nullptr;
  QPushButton* azPlusButton_ = nullptr;
  QPushButton* elMinusButton_ = nullptr;
  QPushButton* elPlusButton_ = nullptr;
  QPushButton* parkButton_ = nullptr;
  QPushButton* setReferencesButton_ = nullptr;
  QPushButton* saveReferencesButton_ = nullptr;
  QComboBox* stepChoice_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QTimer* refreshTimer_ = nullptr;
  // The dwell after a move, then the spacing of a position's readings.
  QTimer* peakTimer_ = nullptr;
  std::optional<int> dwellMs_;
  int readingSpacingMs_ = 250;
};

// How far a tracked target moves, on either axis, before it is sent again.
inline constexpr double TrackThresholdDeg = 0.1;
