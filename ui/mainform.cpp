#include "ui/mainform.h"

#include <QCloseEvent>
#include <QFont>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#include "config/config_reader.h"
#include "config/config_writer.h"
#include "config/number_text.h"
#include "config/operating_parameters.h"
#include "link/rx_ring.h"
#include "rotctld/listen_setting.h"
#include "rotctld/rotctl_server.h"
#include "sky/station.h"
#include "ui/ansi.h"
#include "ui/exception_box.h"
#include "ui/help_text.h"
#include "ui/icon.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr int kOuterWidth = 788;
constexpr int kOuterHeight = 370;
constexpr int kLeft = 252;
constexpr int kTop = 259;
constexpr int kTickMs = 600;
constexpr int kReconnectMs = 1000;
constexpr char kConfigFile[] = "params.cfg";
constexpr char kServerInfo[] = "DiSEqC commissioning tool " CT_VERSION;

// Where Courier New is missing (a Linux desktop, Wine), its metric-compatible
// twin is named rather than left to the system's choice: Wine stands in for a
// missing face with whatever it finds, once a math font whose tall line box
// put the text of a 22-pixel field wholly outside the field.
QFont CourierNew(int pixelHeight) {
  QFont font;
  font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(pixelHeight);
  return font;
}

// Fills an angle field with `value` in the fields' number form. The field
// shows its text from the beginning, as an edit control does, rather than
// scrolled to its end where setText leaves the cursor: a number wider than the
// field must read "12.30000019…", not its last digits.
void ShowNumber(QLineEdit* field, double value, char separator) {
  field->setText(FromAnsi(FormatGeneral(value, separator)));
  field->setCursorPosition(0);
}

}  // namespace

void SetCaption(QLabel* label, const QString& text) {
  label->setText(text);
  label->resize(label->sizeHint().width(), label->height());
}

TMainForm::TMainForm(SerialLibrary& serial, QWidget* owner) try : QWidget(owner), now_(LocalNow) {
  MainForm = this;

  // The layout, with its enabled 600 ms timer.
  setupUi(this);
  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setInterval(kTickMs);
  Timer->start();
  reconnectTimer_ = new QTimer(this);
  reconnectTimer_->setObjectName(QStringLiteral("ReconnectTimer"));
  reconnectTimer_->setInterval(kReconnectMs);
  pacingTimer_ = new QTimer(this);
  pacingTimer_->setObjectName(QStringLiteral("PacingTimer"));
  pacingTimer_->setSingleShot(true);
  pacingTimer_->setTimerType(Qt::PreciseTimer);
  ApplyLookAndFeel();
  ConnectEvents();

  LoadConfig();

  // The link thread polls from here on, before the port is open.
  link_ = std::make_unique<TWrite>(serial);
  LinkThread = link_.get();
  SetCaption(Label4, FromAnsi(LinkThread->OpenPort()));
  StartRotctld();

  // The pause before the window shows. What its first showing would cost is
  // done in it instead of after it.
  const auto pauseEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  PrepareToShow();
  std::this_thread::sleep_until(pauseEnd);
} catch (...) {
  MainForm = nullptr;
  LinkThread = nullptr;
  throw;
}

TMainForm::~TMainForm() {
  if (LinkThread == link_.get()) LinkThread = nullptr;
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::ApplyLookAndFeel() {
  setFont(CourierNew(11));
  Label7->setFont(CourierNew(9));
  setWindowIcon(ApplicationIcon());
  // Outer size and place; the frame is taken off the client size once shown.
  resize(kOuterWidth, kOuterHeight);
  move(kLeft, kTop);
  BitBtn1->setFocus();
}

// Work that the first showing of the window would otherwise do: the labels
// sized to their texts in the window's font, the stock close glyph of the close-kind button (an
// icon theme look-up), and one rendering of the whole window, which polishes and lays out its
// controls and loads the glyphs of its fonts and the style's pixmaps into the caches the real
// painting uses. (The native window is left to show(): made earlier, it is not yet viewable when
// the focus goes to it.)
void TMainForm::PrepareToShow() {
  // Labels always fit their text; the layout's widths are those of its texts
  // in the original font, which differs from ours by a pixel here and there.
  for (QLabel* label : findChildren<QLabel*>()) SetCaption(label, label->text());
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  grab();
}

// Every event of the window and its controls, in one place.
void TMainForm::ConnectEvents() {
  connect(Timer, &QTimer::timeout, this, [this] { Guarded([this] { TimerTimer(Timer); }); });
  connect(reconnectTimer_, &QTimer::timeout, this, [this] { Guarded([this] { Reconnect(); }); });
  connect(pacingTimer_, &QTimer::timeout, this, [this] { SendPacedPosition(); });
  // The close-kind button has no handler of its own: it closes its window.
  connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
  connect(Button1, &QPushButton::clicked, this,
          [this] { Guarded([this] { Button1Click(Button1); }); });
  connect(Button2, &QPushButton::clicked, this,
          [this] { Guarded([this] { Button2Click(Button2); }); });
  connect(Button3, &QPushButton::clicked, this,
          [this] { Guarded([this] { Button3Click(Button3); }); });
  connect(Button4, &QPushButton::clicked, this,
          [this] { Guarded([this] { Button4Click(Button4); }); });
  connect(Button5, &QPushButton::clicked, this,
          [this] { Guarded([this] { Button5Click(Button5); }); });
  connect(Button6, &QPushButton::clicked, this,
          [this] { Guarded([this] { Button6Click(Button6); }); });
  // The operator's own "Set" ends the Sky window's tracking or peak search.
  connect(Button2, &QPushButton::clicked, this, [this] {
    if (skyForm_ != nullptr) skyForm_->Interrupt("Set azimuth pressed");
  });
  connect(Button4, &QPushButton::clicked, this, [this] {
    if (skyForm_ != nullptr) skyForm_->Interrupt("Set elevation pressed");
  });
}

void TMainForm::SetClockSource(std::function<std::tm()> now) {
  now_ = std::move(now);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  Guarded([&] { FormClose(this, *event); });
}

void TMainForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) clockFormats_.Reload();
  QWidget::changeEvent(event);
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (fittedToFrame_) return;
  fittedToFrame_ = true;
  // The outer size includes the frame, which is known only once the window
  // manager has framed the window.
  QTimer::singleShot(0, this, [this] {
    const QSize frame = frameGeometry().size() - geometry().size();
    if (!frame.isEmpty()) resize(kOuterWidth - frame.width(), kOuterHeight - frame.height());
  });
}

void TMainForm::FormClose(QObject* /*Sender*/, QCloseEvent& /*Action*/) {
  reconnectTimer_->stop();
  if (skyForm_ != nullptr) skyForm_->close();
  // Tracking programs lose their connections before the link goes.
  delete rotctld_;
  rotctld_ = nullptr;
  pacingTimer_->stop();
  if (link_) link_->Stop();
}

void TMainForm::TimerTimer(QObject* /*Sender*/) {
  SetCaption(Label1,
             QStringLiteral("PC-time: ") + QString::fromLocal8Bit(clockFormats_.Time(now_())));
  SetCaption(Label9,
             QStringLiteral("PC-date: ") + QString::fromLocal8Bit(clockFormats_.Date(now_())));
  ShowReceived();
  WatchLink();
}

// A board that vanishes is said so in the state label, and waited for.
void TMainForm::WatchLink() {
  const std::string lost = link_->WatchLink();
  if (lost.empty()) return;
  SetCaption(Label4, FromAnsi(lost));
  reconnectTimer_->start();
}

void TMainForm::Reconnect() {
  const std::string back = link_->Reconnect();
  if (back.empty()) return;
  reconnectTimer_->stop();
  SetCaption(Label4, FromAnsi(back));
}

void TMainForm::Button1Click(QObject* /*Sender*/) {
  SendLine("-v\r");
}

void TMainForm::Button2Click(QObject* /*Sender*/) {
  SetAxis({AzimuthAxis, Edit1, Edit3, CheckBox1, Label8, &commandedAzimuth_,
           &rotctl::Position::azimuth, &sentAzimuth_});
}

void TMainForm::Button3Click(QObject* /*Sender*/) {
  for (std::string_view line : HelpLines) AppendLog(line);
}

void TMainForm::Button4Click(QObject* /*Sender*/) {
  SetAxis({ElevationAxis, Edit2, Edit4, CheckBox2, Label12, &commandedElevation_,
           &rotctl::Position::elevation, &sentElevation_});
}

void TMainForm::Button5Click(QObject* /*Sender*/) {
  LoadConfig();
}

// The Sky window, made when first asked for: the tool starts without it.
void TMainForm::Button6Click(QObject* /*Sender*/) {
  if (skyForm_ == nullptr) {
    skyForm_ = new TSkyForm(*this, this);
    skyForm_->setFont(font());
    skyForm_->setWindowIcon(windowIcon());
    skyForm_->Configure(skyConfig_);
  }
  skyForm_->show();
  skyForm_->raise();
  skyForm_->activateWindow();
}

void TMainForm::SetAxis(const AxisControls& controls) {
  const std::string wantedText = ToAnsi(controls.wanted->text());
  const char separator = DecimalSeparator();
  const float rotorAngle =
      SetRotorAngle(controls.axis, OperatingParameters, wantedText,
                    ToAnsi(controls.reference->text()), controls.reverse->isChecked(), separator);
  const float wanted = NarrowToSingle(ConvertField(wantedText, separator));
  *controls.commanded = wanted;
  // A position a tracking program left waiting for the line keeps its other
  // axis and takes this click's angle: what goes out last is the newest of each.
  if (rotctl::Position* held = pacer_.Held()) held->*controls.positionAngle = wanted;
  SendLine(CommandLine(controls.axis, rotorAngle));
  *controls.sent = SentRotor{rotorAngle, controls.reverse->isChecked()};
  SetCaption(controls.rotorLabel, FromAnsi(LabelText(controls.axis, rotorAngle)));
}

// Every command line goes through here, so the pacer knows how busy the line is.
void TMainForm::SendLine(const std::string& line) {
  link_->Send(line.c_str());
  pacer_.Sent(TPositionPacer::Clock::now(), line.size());
}

void TMainForm::LoadConfig() {
  // The tool's settings are those of this file alone: a line taken out takes
  // its setting with it. (The rotator server was started from the first load
  // and is not moved by a later one.)
  settings_ = {};
  ReadConfigFile(kConfigFile, OperatingParameters, &settings_);
  const char separator = DecimalSeparator();
  ShowNumber(Edit1, OperatingParameters.Azimuth, separator);
  ShowNumber(Edit3, OperatingParameters.AziReference, separator);
  ShowNumber(Edit2, OperatingParameters.Elevation, separator);
  ShowNumber(Edit4, OperatingParameters.EleReference, separator);
  AppendLog(MaxRangeLogLine(OperatingParameters.MaxRange));
  AppendLog(ConfigHintLogLine);
  ConfigureSky();
}

// The station, the targets and the park position: a wrong line is said once
// in the log, never in a message box, and costs only what it names.
void TMainForm::ConfigureSky() {
  const sky::StationResult station = sky::ParseStation(settings_.Sky);
  if (!station.error.empty()) AppendLog("sky: " + station.error + ", no station");
  sky::TargetsResult targets = sky::ParseTargets(settings_.Sky);
  for (const std::string& error : targets.errors) AppendLog("sky: " + error + ", target left out");
  const sky::ParkResult park = sky::ParsePark(settings_.Sky);
  if (!park.error.empty()) AppendLog("sky: " + park.error + ", no park position");
  park_ = park.park;
  receiver::Settings receiver = receiver::ParseSettings(settings_);
  for (const std::string& error : receiver.Errors) {
    const bool endpoint = error == receiver.Receiver.Error;
    AppendLog("receiver: " + error + (endpoint ? ", no receiver" : ", the default used"));
  }
  skyConfig_ = {station.station, station.error, std::move(targets.targets), park_.has_value(),
                std::move(receiver)};
  if (skyForm_ != nullptr) skyForm_->Configure(skyConfig_);
}

void TMainForm::ShowReceived() {
  std::string text;
  if (!RxRing.Drain(text)) return;
  AppendLog(text);
  SetCaption(Label3, QString::fromLatin1(RxRing.IndexText()));
}

void TMainForm::AppendLog(std::string_view ansiText) {
  Memo1->appendPlainText(LogText(ansiText));
}

// The server is started from what params.cfg said at start; a reload does not
// restart it, as it does not reopen the port.
void TMainForm::StartRotctld() {
  const TListenSetting setting = ParseListenSetting(settings_.Rotctld);
  if (!setting.Error.empty()) {
    const std::string line = "rotctld: " + setting.Error + ", no server";
    std::cerr << line << '\n';
    AppendLog(line);
    return;
  }
  if (!setting.Enabled) return;
  rotctld_ = new TRotctlServer(
      *this, kServerInfo, [this](const std::string& line) { AppendLog(line); }, this);
  if (!rotctld_->Listen(setting)) {
    delete rotctld_;
    rotctld_ = nullptr;
  }
}

int TMainForm::SetPosition(rotctl::Position position) {
  if (skyForm_ != nullptr) skyForm_->Interrupt("a tracking program sent a position");
  return Point(position, "rotctld").status;
}

int TMainForm::Park() {
  if (skyForm_ != nullptr) skyForm_->Interrupt("a tracking program parked the mount");
  return ParkFrom("rotctld").status;
}

// The park position as written, without turning it toward the field's azimuth.
TSkyMount::Outcome TMainForm::ParkFrom(const char* source) {
  if (!park_) return {rotctl::NotAvailable, "no [park]= in params.cfg"};
  return Point({static_cast<float>(park_->azimuthDeg), static_cast<float>(park_->elevationDeg)},
               source);
}

TSkyMount::Outcome TMainForm::PointAt(double azimuthDeg, double elevationDeg) {
  return Point({static_cast<float>(azimuthDeg), static_cast<float>(elevationDeg)}, "sky");
}

TSkyMount::Outcome TMainForm::Point(rotctl::Position position, const char* source) {
  commandedAzimuth_ = position.azimuth;
  commandedElevation_ = position.elevation;
  positionSource_ = source;
  Outcome outcome;
  if (pacer_.Offer(position, TPositionPacer::Clock::now())) {
    pacingTimer_->stop();
    outcome.status = ApplyPosition(position);
    if (outcome.status != rotctl::Ok) outcome.reason = remoteFailure_;
  } else {
    SchedulePacedPosition();
  }
  // Shown, but the board did not get it.
  if (outcome.status == rotctl::Ok && !link_->LinkUp()) outcome.status = rotctl::IoError;
  return outcome;
}

// What a click on "Az +" and its kin does: the field's angle, read as its
// "Set" button reads it, plus the step; then that axis alone takes the road.
TSkyMount::Outcome TMainForm::Step(Axis axis, double deltaDeg) {
  const bool azimuth = axis == Axis::Azimuth;
  const double angle =
      ConvertField(ToAnsi((azimuth ? Edit1 : Edit2)->text()), DecimalSeparator()) + deltaDeg;
  const std::optional<std::string> failure =
      azimuth ? FillAndSet(angle, std::nullopt) : FillAndSet(std::nullopt, angle);
  if (failure) {
    AppendLog("sky: step not sent: " + *failure);
    return {rotctl::InvalidArgument, *failure};
  }
  return {link_->LinkUp() ? rotctl::Ok : rotctl::IoError, {}};
}

double TMainForm::FieldAzimuth() const {
  return ConvertField(ToAnsi(Edit1->text()), DecimalSeparator());
}

std::optional<sky::AzEl> TMainForm::Pointing() const {
  const std::optional<rotctl::Position> position = Commanded();
  if (!position) return std::nullopt;
  return sky::AzEl{position->azimuth, position->elevation};
}

std::optional<TSkyMount::SentRotor> TMainForm::LastSent(Axis axis) const {
  return axis == Axis::Azimuth ? sentAzimuth_ : sentElevation_;
}

double TMainForm::FieldReference(Axis axis) const {
  return ConvertField(ToAnsi((axis == Axis::Azimuth ? Edit3 : Edit4)->text()), DecimalSeparator());
}

// The references in the fields' number form: single precision, as "Set" and
// params.cfg hold them.
void TMainForm::ShowReferences(const std::string& targetName, double azimuthDeg,
                               double elevationDeg) {
  const std::string oldAzimuth = ToAnsi(Edit3->text());
  const std::string oldElevation = ToAnsi(Edit4->text());
  const char separator = DecimalSeparator();
  ShowNumber(Edit3, static_cast<float>(azimuthDeg), separator);
  ShowNumber(Edit4, static_cast<float>(elevationDeg), separator);
  AppendLog("sky: references from " + targetName + ": azimuth " + oldAzimuth + " -> " +
            ToAnsi(Edit3->text()) + ", elevation " + oldElevation + " -> " + ToAnsi(Edit4->text()));
}

// The references the fields hold, read as "Set" reads them, into params.cfg:
// only ever on the operator's word.
TSkyMount::Outcome TMainForm::SaveReferences() {
  Outcome outcome;
  try {
    const char separator = DecimalSeparator();
    const float azimuth = NarrowToSingle(ConvertField(ToAnsi(Edit3->text()), separator));
    const float elevation = NarrowToSingle(ConvertField(ToAnsi(Edit4->text()), separator));
    const TSaveResult saved = ::SaveReferences(kConfigFile, azimuth, elevation);
    if (saved.saved) {
      outcome = {rotctl::Ok, "[aziref]=" + ReferenceText(azimuth).value_or("?") +
                                 " [eleref]=" + ReferenceText(elevation).value_or("?")};
    } else {
      outcome = {rotctl::InvalidArgument, saved.reason};
    }
  } catch (const Exception& e) {
    outcome = {rotctl::InvalidArgument, e.Message()};
  }
  AppendLog(outcome.status == rotctl::Ok ? "params.cfg saved: " + outcome.reason
                                         : "params.cfg not saved: " + outcome.reason);
  return outcome;
}

int TMainForm::GetPosition(rotctl::Position& position) {
  const std::optional<rotctl::Position> commanded = Commanded();
  if (!commanded) return rotctl::InvalidArgument;
  position = *commanded;
  return rotctl::Ok;
}

std::optional<rotctl::Position> TMainForm::Commanded() const {
  try {
    const char separator = DecimalSeparator();
    const auto fieldValue = [separator](const QLineEdit* field) {
      return NarrowToSingle(ConvertField(ToAnsi(field->text()), separator));
    };
    const rotctl::Position commanded{
        commandedAzimuth_ ? *commandedAzimuth_ : fieldValue(Edit1),
        commandedElevation_ ? *commandedElevation_ : fieldValue(Edit2)};
    // An operator's "+INF" is no position to tell a tracking program.
    if (!std::isfinite(commanded.azimuth) || !std::isfinite(commanded.elevation)) {
      return std::nullopt;
    }
    return commanded;
  } catch (const Exception&) {
    return std::nullopt;
  }
}

// What the operator would do: type the two angles, press "Set azimuth", then
// "Set elevation". An error in it goes back to the tracking program and once
// into the log, never into a message box on the operator's screen.
int TMainForm::ApplyPosition(const rotctl::Position& position) {
  const std::optional<std::string> failure = FillAndSet(position.azimuth, position.elevation);
  if (failure) {
    if (*failure != remoteFailure_) {
      AppendLog(std::string(positionSource_) + ": position not sent: " + *failure);
    }
    remoteFailure_ = *failure;
    return rotctl::InvalidArgument;
  }
  remoteFailure_.clear();
  return rotctl::Ok;
}

// The one road of every angle that does not come from the operator's own click:
// each given angle is shown in its field (from the field's beginning), then
// "Set azimuth" and "Set elevation" are pressed for the axes given, in that
// order. An error of the arithmetic comes back as its message, never as a
// message box.
std::optional<std::string> TMainForm::FillAndSet(std::optional<double> azimuth,
                                                 std::optional<double> elevation) {
  const char separator = DecimalSeparator();
  if (azimuth) ShowNumber(Edit1, *azimuth, separator);
  if (elevation) ShowNumber(Edit2, *elevation, separator);
  try {
    if (azimuth) Button2Click(Button2);
    if (elevation) Button4Click(Button4);
  } catch (const Exception& e) {
    return e.Message();
  }
  return std::nullopt;
}

void TMainForm::SchedulePacedPosition() {
  const std::optional<TPositionPacer::Clock::time_point> due = pacer_.Due();
  if (!due) return;
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(*due - TPositionPacer::Clock::now());
  pacingTimer_->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
}

void TMainForm::SendPacedPosition() {
  if (const std::optional<rotctl::Position> due = pacer_.TakeDue(TPositionPacer::Clock::now())) {
    ApplyPosition(*due);
  } else {
    SchedulePacedPosition();
  }
}
