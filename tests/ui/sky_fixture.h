#pragma once

#include <QTableWidget>
#include <QTcpSocket>
#include <chrono>
#include <string>

#include "rotctld/rotctl_server.h"
#include "tests/ui/gui_fixture.h"
#include "ui/skyform.h"

// 2026-06-21 10:00:00 UTC, and `later` after it.
inline sky::Utc Midsummer(std::chrono::seconds later = std::chrono::seconds(0)) {
  return sky::Utc(std::chrono::seconds(1782036000)) + later;
}

// The main window with its Sky window open, on a recording serial library,
// with the Sky window's clock in the test's hand.
class SkyFixture : public GuiFixture {
 public:
  explicit SkyFixture(const QByteArray& config) {
    WriteConfig(config);
    Open();
    Button("Button6")->click();
    sky = form->SkyWindow();
    if (sky == nullptr) qFatal("no Sky window");
    SetTime(Midsummer());
  }

  void SetTime(sky::Utc when) {
    now = when;
    sky->SetClock([this] { return now; });
  }
  QPushButton* SkyButton(const char* name) const {
    auto* button = sky->findChild<QPushButton*>(QString::fromLatin1(name));
    if (button == nullptr) qFatal("no button %s", name);
    return button;
  }
  QTableWidget* List() const { return sky->findChild<QTableWidget*>(QStringLiteral("TargetList")); }
  QString Status() const { return sky->findChild<QLabel*>(QStringLiteral("StatusLabel"))->text(); }
  QString StationText() const {
    return sky->findChild<QLabel*>(QStringLiteral("StationLabel"))->text();
  }
  void Select(const QString& name) const {
    const QList<QTableWidgetItem*> found = List()->findItems(name, Qt::MatchExactly);
    if (found.isEmpty()) qFatal("no row %s", qPrintable(name));
    List()->selectRow(found.front()->row());
  }
  QString Cell(int row, int column) const { return List()->item(row, column)->text(); }
  // The board's lines since the last call.
  QString TakeWritten() {
    const std::string all = serial.Written();
    const QString fresh = QString::fromLatin1(all.substr(taken_));
    taken_ = all.size();
    return fresh;
  }
  bool LogHas(const QString& text) const { return LogLines().contains(text); }
  // Sends one command line to the rotator server as a tracking program and
  // returns its one-line reply ("" when none came).
  QByteArray AskRotctld(const QByteArray& line) const {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, form->Rotctld()->Port());
    if (!client.waitForConnected(2000)) return {};
    client.write(line);
    (void)QTest::qWaitFor([&] { return client.canReadLine(); }, 3000);
    return client.readLine();
  }

  TSkyForm* sky = nullptr;
  sky::Utc now;

 private:
  std::size_t taken_ = 0;
};
