// The real window on the real serial layer against the simulated board
// (build/controller-sim) on a real pseudo-terminal, driven as an operator
// drives it.
#include <QCheckBox>
#include <QProcess>
#include <QSignalSpy>

#include "tests/ui/gui_fixture.h"
#include "tests/ui/qtest_main.h"

namespace {

// The simulator in the fixture's folder, linked as COM3, tracing what it gets.
class Simulator {
 public:
  // Starts the simulator as board 3, so it answers as COM3. It then reads its standard output for
  // up to 5 s until "linked as" appears, and aborts the test run if it never does.
  explicit Simulator(const QString& dir) {
    process_.setWorkingDirectory(dir);
    process_.start(QStringLiteral(CT_CONTROLLER_SIM),
                   {QStringLiteral("--dir"), dir, QStringLiteral("--port"), QStringLiteral("3"),
                    QStringLiteral("--verbose")});
    if (!process_.waitForStarted(5000)) qFatal("controller-sim did not start");
    QElapsedTimer timer;
    timer.start();
    // Standard output is gathered in `ready_` because the readiness text may arrive split across
    // reads.
    while (!ready_.contains("linked as") && timer.elapsed() < 5000) {
      process_.waitForReadyRead(100);
      ready_ += process_.readAllStandardOutput();
    }
    if (!ready_.contains("linked as")) qFatal("controller-sim not ready");
  }
  ~Simulator() { Stop(); }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Everything the board has received so far, as its trace shows it.
  QByteArray Trace() {
    // readAllStandardError consumes what it returns, so the trace is accumulated to keep
    // everything the board has received.
    trace_ += process_.readAllStandardError();
    return trace_;
  }
  bool Running() const { return process_.state() == QProcess::Running; }
  void Stop() {
    if (!Running()) return;
    // The process is stopped politely and waited for; the destructor calls Stop too, so every test
    // leaves no simulator behind.
    process_.terminate();
    process_.waitForFinished(5000);
  }

 private:
  QProcess process_;
  QByteArray ready_;
  QByteArray trace_;
};

bool LogHas(const GuiFixture& f, const QString& line) {
  return f.LogLines().contains(line);
}

}  // namespace

class SimWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void pointsBothAxesAndAsksForTheVersion() {
    GuiFixture f;
    Simulator sim(f.Path(QString()));
    // With [aziref]=180 and Reverse checked, an azimuth of 30 goes out as 180-30 = 150. With
    // [eleref]=45, an elevation of 30 goes out as 30-45 = -15.
    f.WriteConfig("[comport]=COM3\n[aziref]=180\n[eleref]=45\n");
    f.OpenOnRealPorts();
    QCOMPARE(f.Label("Label4")->text(), QStringLiteral("Relaiskarte on line"));

    f.Edit("Edit1")->setText("30");
    f.Control<QCheckBox>("CheckBox1")->setChecked(true);
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    // The trace shows each received line quoted with its CR.
    QTRY_VERIFY_WITH_TIMEOUT(sim.Trace().contains(R"(< "azi150.00\r")"), 2000);
    // The acknowledgement reaches the log within a tick (600 ms) or two.
    QTRY_VERIFY_WITH_TIMEOUT(LogHas(f, "OK azi target 150.00"), 1500);

    f.Edit("Edit2")->setText("30");
    QTest::mouseClick(f.Button("Button4"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sim.Trace().contains(R"(< "ele-15.00\r")"), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(LogHas(f, "OK ele target -15.00"), 1500);

    QTest::mouseClick(f.Button("Button1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LogHas(f, "controller-sim v1.0"), 1500);
    QVERIFY(sim.Trace().contains(R"(< "-v\r")"));
    QVERIFY(f.Label("Label3")->text().startsWith(QStringLiteral("Pin=")));
  }

  void reloadKeepsTheBoardConnection() {
    GuiFixture f;
    Simulator sim(f.Path(QString()));
    f.WriteConfig("[comport]=COM3\n");
    f.OpenOnRealPorts();
    // The reloaded file names COM7, yet the version query below is still answered by the simulator
    // on COM3, so a reload does not reopen the port.
    f.WriteConfig("[comport]=COM7\n[azimuth]=12.5\n");
    QTest::mouseClick(f.Button("Button5"), Qt::LeftButton);
    QCOMPARE(f.Edit("Edit1")->text(), QStringLiteral("12.5"));
    QTest::mouseClick(f.Button("Button1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LogHas(f, "controller-sim v1.0"), 1500);
  }

  void theBoardOutlivesTheToolClosingAndReopening() {
    GuiFixture f;
    Simulator sim(f.Path(QString()));
    f.WriteConfig("[comport]=COM3\n");
    // `first` is the window of the first run; after closing it, the simulator must still be
    // running for the second run to find.
    TMainForm& first = f.OpenOnRealPorts();
    first.close();
    QTest::qWait(200);
    QVERIFY(sim.Running());

    f.OpenOnRealPorts();  // a second run of the tool on the same board
    QCOMPARE(f.Label("Label4")->text(), QStringLiteral("Relaiskarte on line"));
    QTest::mouseClick(f.Button("Button1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LogHas(f, "controller-sim v1.0"), 1500);
  }

  void theBoardVanishingLeavesTheToolRunningWithItsLog() {
    GuiFixture f;
    Simulator sim(f.Path(QString()));
    f.WriteConfig("[comport]=COM3\n");
    TMainForm& form = f.OpenOnRealPorts();
    QTest::mouseClick(f.Button("Button1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LogHas(f, "controller-sim v1.0"), 1500);

    sim.Stop();
    // The first pause lets the loss of the board settle before the log is copied. The second pause
    // checks that an idle tool adds nothing further.
    QTest::qWait(700);
    const QStringList log = f.LogLines();
    QTest::qWait(1300);
    QCOMPARE(f.LogLines(), log);  // idle: nothing invented, nothing lost
    QTest::mouseClick(f.Button("Button1"), Qt::LeftButton);
    // Clicking with no board must not open a message box, and the earlier version line stays in
    // the log.
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    QVERIFY(f.shown.empty());
    QVERIFY(LogHas(f, "controller-sim v1.0"));
    form.close();
  }
};

CT_QTEST_MAIN(SimWindowTest)

#include "sim_window_test.moc"
