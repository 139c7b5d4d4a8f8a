#include "ui/mainform.h"

#include <QCloseEvent>
#include <QFont>
#include <QStyle>
#include <QTimer>
#include <chrono>
#include <thread>

#include "config/config_reader.h"
#include "config/number_text.h"
#include "config/operating_parameters.h"
#include "link/rx_ring.h"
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
  ApplyLookAndFeel();
  ConnectEvents();

  LoadConfig();

  // The link thread polls from here on, before the port is open.
  link_ = std::make_unique<TWrite>(serial);
  LinkThread = link_.get();
  SetCaption(Label4, FromAnsi(LinkThread->OpenPort()));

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
// sized to their texts in the window's font, the stock close glyph of the close-kind button (an icon theme look-up), and one
// rendering of the whole window, which polishes and lays out its controls and
// loads the glyphs of its fonts and the style's pixmaps into the caches the
// real painting uses. (The native window is left to show(): made earlier, it
// is not yet viewable when the focus goes to it.)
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
  link_->Send("-v\r");
}

void TMainForm::Button2Click(QObject* /*Sender*/) {
  SetAxis({AzimuthAxis, Edit1, Edit3, CheckBox1, Label8});
}

void TMainForm::Button3Click(QObject* /*Sender*/) {
  for (std::string_view line : HelpLines) AppendLog(line);
}

void TMainForm::Button4Click(QObject* /*Sender*/) {
  SetAxis({ElevationAxis, Edit2, Edit4, CheckBox2, Label12});
}

void TMainForm::Button5Click(QObject* /*Sender*/) {
  LoadConfig();
}

void TMainForm::SetAxis(const AxisControls& controls) {
  const float rotorAngle = SetRotorAngle(
      controls.axis, OperatingParameters, ToAnsi(controls.wanted->text()),
      ToAnsi(controls.reference->text()), controls.reverse->isChecked(), DecimalSeparator());
  link_->Send(CommandLine(controls.axis, rotorAngle).c_str());
  SetCaption(controls.rotorLabel, FromAnsi(LabelText(controls.axis, rotorAngle)));
}

void TMainForm::LoadConfig() {
  ReadConfigFile(kConfigFile, OperatingParameters);
  const char separator = DecimalSeparator();
  Edit1->setText(FromAnsi(FormatGeneral(OperatingParameters.Azimuth, separator)));
  Edit3->setText(FromAnsi(FormatGeneral(OperatingParameters.AziReference, separator)));
  Edit2->setText(FromAnsi(FormatGeneral(OperatingParameters.Elevation, separator)));
  Edit4->setText(FromAnsi(FormatGeneral(OperatingParameters.EleReference, separator)));
  AppendLog(MaxRangeLogLine(OperatingParameters.MaxRange));
  AppendLog(ConfigHintLogLine);
}

void TMainForm::ShowReceived() {
  std::vector<std::string> lines;
  if (!RxRing.Drain(lines)) return;
  for (const std::string& line : lines) AppendLog(line);
  SetCaption(Label3, QString::fromLatin1(RxRing.IndexText()));
}

void TMainForm::AppendLog(std::string_view ansiText) {
  Memo1->appendPlainText(LogText(ansiText));
}
