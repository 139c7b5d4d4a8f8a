#pragma once

#include <QWidget>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_reader.h"
#include "link/link_thread.h"
#include "pointing/rotor_pointing.h"
#include "rotctld/position_pacer.h"
#include "rotctld/rotctl_protocol.h"
#include "sky/targets.h"
#include "ui/regional_settings.h"
#include "ui/skyform.h"
#include "ui_mainform.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class TRotctlServer;

// The tool's one window. Its controls keep the names of the layout (Label1,
// Edit3, Button5, Memo1, ...); each handler is named after its control and
// event. Handlers run on the GUI thread only. Tracking programs point the
// mount through it too: positions from the rotator server take the road of
// the "Set" buttons.
class TMainForm final : public QWidget,
                        private Ui::TMainForm,
                        private rotctl::Mount,
                        private TSkyMount {
  Q_OBJECT

 public:
  // Builds the window hidden: the layout, LoadConfig, the link thread, the port
  // open, then a 200 ms pause. MainForm points at the window from the start of
  // construction, and is null again if construction fails. `serial` must
  // outlive the window: its link thread reads from it until the window is gone.
  explicit TMainForm(SerialLibrary& serial, QWidget* owner = nullptr);
  ~TMainForm() override;

  // Where the clock's time comes from; the system's local time by default.
  void SetClockSource(std::function<std::tm()> now);

  // The rotator server, when params.cfg turned it on at start; null otherwise.
  TRotctlServer* Rotctld() const { return rotctld_; }

  // The Sky window, once "Sky…" has opened it; null before.
  TSkyForm* SkyWindow() const { return skyForm_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyLookAndFeel();
  void PrepareToShow();
  void ConnectEvents();

  void FormClose(QObject* Sender, QCloseEvent& Action);
  void TimerTimer(QObject* Sender);
  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Button3Click(QObject* Sender);
  void Button4Click(QObject* Sender);
  void Button5Click(QObject* Sender);
  void Button6Click(QObject* Sender);
  void LoadConfig();
  void ShowReceived();

  // The one procedure behind "Set azimuth" and "Set elevation".
  struct AxisControls {
    const TAxis& axis;
    QLineEdit* wanted;
    QLineEdit* reference;
    QCheckBox* reverse;
    QLabel* rotorLabel;
    std::optional<float>* commanded;
    float rotctl::Position::*positionAngle;
    std::optional<SentRotor>* sent;
  };
  void SetAxis(const AxisControls& controls);
  void SendLine(const std::string& line);
  void WatchLink();
  void Reconnect();
  void AppendLog(std::string_view ansiText);

  // Positions from tracking programs (rotctl::Mount).
  int SetPosition(rotctl::Position position) override;
  int GetPosition(rotctl::Position& position) override;
  // The Earth-frame angles last asked for, or the fields' until then; none
  // where they are no numbers.
  std::optional<rotctl::Position> Commanded() const;
  int Park() override;
  void StartRotctld();

  // Requests of the Sky window (TSkyMount).
  Outcome PointAt(double azimuthDeg, double elevationDeg) override;
  Outcome Step(Axis axis, double deltaDeg) override;
  Outcome GoToPark() override { return ParkFrom("sky"); }
  double FieldAzimuth() const override;
  std::optional<sky::AzEl> Pointing() const override;
  std::optional<SentRotor> LastSent(Axis axis) const override;
  double FieldReference(Axis axis) const override;
  void ShowReferences(const std::string& targetName, double azimuthDeg,
                      double elevationDeg) override;
  Outcome SaveReferences() override;
  void Log(const std::string& line) override { AppendLog(line); }
  void ConfigureSky();
  Outcome ParkFrom(const char* source);

  // A position of both axes, from a tracking program or the Sky window,
  // paced to the board's line. `source` names the sender in the log.
  Outcome Point(rotctl::Position position, const char* source);
  int ApplyPosition(const rotctl::Position& position);
  // What the operator would do: fill the given fields, press their "Set".
  // Every angle that is not the operator's own click goes through here.
  std::optional<std::string> FillAndSet(std::optional<double> azimuth,
                                        std::optional<double> elevation);
  void SchedulePacedPosition();
  void SendPacedPosition();

  QTimer* Timer = nullptr;
  // Runs while the link is lost: one attempt a second to get the port back.
  QTimer* reconnectTimer_ = nullptr;
  // Sends a position held back while the board's line was busy, when it is free.
  QTimer* pacingTimer_ = nullptr;
  std::unique_ptr<TWrite> link_;
  TToolSettings settings_;
  TRotctlServer* rotctld_ = nullptr;
  TPositionPacer pacer_;
  // The Earth-frame angles last asked for, by a tracking program or the "Set"
  // buttons; until then the fields say.
  std::optional<float> commandedAzimuth_;
  std::optional<float> commandedElevation_;
  // The rotor angles last sent since start, with their Reverse boxes.
  std::optional<SentRotor> sentAzimuth_;
  std::optional<SentRotor> sentElevation_;
  // The last reason a position could not be sent, logged once, and who sent
  // the position that goes out next.
  std::string remoteFailure_;
  const char* positionSource_ = "rotctld";
  // The sky of params.cfg, and the window that shows it (made when first opened).
  TSkyConfig skyConfig_;
  std::optional<sky::AzEl> park_;
  TSkyForm* skyForm_ = nullptr;
  TClockFormats clockFormats_;
  std::function<std::tm()> now_;
  bool fittedToFrame_ = false;
};

extern TMainForm* MainForm;

// Sets a label's text and sizes the label to it, as the layout's labels do on
// every rewrite.
void SetCaption(QLabel* label, const QString& text);
