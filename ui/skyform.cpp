/*
 * Shows each configured target's azimuth and elevation for the configured station, and drives the
 * mount from the table with point, track, step, park and reference buttons. Configure stores the
 * configuration and rebuilds rows_ through BuildRows. Refresh runs every 500 ms while the window
 * is shown or minimised: it recomputes every row at one instant taken from now_, redraws the rows
 * and resends the tracked target once it has moved. Tracking is kept by target name in tracked_,
 * with trackedSent_ as the angles last sent. Each command goes through mount_, and its outcome
 * becomes the status line.
 */
#include "ui/skyform.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <ctime>

#include "config/number_text.h"
#include "receiver/receiver_client.h"
#include "rotctld/rotctl_protocol.h"
#include "sky/references.h"
#include "sky/turns.h"
#include "ui/regional_settings.h"
#include "ui/skyform_text.h"

namespace {

// Period of refreshTimer_. Each tick recomputes positions, may resend the tracked target and reads
// the meter.
constexpr int kRefreshMs = 500;
constexpr int kNameColumn = 0;
constexpr int kAzimuthColumn = 1;
constexpr int kElevationColumn = 2;
constexpr int kNoteColumn = 3;
// Station label text used only when the configuration has neither a station nor a station error.
constexpr char kNoStation[] =
    "no station: add [latitude]= and [longitude]=, or [locator]=, to params.cfg";

struct StepChoice {
  const char* text;
  double degrees;
};
// Each entry's degrees become the combo item's data, which StepDeg reads back. The first entry
// added, 0.1°, is the initial choice.
constexpr StepChoice kSteps[] = {{"0.1°", 0.1}, {"0.5°", 0.5}, {"1°", 1}, {"5°", 5}};

// Formats in UTC with a fixed pattern, not with the regional formats. A four-digit year gives 23
// characters plus the NUL, which fits in 32.
QString UtcText(sky::Utc utc) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(utc);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &seconds);
#else
  gmtime_r(&seconds, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return QString::fromLatin1(text);
}

// Creates a push button that owner owns. Its text is read as UTF-8, and auto-default is turned
// off.
QPushButton* Button(const char* text, const char* name, QWidget* owner) {
  auto* button = new QPushButton(QString::fromUtf8(text), owner);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// now_ starts as the system clock. SetClock can replace it, and Refresh reads it once per pass.
TSkyForm::TSkyForm(TSkyMount& mount, QWidget* owner)
    : QWidget(owner, Qt::Window),
      mount_(mount),
      now_([] { return std::chrono::system_clock::now(); }) {
  setObjectName(QStringLiteral("SkyForm"));
  setWindowTitle(QStringLiteral("Sky"));

  stationLabel_ = new QLabel(this);
  stationLabel_->setObjectName(QStringLiteral("StationLabel"));
  stationLabel_->setTextFormat(Qt::PlainText);
  stationLabel_->setAccessibleName(QStringLiteral("Station"));
  timeLabel_ = new QLabel(this);
  timeLabel_->setObjectName(QStringLiteral("TimeLabel"));
  timeLabel_->setAccessibleName(QStringLiteral("Time"));

  // The four columns match kNameColumn to kNoteColumn.
  targetList_ = new QTableWidget(0, 4, this);
  targetList_->setObjectName(QStringLiteral("TargetList"));
  targetList_->setAccessibleName(QStringLiteral("Targets"));
  targetList_->setHorizontalHeaderLabels({QStringLiteral("Target"), QStringLiteral("Azimuth °"),
                                          QStringLiteral("Elevation °"), QString()});
  // The note column's header is blank on screen, but it still gives a screen reader a name.
  targetList_->horizontalHeaderItem(kNoteColumn)
      ->setData(Qt::AccessibleTextRole, QStringLiteral("Horizon"));
  targetList_->verticalHeader()->hide();
  // Rows of one text line, fixed: sized to their contents they would be
  // measured again at every refresh.
  targetList_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  targetList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  targetList_->setSelectionMode(QAbstractItemView::SingleSelection);
  targetList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  targetList_->setTabKeyNavigation(false);
  targetList_->horizontalHeader()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
  for (int column : {kAzimuthColumn, kElevationColumn, kNoteColumn}) {
    targetList_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }

  pointButton_ = Button("Point", "PointButton", this);
  trackButton_ = Button("Track", "TrackButton", this);
  // The checked state is reset from tracked_ by UpdateButtons, TrackToggled and StopTracking, so
  // it follows whether a target is tracked.
  trackButton_->setCheckable(true);
  peakButton_ = Button("Peak", "PeakButton", this);
  peakButton_->setCheckable(true);
  meterLabel_ = new QLabel(this);
  meterLabel_->setObjectName(QStringLiteral("SignalLabel"));
  meterLabel_->setTextFormat(Qt::PlainText);
  meterLabel_->setAccessibleName(QStringLiteral("Signal"));
  auto* meterCaption = new QLabel(QStringLiteral("Signal:"), this);
  azMinusButton_ = Button("Az -", "AzMinusButton", this);
  azPlusButton_ = Button("Az +", "AzPlusButton", this);
  elMinusButton_ = Button("El -", "ElMinusButton", this);
  elPlusButton_ = Button("El +", "ElPlusButton", this);
  parkButton_ = Button("Park", "ParkButton", this);
  setReferencesButton_ = Button("Set references", "SetReferencesButton", this);
  saveReferencesButton_ = Button("Save references", "SaveReferencesButton", this);
  stepChoice_ = new QComboBox(this);
  stepChoice_->setObjectName(QStringLiteral("StepChoice"));
  stepChoice_->setAccessibleName(QStringLiteral("Step"));
  for (const StepChoice& step : kSteps) {
    stepChoice_->addItem(QString::fromUtf8(step.text), step.degrees);
  }
  auto* stepLabel = new QLabel(QStringLiteral("Step"), this);
  stepLabel->setBuddy(stepChoice_);
  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("StatusLabel"));
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->setAccessibleName(QStringLiteral("Status"));
  statusLabel_->setWordWrap(true);
  // Room for two lines from the start, so that a longer status never moves
  // the buttons under the operator's mouse.
  statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* pointRow = new QHBoxLayout;
  pointRow->addWidget(pointButton_);
  pointRow->addWidget(trackButton_);
  pointRow->addWidget(peakButton_);
  pointRow->addWidget(parkButton_);
  pointRow->addStretch();
  auto* meterRow = new QHBoxLayout;
  meterRow->addWidget(meterCaption);
  meterRow->addWidget(meterLabel_, 1);
  auto* stepRow = new QHBoxLayout;
  for (QWidget* widget :
       {static_cast<QWidget*>(azMinusButton_), static_cast<QWidget*>(azPlusButton_),
        static_cast<QWidget*>(elMinusButton_), static_cast<QWidget*>(elPlusButton_),
        static_cast<QWidget*>(stepLabel), static_cast<QWidget*>(stepChoice_)}) {
    stepRow->addWidget(widget);
  }
  stepRow->addStretch();
  auto* referenceRow = new QHBoxLayout;
  referenceRow->addWidget(setReferencesButton_);
  referenceRow->addWidget(saveReferencesButton_);
  referenceRow->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(stationLabel_);
  layout->addWidget(timeLabel_);
  layout->addLayout(meterRow);
  layout->addWidget(targetList_, 1);
  layout->addLayout(pointRow);
  layout->addLayout(stepRow);
  layout->addLayout(referenceRow);
  layout->addWidget(statusLabel_);
  resize(460, 420);

  // Tab follows the layout: the list, then each row of buttons left to right.
  QWidget* tabOrder[] = {targetList_,   pointButton_,         trackButton_,
                         peakButton_,   parkButton_,          azMinusButton_,
                         azPlusButton_, elMinusButton_,       elPlusButton_,
                         stepChoice_,   setReferencesButton_, saveReferencesButton_};
  // Chains neighbouring pairs: the 12 widgets take 11 setTabOrder calls.
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
    setTabOrder(tabOrder[i - 1], tabOrder[i]);
  }

  refreshTimer_ = new QTimer(this);
  refreshTimer_->setObjectName(QStringLiteral("SkyTimer"));
  refreshTimer_->setInterval(kRefreshMs);
  peakTimer_ = new QTimer(this);
  peakTimer_->setObjectName(QStringLiteral("PeakTimer"));
  peakTimer_->setSingleShot(true);
  receiver_ = new TReceiverClient(this);

  // Every event of the window, in one place.
  connect(refreshTimer_, &QTimer::timeout, this, [this] {
    Refresh();
    ReadMeter();
  });
  connect(peakTimer_, &QTimer::timeout, this, [this] { PeakTimerTimer(); });
  connect(receiver_, &TReceiverClient::Reading, this, [this](double db) { ReceiverReading(db); });
  connect(receiver_, &TReceiverClient::Failed, this,
          [this](const QString& reason) { ReceiverFailed(reason); });
  connect(targetList_, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(pointButton_, &QPushButton::clicked, this, [this] { PointClick(); });
  // clicked passes the checked state after the toggle, so on is false when a tracking operator
  // presses the button again.
  connect(trackButton_, &QPushButton::clicked, this, [this](bool on) { TrackToggled(on); });
  connect(peakButton_, &QPushButton::clicked, this, [this](bool on) { PeakToggled(on); });
  connect(azMinusButton_, &QPushButton::clicked, this,
          [this] { StepClick(TSkyMount::Axis::Azimuth, -1); });
  connect(azPlusButton_, &QPushButton::clicked, this,
          [this] { StepClick(TSkyMount::Axis::Azimuth, +1); });
  connect(elMinusButton_, &QPushButton::clicked, this,
          [this] { StepClick(TSkyMount::Axis::Elevation, -1); });
  connect(elPlusButton_, &QPushButton::clicked, this,
          [this] { StepClick(TSkyMount::Axis::Elevation, +1); });
  connect(parkButton_, &QPushButton::clicked, this, [this] { ParkClick(); });
  connect(setReferencesButton_, &QPushButton::clicked, this, [this] { SetReferencesClick(); });
  connect(saveReferencesButton_, &QPushButton::clicked, this, [this] { SaveReferencesClick(); });
  // Ctrl with an arrow steps; plain arrows stay with the list.
  const struct {
    QKeyCombination key;
    QPushButton* button;
  } shortcuts[] = {{Qt::CTRL | Qt::Key_Left, azMinusButton_},
                   {Qt::CTRL | Qt::Key_Right, azPlusButton_},
                   {Qt::CTRL | Qt::Key_Down, elMinusButton_},
                   {Qt::CTRL | Qt::Key_Up, elPlusButton_}};
  for (const auto& shortcut : shortcuts) {
    auto* keys = new QShortcut(QKeySequence(shortcut.key), this);
    QPushButton* button = shortcut.button;
    // A shortcut clicks the button, so it goes through StepClick and its Interrupt just as a mouse
    // press does.
    connect(keys, &QShortcut::activated, button, &QPushButton::click);
  }

  // BuildRows fills the table from config_ as it stands before any Configure call.
  FitToFont();
  BuildRows();
}

// Refreshes at once, so the time label and positions use the new clock without waiting for the
// timer.
void TSkyForm::SetClock(std::function<sky::Utc()> now) {
  now_ = std::move(now);
  Refresh();
}

void TSkyForm::Configure(const TSkyConfig& config) {
  // Two stations are the same when both are absent, or when both are present with exactly equal
  // latitude, longitude and height. Presence on one side only always counts as a change.
  const auto sameStation = [](const std::optional<sky::Station>& a,
                              const std::optional<sky::Station>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->latitudeDeg == b->latitudeDeg && a->longitudeDeg == b->longitudeDeg &&
                  a->heightM == b->heightM);
  };
  if (!sameStation(config.station, config_.station)) {
    StopTracking("params.cfg gives another station");
  }
  // The reload has filled the fields afresh: a search would go on from
  // angles and references it did not start with.
  StopPeak("params.cfg was reloaded", false);
  // The selection follows the target's name across the new rows.
  std::string selected;
  // The name is taken before config_ is replaced, because BuildRows clears rows_ and invalidates
  // row.
  if (const Row* row = SelectedRow()) selected = row->target.name;
  config_ = config;
  receiver_->Configure(config_.receiver.Receiver);
  if (!config_.receiver.Receiver.Enabled) ShowStrength(std::nan(""));
  BuildRows();
  // The first row with the old name is selected again. With no old selection, BuildRows may
  // already have selected row 0.
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    if (!selected.empty() && rows_[static_cast<std::size_t>(i)].target.name == selected) {
      targetList_->selectRow(i);
      break;
    }
  }
  if (tracked_) {
    // A tracked target that is gone from the list ends tracking.
    bool found = false;
    // Any row with the tracked name keeps tracking. Only when no row has it does tracking stop.
    for (const Row& row : rows_) found = found || row.target.name == *tracked_;
    if (!found) StopTracking("its target is no longer in params.cfg");
  }
  UpdateButtons();
}

void TSkyForm::BuildRows() {
  // rows_ follows config_.targets in order. The positions stay empty until the Refresh at the end.
  rows_.clear();
  for (const sky::Target& target : config_.targets) rows_.push_back({target, std::nullopt});
  // setRowCount keeps the items of rows that remain. Items are created only where a cell has none,
  // and their texts are set afresh below.
  targetList_->setRowCount(static_cast<int>(rows_.size()));
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    for (int column = 0; column < targetList_->columnCount(); ++column) {
      if (targetList_->item(i, column) == nullptr) {
        targetList_->setItem(i, column, new QTableWidgetItem);
      }
    }
    targetList_->item(i, kNameColumn)
        ->setText(QString::fromStdString(rows_[static_cast<std::size_t>(i)].target.name));
    for (int column : {kAzimuthColumn, kElevationColumn}) {
      targetList_->item(i, column)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
  }
  // Row 0 is selected only when no row is current, so a kept selection is not moved.
  if (targetList_->currentRow() < 0 && !rows_.empty()) targetList_->selectRow(0);
  // Three cases: the station's description, the reason it could not be set, or the hint about
  // params.cfg.
  if (config_.station) {
    stationLabel_->setText(QStringLiteral("Station: ") +
                           QString::fromStdString(sky::DescribeStation(*config_.station)));
  } else if (!config_.stationError.empty()) {
    stationLabel_->setText(QStringLiteral("no station: ") +
                           QString::fromStdString(config_.stationError));
  } else {
    stationLabel_->setText(QString::fromLatin1(kNoStation));
  }
  Refresh();
}

void TSkyForm::Refresh() {
  // The clock is read once, so every row and the time label share the same instant.
  const sky::Utc now = now_();
  bool dubious = false;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    // Reset first: with no station the row keeps no position from an earlier configuration and
    // shows dashes.
    row.position.reset();
    if (config_.station) {
      row.position = sky::TargetPosition(row.target, *config_.station, now);
      // One row past the leap-second table is enough to mark the whole time label.
      dubious = dubious || row.position->dubiousYear;
    }
    ShowRow(static_cast<int>(i));
  }
  timeLabel_->setText(
      UtcText(now) +
      (dubious ? QStringLiteral(" (past the leap-second table: unchecked)") : QString()));
  // Runs after every row has a fresh position, so the tracked target's comparison uses this
  // instant.
  FollowTrackedTarget();
  UpdateButtons();
}

void TSkyForm::ShowRow(int index) {
  const Row& row = rows_[static_cast<std::size_t>(index)];
  QTableWidgetItem* azimuth = targetList_->item(index, kAzimuthColumn);
  QTableWidgetItem* elevation = targetList_->item(index, kElevationColumn);
  QTableWidgetItem* note = targetList_->item(index, kNoteColumn);
  if (!row.position) {
    azimuth->setText(QStringLiteral("-"));
    elevation->setText(QStringLiteral("-"));
    note->setText(QStringLiteral("no station"));
    note->setData(Qt::AccessibleTextRole, QStringLiteral("no station"));
    return;
  }
  // Elevation exactly 0 counts as above the horizon, as it does in PointableRow and
  // FollowTrackedTarget.
  const bool below = row.position->azel.elevationDeg < 0;
  azimuth->setText(Degrees(row.position->azel.azimuthDeg));
  elevation->setText(Degrees(row.position->azel.elevationDeg));
  note->setText(below ? QStringLiteral("below the horizon") : QString());
  // Blank on screen above the horizon, but never blank to a screen reader.
  note->setData(Qt::AccessibleTextRole,
                below ? QStringLiteral("below the horizon") : QStringLiteral("above the horizon"));
  // Rows below the horizon take the disabled text colour across every column.
  const QBrush brush = below ? palette().brush(QPalette::Disabled, QPalette::Text)
                             : palette().brush(QPalette::Active, QPalette::Text);
  for (int column = 0; column < targetList_->columnCount(); ++column) {
    targetList_->item(index, column)->setForeground(brush);
  }
}

void TSkyForm::UpdateButtons() {
  const Row* row = SelectedRow();
  // Track stays enabled while tracking, so it can be released, even when the selected row is not
  // the tracked one or does not move.
  trackButton_->setEnabled(Tracking() || (row != nullptr && row->target.Moves()));
  trackButton_->setChecked(Tracking());
  parkButton_->setEnabled(config_.hasPark);
}

void TSkyForm::SetStatus(const QString& text) {
  statusLabel_->setText(text);
}

// Selection is single and by row, so the first selected item's row is the selected row. The
// pointer stays valid only until BuildRows clears rows_.
const TSkyForm::Row* TSkyForm::SelectedRow() const {
  const QList<QTableWidgetItem*> selected = targetList_->selectedItems();
  if (selected.isEmpty()) return nullptr;
  const int index = selected.front()->row();
  if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(index)];
}

// The checks run in order, and the status names the first one that fails. A null result means that
// reason is already shown.
const TSkyForm::Row* TSkyForm::PointableRow() {
  const Row* row = SelectedRow();
  if (row == nullptr) {
    SetStatus(QStringLiteral("no target selected"));
  } else if (!config_.station || !row->position) {
    SetStatus(QStringLiteral("no station"));
  } else if (row->position->azel.elevationDeg < 0) {
    SetStatus(QString::fromStdString(row->target.name) + QStringLiteral(": below the horizon"));
  } else {
    return row;
  }
  return nullptr;
}

// Sends the row's position; of its azimuth plus or minus whole turns the one
// nearest what the azimuth field holds, so a target passing North does not
// swing the mount round.
bool TSkyForm::SendPointing(const Row& row, const QString& verb) {
  const sky::AzEl where = row.position->azel;
  const double azimuth = sky::NearestTurn(where.azimuthDeg, mount_.FieldAzimuth());
  const TSkyMount::Outcome outcome = mount_.PointAt(azimuth, where.elevationDeg);
  const QString name = QString::fromStdString(row.target.name);
  // An invalid argument means nothing was sent, and the caller gets false. An I/O error still
  // counts as sent, with a note added.
  if (outcome.status == rotctl::InvalidArgument) {
    SetStatus(name + QStringLiteral(": not sent: ") + QString::fromStdString(outcome.reason));
    return false;
  }
  // The status shows the target's own azimuth, not the turn-adjusted value passed to PointAt.
  QString text = verb + QLatin1Char(' ') + name + QStringLiteral(": azimuth ") +
                 Degrees(where.azimuthDeg) + QStringLiteral("°, elevation ") +
                 Degrees(where.elevationDeg) + QStringLiteral("°");
  if (outcome.status == rotctl::IoError) text += QStringLiteral(" (the board's link is down)");
  SetStatus(text);
  return true;
}

void TSkyForm::PointClick() {
  // Stopping first keeps tracking or the peak search from sending again over this pointing. The
  // Refresh then points from a position computed now.
  Interrupt("Point pressed");
  Refresh();
  if (const Row* row = PointableRow()) SendPointing(*row, QStringLiteral("Pointed at"));
}

void TSkyForm::TrackToggled(bool on) {
  if (!on) {
    StopTracking("Track released");
    return;
  }
  // Only the peak search is stopped here. A press with on true means nothing was being tracked.
  StopPeak("Track pressed", false);
  Refresh();
  const Row* row = PointableRow();
  // A target that does not move is refused with its own status. Clearing row then unchecks the
  // button below.
  if (row != nullptr && !row->target.Moves()) {
    SetStatus(QString::fromStdString(row->target.name) +
              QStringLiteral(" does not move: use Point"));
    row = nullptr;
  }
  if (row == nullptr || !SendPointing(*row, QStringLiteral("Tracking"))) {
    trackButton_->setChecked(false);
    return;
  }
  // The target is kept by name so tracking survives BuildRows. The sent position is the baseline
  // for the movement threshold.
  tracked_ = row->target.name;
  trackedSent_ = row->position->azel;
  mount_.Log("sky: tracking the " + *tracked_);
  UpdateButtons();
}

// Once the tracked target has moved by the threshold on either axis since it
// was last sent, it is sent again.
void TSkyForm::FollowTrackedTarget() {
  if (!tracked_) return;
  const Row* row = nullptr;
  // No break: if names repeat, the last matching row is followed.
  for (const Row& candidate : rows_) {
    if (candidate.target.name == *tracked_) row = &candidate;
  }
  // With no position, for example with no station, tracking is neither resent nor stopped.
  if (row == nullptr || !row->position) return;
  const sky::AzEl now = row->position->azel;
  if (now.elevationDeg < 0) {
    // The name is copied because StopTracking resets tracked_. The status set afterwards replaces
    // the one StopTracking wrote.
    const std::string name = *tracked_;
    StopTracking(name + " set below the horizon");
    SetStatus(QString::fromStdString(name) + QStringLiteral(": below the horizon"));
    return;
  }
  if (!sky::MovedBy(trackedSent_.azimuthDeg, trackedSent_.elevationDeg, now.azimuthDeg,
                    now.elevationDeg, TrackThresholdDeg)) {
    return;
  }
  // The baseline moves even when PointAt rejects the angles, so the next attempt waits for a
  // further threshold of movement.
  trackedSent_ = now;
  SendPointing(*row, QStringLiteral("Tracking"));
}

void TSkyForm::Interrupt(const std::string& why) {
  StopTracking(why);
  StopPeak(why, false);
}

void TSkyForm::StopTracking(const std::string& why) {
  // With nothing tracked, nothing is logged and the status is left alone.
  if (!tracked_) return;
  const std::string name = *tracked_;
  tracked_.reset();
  trackButton_->setChecked(false);
  mount_.Log("sky: tracking the " + name + " stopped: " + why);
  SetStatus(QStringLiteral("Tracking stopped: ") + QString::fromStdString(why));
  UpdateButtons();
}

double TSkyForm::StepDeg() const {
  // The degrees stored as item data by the constructor's kSteps loop.
  return stepChoice_->currentData().toDouble();
}

void TSkyForm::StepClick(TSkyMount::Axis axis, int sign) {
  const bool azimuth = axis == TSkyMount::Axis::Azimuth;
  Interrupt(azimuth ? (sign < 0 ? "Az - pressed" : "Az + pressed")
                    : (sign < 0 ? "El - pressed" : "El + pressed"));
  // For example, sign -1 with the 0.5° step gives -0.5. A "+" is written only before a positive
  // delta.
  const double delta = sign * StepDeg();
  const TSkyMount::Outcome outcome = mount_.Step(axis, delta);
  const QString what =
      QString::fromLatin1(azimuth ? "Azimuth" : "Elevation") + QStringLiteral(" stepped by ") +
      (delta > 0 ? QStringLiteral("+") : QString()) + Degrees(delta) + QStringLiteral("°");
  if (outcome.status == rotctl::InvalidArgument) {
    SetStatus(what + QStringLiteral(": not sent: ") + QString::fromStdString(outcome.reason));
  } else if (outcome.status == rotctl::IoError) {
    SetStatus(what + QStringLiteral(" (the board's link is down)"));
  } else {
    SetStatus(what);
  }
}

void TSkyForm::ParkClick() {
  Interrupt("Park pressed");
  // Each of the four outcomes gets its own status line. Only a full success reads "Parked" alone.
  const TSkyMount::Outcome outcome = mount_.GoToPark();
  if (outcome.status == rotctl::InvalidArgument) {
    SetStatus(QStringLiteral("Park: not sent: ") + QString::fromStdString(outcome.reason));
  } else if (outcome.status == rotctl::NotAvailable) {
    SetStatus(QStringLiteral("Park: no [park]= in params.cfg"));
  } else if (outcome.status == rotctl::IoError) {
    SetStatus(QStringLiteral("Parked (the board's link is down)"));
  } else {
    SetStatus(QStringLiteral("Parked"));
  }
}

// The mount points at the selected target now, through the rotor angles last
// sent: each axis's reference follows. The fields show them; nothing is sent.
void TSkyForm::SetReferencesClick() {
  // Mid-search the rotor angles last sent are only a probe of the scan.
  StopPeak("Set references pressed", false);
  // Refreshing puts the selected target's position at the same moment as the press.
  Refresh();
  const Row* row = PointableRow();
  if (row == nullptr) return;
  const std::optional<TSkyMount::SentRotor> azimuth = mount_.LastSent(TSkyMount::Axis::Azimuth);
  const std::optional<TSkyMount::SentRotor> elevation = mount_.LastSent(TSkyMount::Axis::Elevation);
  // Both axes need a rotor angle sent since start. The message names the axis or axes that have
  // none.
  if (!azimuth || !elevation) {
    const char* axes = !azimuth && !elevation ? "either axis"
                       : !azimuth             ? "the azimuth"
                                              : "the elevation";
    SetStatus(
        QStringLiteral(
            "Set references: no rotor angle sent on %1 since start: point at the target first")
            .arg(QString::fromLatin1(axes)));
    return;
  }
  // A NaN or infinite angle would give a reference that is not a number.
  if (!std::isfinite(azimuth->angleDeg) || !std::isfinite(elevation->angleDeg)) {
    SetStatus(QStringLiteral("Set references: the rotor angle last sent is not a number"));
    return;
  }
  const sky::AzEl target = row->position->azel;
  // Only the azimuth reference also takes the field's current reference into account. The
  // elevation reference comes from the target angle, the rotor angle and the reversal alone.
  const double azimuthReference =
      sky::AzimuthReferenceFor(target.azimuthDeg, azimuth->angleDeg, azimuth->reversed,
                               mount_.FieldReference(TSkyMount::Axis::Azimuth));
  const double elevationReference =
      sky::ReferenceFor(target.elevationDeg, elevation->angleDeg, elevation->reversed);
  mount_.ShowReferences(row->target.name, azimuthReference, elevationReference);
  SetStatus(QStringLiteral("References from ") + QString::fromStdString(row->target.name) +
            QStringLiteral(": azimuth ") + Degrees(azimuthReference) +
            QStringLiteral("°, elevation ") + Degrees(elevationReference) +
            QStringLiteral("°; \"Save references\" writes them to params.cfg"));
}

void TSkyForm::SaveReferencesClick() {
  const TSkyMount::Outcome outcome = mount_.SaveReferences();
  // outcome.reason is shown on success and on failure alike.
  SetStatus(outcome.status == rotctl::Ok
                ? QStringLiteral("Saved in params.cfg: ") + QString::fromStdString(outcome.reason)
                : QStringLiteral("params.cfg not saved: ") +
                      QString::fromStdString(outcome.reason));
}

void TSkyForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Row height and status height depend on the font, so they are fitted again whenever it changes.
  if (event->type() == QEvent::FontChange) FitToFont();
}

void TSkyForm::FitToFont() {
  // A row is the font height plus 4 pixels. The status is two line spacings plus 2, so a line
  // spacing of 16 gives 34 pixels.
  targetList_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  statusLabel_->setFixedHeight(2 * fontMetrics().lineSpacing() + 2);
}

void TSkyForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Refreshing at once means the window does not show stale positions for the first 500 ms. The
  // timer then takes over.
  Refresh();
  refreshTimer_->start();
  ReadMeter();
}

void TSkyForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Minimised the window still follows a target; closed it does not.
  if (isMinimized()) return;
  // Stopping the timer also ends following, so tracking and the peak search are ended explicitly
  // with a reason.
  refreshTimer_->stop();
  Interrupt("the Sky window was closed");
}
