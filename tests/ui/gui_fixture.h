#pragma once

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/operating_parameters.h"
#include "link/link_thread.h"
#include "link/posix_serial.h"
#include "link/rx_ring.h"
#include "tests/support/recording_serial.h"
#include "ui/exception_box.h"
#include "ui/log_memo.h"
#include "ui/mainform.h"

// A fresh working directory, zeroed program state, a recording serial library
// and a recorder in place of the exception box, for one window at a time.
class GuiFixture {
 public:
  struct Shown {
    QString title;
    QString message;
  };

  GuiFixture() : previousDir_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
    OperatingParameters = {};
    PortIndex = 0;
    RxRing.Pin = 0;
    RxRing.Pout = 0;
    previousPresenter_ =
        SetExceptionPresenter([this](const QString& title, const QString& message) {
          shown.push_back({title, message});
        });
  }
  ~GuiFixture() {
    form.reset();
    SetExceptionPresenter(std::move(previousPresenter_));
    QDir::setCurrent(previousDir_);
  }
  GuiFixture(const GuiFixture&) = delete;
  GuiFixture& operator=(const GuiFixture&) = delete;

  void WriteConfig(const QByteArray& text) const {
    QFile file(dir_.filePath(QStringLiteral("params.cfg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  TMainForm& Open() {
    form = std::make_unique<TMainForm>(serial);
    return *form;
  }
  // The window on the real serial layer, which outlives it like the tool's does.
  TMainForm& OpenOnRealPorts() {
    form.reset();
    if (!realSerial_) realSerial_ = std::make_unique<PosixSerialLibrary>();
    form = std::make_unique<TMainForm>(*realSerial_);
    return *form;
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }

  template <typename T>
  T* Control(const char* name) const {
    T* control = form->findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }
  QLabel* Label(const char* name) const { return Control<QLabel>(name); }
  QLineEdit* Edit(const char* name) const { return Control<QLineEdit>(name); }
  QPushButton* Button(const char* name) const { return Control<QPushButton>(name); }
  QStringList LogLines() const {
    return Control<LogMemo>("Memo1")->toPlainText().split(QChar('\n'));
  }
  int CloseCalls() const { return CallCount("Close("); }
  // Calls of the recording serial library that begin with `prefix`.
  int CallCount(const char* prefix) const {
    int n = 0;
    for (const std::string& call : serial.Calls()) n += call.rfind(prefix, 0) == 0;
    return n;
  }
  // Runs a timer's work now, as if it had fired.
  void Fire(const char* timerName) const {
    QMetaObject::invokeMethod(Control<QTimer>(timerName), "timeout");
  }

  RecordingSerial serial;

 private:
  std::unique_ptr<PosixSerialLibrary> realSerial_;

 public:
  std::unique_ptr<TMainForm> form;
  std::vector<Shown> shown;

 private:
  QTemporaryDir dir_;
  QString previousDir_;
  ExceptionPresenter previousPresenter_;
};
