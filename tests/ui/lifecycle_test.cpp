/*
 * Drives the main window's life cycle through GuiFixture: what it shows at start, a failed serial
 * open, each way of closing, a constructor that throws, and exceptions escaping to the
 * application. Each test builds its own fixture, opens the form through it and checks labels, log
 * lines, the globals MainForm and LinkThread, and the fixture's count of close calls. The
 * exception tests use the recorded boxes in the fixture and, in the last test, the real
 * QMessageBox that ShowException opens.
 */
#include <QMessageBox>
#include <QTimer>

#include "tests/ui/gui_fixture.h"
#include "tests/ui/qtest_main.h"

namespace {

// An object whose event handler throws, to reach the application's loop.
class Thrower : public QObject {
 public:
  // Only QEvent::User throws; every other event goes on to QObject, so the object otherwise
  // behaves normally.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw Exception("Handler failed");
    return QObject::event(e);
  }
};

}  // namespace

class LifecycleTest : public QObject {
  Q_OBJECT

 private slots:
  void startsWithTheLinkStateAndConfigShown() {
    GuiFixture f;
    f.Open();
    QCOMPARE(f.Label("Label4")->text(), QStringLiteral("Relaiskarte on line"));
    QCOMPARE(f.Label("Label1")->text(), QStringLiteral("PC-time"));
    QCOMPARE(f.Label("Label3")->text(), QStringLiteral("Buffer:"));
    // Opening the form starts the link thread and points the global MainForm at the fixture's
    // form.
    QCOMPARE(LinkThread != nullptr, true);
    QCOMPARE(MainForm, f.form.get());
    const QStringList log = f.LogLines();
    QCOMPARE(log.first(), QStringLiteral("Memo1"));
    QCOMPARE(log.size(), 3);
  }

  void aFailedOpenShowsTheErrorText() {
    GuiFixture f;
    f.serial.FailOpen("COM1: no such port");
    f.Open();
    QCOMPARE(f.Label("Label4")->text(), QStringLiteral("COM1: no such port"));
  }

  // Each row's integer picks one branch of the switch in closePaths.
  void closePaths_data() {
    QTest::addColumn<int>("path");
    QTest::newRow("close request") << 0;
    QTest::newRow("Exit clicked") << 1;
    QTest::newRow("Space right after start") << 2;
    QTest::newRow("Enter right after start") << 3;
    QTest::newRow("Alt+X") << 4;
  }

  void closePaths() {
    QFETCH(int, path);
    GuiFixture f;
    TMainForm& form = f.Open();
    form.show();
    // Key clicks go to QApplication::focusWidget(), so the window must be active first or there
    // may be no focused widget.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    switch (path) {
      case 0:
        form.close();
        break;
      case 1:
        QTest::mouseClick(f.Button("BitBtn1"), Qt::LeftButton);
        break;
      case 2:
        // Space and Enter go to whatever holds the focus right after start; both rows expect that
        // to close the form.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        break;
      case 3:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        break;
      case 4:
        QTest::keySequence(&form, QKeySequence(QStringLiteral("Alt+X")));
        break;
    }
    // A mnemonic presses the button the way a click does: animated, a moment later.
    QTRY_VERIFY(!form.isVisible());
    QCOMPARE(f.CloseCalls(), 1);  // FormClose ran once, and Stop with it
  }

  void escapeDoesNotClose() {
    GuiFixture f;
    TMainForm& form = f.Open();
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Waits long enough for a delayed close, such as an animated button press, to have shown
    // itself.
    QTest::qWait(200);
    QVERIFY(form.isVisible());
    QCOMPARE(f.CloseCalls(), 0);
  }

  // Qt hides a closed window, so a further close request finds it hidden; it
  // must neither hang on the ended link thread nor fail.
  void aSecondCloseRequestIsHarmless() {
    GuiFixture f;
    TMainForm& form = f.Open();
    form.show();
    form.close();
    QElapsedTimer timer;
    timer.start();
    form.close();
    // The second close must return within a second rather than wait on the ended link thread.
    QVERIFY(timer.elapsed() < 1000);
    // At least one close call, not exactly one, since the second request may or may not reach
    // FormClose.
    QVERIFY(f.CloseCalls() >= 1);
    QVERIFY(f.shown.empty());
  }

  void aFailingConstructorLeavesNothingBehind() {
    GuiFixture f;
    f.serial.ThrowOnOpen(true);
    bool thrown = false;
    try {
      f.Open();
    } catch (const Exception& e) {
      thrown = true;
      QCOMPARE(QString::fromStdString(e.Message()), QStringLiteral("Serial library failed"));
    }
    QVERIFY(thrown);
    QVERIFY(MainForm == nullptr);
    QVERIFY(LinkThread == nullptr);
    const int reads = f.serial.ReadCount();
    // An unchanged read count after 50 ms shows nothing still polls the serial library.
    QTest::qWait(50);
    QCOMPARE(f.serial.ReadCount(), reads);  // the link thread has ended
  }

  void anExceptionFromAHandlerIsShownAndTheLoopGoesOn() {
    GuiFixture f;
    Thrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    // processEvents delivers the posted event; the TApplication built in main catches the thrown
    // exception and the fixture records the box it would show.
    QCoreApplication::processEvents();
    QCOMPARE(f.shown.size(), std::size_t{1});
    QCOMPARE(f.shown[0].title, QStringLiteral("DiSEqC commisioning tool"));
    QCOMPARE(f.shown[0].message, QStringLiteral("Handler failed"));
    bool ranLater = false;
    // A zero-delay timer that still fires shows the event loop kept running after the exception.
    QTimer::singleShot(0, [&] { ranLater = true; });
    QTRY_VERIFY(ranLater);
  }

  void theExceptionBoxIsAnErrorBoxCaptionedWithTheTitle() {
    // The real message box, dismissed by pressing its OK button.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // ShowException blocks in the box's own modal loop, where this timer fires; if no modal box is
    // found, the strings stay empty and the comparisons fail.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      box->button(QMessageBox::Ok)->click();
    });
    ShowException(Exception("Floating point overflow"));
    QCOMPARE(title, QStringLiteral("DiSEqC commisioning tool"));
    QCOMPARE(text, QStringLiteral("Floating point overflow"));
    QCOMPARE(icon, QMessageBox::Critical);
  }
};

CT_QTEST_MAIN(LifecycleTest)

#include "lifecycle_test.moc"
