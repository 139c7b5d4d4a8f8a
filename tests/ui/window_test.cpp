/*
 * Drives the main window through a GuiFixture that writes params.cfg, opens the form, records each
 * serial call and each written byte, and collects message boxes in shown. Every test builds its
 * own fixture and calls Open before it touches any control. It then clicks buttons or types, and
 * compares fields, labels, log lines, serial traffic and the shared OperatingParameters and
 * PortIndex. Timer-driven behaviour is either awaited with QTRY_ macros or forced with Fire. The
 * clock is replaced through SetClockSource so that time and date labels are fixed.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>

#include "tests/ui/gui_fixture.h"
#include "tests/ui/qtest_main.h"
#include "ui/ansi.h"
#include "ui/help_text.h"

namespace {

// Builds 11 December 2026 at the given time: tm_mon is zero-based and tm_year counts from 1900.
// This makes the clock labels predictable.
std::tm At(int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 11;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// The degree sign is decoded from UTF-8 once and then added to the expected log and label texts.
const QString kDegree = QString::fromUtf8("°");

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // --- params.cfg -------------------------------------------------------

  void withoutConfigTheFieldsShowZero() {
    // No config is written, so every field shows "0". mid(1) skips the first log line, whose text
    // is not checked here.
    GuiFixture f;
    f.Open();
    for (const char* edit : {"Edit1", "Edit2", "Edit3", "Edit4"}) {
      QCOMPARE(f.Edit(edit)->text(), QStringLiteral("0"));
    }
    const QStringList log = f.LogLines();
    // The range is right-aligned, so 0.0 gets two spaces after the colon where 90.0 gets one.
    QCOMPARE(log.mid(1), (QStringList{"Current maximum range for both rotors:  0.0" + kDegree,
                                      "Value can be changed in file params.cfg"}));
  }

  void theConfigFillsTheFieldsInTheirNumberForm() {
    GuiFixture f;
    // Keys are written as [name]=value, one per line; CR LF endings are accepted here and plain LF
    // in later tests.
    f.WriteConfig(
        "[comport]=COM4\r\n[azimuth]=12.3\r\n[aziref]=180\r\n[elevation]=30.1\r\n"
        "[eleref]=45.5\r\n[maxrange]=90\r\n");
    f.Open();
    // Values pass through single precision. So 12.3 shows as 12.3000001907349 and 30.1 as
    // 30.1000003814697, while 180 and 45.5, exact in a float, show as written.
    QCOMPARE(f.Edit("Edit1")->text(), QStringLiteral("12.3000001907349"));
    QCOMPARE(f.Edit("Edit3")->text(), QStringLiteral("180"));
    QCOMPARE(f.Edit("Edit2")->text(), QStringLiteral("30.1000003814697"));
    QCOMPARE(f.Edit("Edit4")->text(), QStringLiteral("45.5"));
    QCOMPARE(f.LogLines().at(1), "Current maximum range for both rotors: 90.0" + kDegree);
    // The port index counts from zero: COM4 gives 3, and COM2 gives 1 in the reload test below.
    QCOMPARE(PortIndex.load(), 3);
  }

  // A number wider than its field is read from its beginning: at start, after
  // "Reload cfg", and after the operator typed into the field. What the
  // operator types leaves the cursor where typing put it.
  void aFilledFieldShowsItsBeginning() {
    GuiFixture f;
    f.WriteConfig("[azimuth]=12.3\n[aziref]=0.1\n[elevation]=30.1\n[eleref]=45.3\n");
    f.Open();
    // A field passes only if its cursor is at 0 and its left half draws the same pixels as a fresh
    // edit with the same font, frame and geometry holding the first eight characters. A field
    // scrolled toward its end would differ.
    const auto showsBeginning = [&](const char* name) {
      QLineEdit* field = f.Edit(name);
      if (field->cursorPosition() != 0) return false;
      // The field as drawn against one whose text is cut to what fits: the
      // left part of both must be the same pixels.
      QLineEdit cut(field->parentWidget());
      cut.setFont(field->font());
      cut.setFrame(field->hasFrame());
      cut.setGeometry(field->geometry());
      cut.setText(field->text().left(8));
      const QRect left(0, 0, field->width() / 2, field->height());
      return field->grab(left).toImage() == cut.grab(left).toImage();
    };
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4"})
      QVERIFY2(showsBeginning(name), name);
    QCOMPARE(f.Edit("Edit1")->text(), QStringLiteral("12.3000001907349"));

    QLineEdit* edit1 = f.Edit("Edit1");
    // After typing at the end the cursor stays where typing put it, and Left moves it back one.
    // The field does not jump back to position 0 on edits.
    QTest::mouseClick(edit1, Qt::LeftButton);
    QTest::keyClick(edit1, Qt::Key_End);
    QTest::keyClicks(edit1, "123");
    QCOMPARE(edit1->cursorPosition(), edit1->text().size());
    QTest::keyClick(edit1, Qt::Key_Left);
    QCOMPARE(edit1->cursorPosition(), edit1->text().size() - 1);

    // The reload puts the file's value back, which drops the typed "123", and returns every field
    // to its beginning.
    QTest::mouseClick(f.Button("Button5"), Qt::LeftButton);
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4"})
      QVERIFY2(showsBeginning(name), name);
    QCOMPARE(edit1->text(), QStringLiteral("12.3000001907349"));
  }

  void eachReloadAddsTwoLinesAndKeepsThePort() {
    GuiFixture f;
    f.WriteConfig("[comport]=COM2\n");
    f.Open();
    // Each of three reloads adds two log lines. ComPort takes the new COM9, yet only one Open call
    // is ever made and PortIndex stays at COM2's 1. The port is opened only at start.
    const qsizetype before = f.LogLines().size();
    f.WriteConfig("[comport]=COM9\n");
    for (int i = 0; i < 3; ++i) QTest::mouseClick(f.Button("Button5"), Qt::LeftButton);
    QCOMPARE(f.LogLines().size(), before + 6);
    QCOMPARE(QByteArray(OperatingParameters.ComPort), QByteArray("COM9"));
    int opens = 0;
    // rfind at position 0 is a starts-with test.
    for (const std::string& call : f.serial.Calls()) opens += call.rfind("Open(", 0) == 0;
    QCOMPARE(opens, 1);
    QCOMPARE(PortIndex.load(), 1);
  }

  void aReloadKeepsWhatTheFileDoesNotName() {
    GuiFixture f;
    f.WriteConfig("[aziref]=180\n");
    f.Open();
    // With aziref 180, sending 30 gives the rotor angle 30 - 180 = -150. The reload then shows
    // -150, because the file names no [azimuth] key. Once the file names one, its value 7 wins.
    f.Edit("Edit1")->setText("30");
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    QTest::mouseClick(f.Button("Button5"), Qt::LeftButton);
    QCOMPARE(f.Edit("Edit1")->text(), QStringLiteral("-150"));  // the rotor angle last sent
    f.WriteConfig("[azimuth]=7\n");
    QTest::mouseClick(f.Button("Button5"), Qt::LeftButton);
    QCOMPARE(f.Edit("Edit1")->text(), QStringLiteral("7"));
  }

  // --- pointing ---------------------------------------------------------

  void setAzimuth_data() {
    // The command is "azi", then the rotor angle (wanted minus reference, negated when reversed)
    // right-aligned in six characters with two decimals, then CR. Examples: 0 gives "  0.00"; 45 -
    // 45 reversed keeps the sign as " -0.00"; 9999.995 rounds to 10000.00, which is wider than six
    // and not cut. A degree sign after the number is ignored. +INF minus 3 stays "  +INF".
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("label");
    QTest::newRow("30 - 180") << "30.0"
                              << "180.0" << false << QByteArray("azi-150.00\r")
                              << "Azimuth rotor: -150.00";
    QTest::newRow("30 - 180 reversed")
        << "30.0"
        << "180.0" << true << QByteArray("azi150.00\r") << "Azimuth rotor: 150.00";
    QTest::newRow("0 - 0") << "0"
                           << "0" << false << QByteArray("azi  0.00\r") << "Azimuth rotor:   0.00";
    QTest::newRow("45 - 45 reversed")
        << "45"
        << "45" << true << QByteArray("azi -0.00\r") << "Azimuth rotor:  -0.00";
    QTest::newRow("9999.995") << "9999.995"
                              << "0" << false << QByteArray("azi10000.00\r")
                              << "Azimuth rotor: 10000.00";
    QTest::newRow("degree sign after the number")
        << QString("7" + kDegree) << "0" << false << QByteArray("azi  7.00\r")
        << "Azimuth rotor:   7.00";
    QTest::newRow("+INF") << "+INF"
                          << "3" << false << QByteArray("azi  +INF\r") << "Azimuth rotor:   +INF";
  }

  void setAzimuth() {
    QFETCH(QString, wanted);
    QFETCH(QString, reference);
    QFETCH(bool, reverse);
    QFETCH(QByteArray, command);
    QFETCH(QString, label);
    GuiFixture f;
    f.Open();
    f.Edit("Edit1")->setText(wanted);
    f.Edit("Edit3")->setText(reference);
    f.Control<QCheckBox>("CheckBox1")->setChecked(reverse);
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    QCOMPARE(QByteArray::fromStdString(f.serial.Written()), command);
    QCOMPARE(f.Label("Label8")->text(), label);
    // Only the label and the serial output change, and no message box appears.
    QCOMPARE(f.Edit("Edit1")->text(), wanted);  // the fields stay as typed
    QVERIFY(f.shown.empty());
  }

  // 30 - 45 gives -15. OperatingParameters stores the rotor angle, not the typed 30, together with
  // the reference.
  void setElevation() {
    GuiFixture f;
    f.Open();
    f.Edit("Edit2")->setText("30");
    f.Edit("Edit4")->setText("45");
    QTest::mouseClick(f.Button("Button4"), Qt::LeftButton);
    QCOMPARE(f.serial.Written(), std::string("ele-15.00\r"));
    QCOMPARE(f.Label("Label12")->text(), QStringLiteral("Elevation rotor: -15.00"));
    QCOMPARE(OperatingParameters.Elevation, -15.0f);
    QCOMPARE(OperatingParameters.EleReference, 45.0f);
  }

  // Each row shows one message box and writes nothing. Azimuth then holds whatever was stored
  // before the error. A wanted 1e39 leaves the preset 5. A bad reference after wanted 1 leaves 1.
  // 3e38 - (-3e38) overflows after 3e38 was stored. INF - INF leaves infinity.
  void arithmeticErrorsAreShownAndSendNothing_data() {
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("message");
    QTest::addColumn<float>("azimuthAfter");
    QTest::newRow("wanted beyond single") << "1e39"
                                          << "0"
                                          << "Floating point overflow" << 5.0f;
    QTest::newRow("reference beyond single") << "1"
                                             << "-1e39"
                                             << "Floating point overflow" << 1.0f;
    QTest::newRow("difference overflows") << "3e38"
                                          << "-3e38"
                                          << "Floating point overflow" << 3e38f;
    QTest::newRow("infinity minus infinity")
        << "+INF"
        << "+INF"
        << "Invalid floating point operation" << std::numeric_limits<float>::infinity();
  }

  void arithmeticErrorsAreShownAndSendNothing() {
    QFETCH(QString, wanted);
    QFETCH(QString, reference);
    QFETCH(QString, message);
    QFETCH(float, azimuthAfter);
    GuiFixture f;
    f.Open();
    // Preset so that a row which fails before storing anything shows the value untouched.
    OperatingParameters.Azimuth = 5.0f;
    f.Edit("Edit1")->setText(wanted);
    f.Edit("Edit3")->setText(reference);
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    QCOMPARE(f.shown.size(), std::size_t{1});
    QCOMPARE(f.shown[0].title, QStringLiteral("DiSEqC commisioning tool"));
    QCOMPARE(f.shown[0].message, message);
    QCOMPARE(f.serial.Written(), std::string());
    // On error the label keeps only its prefix, with no number.
    QCOMPARE(f.Label("Label8")->text(), QStringLiteral("Azimuth rotor: "));
    QCOMPARE(OperatingParameters.Azimuth, azimuthAfter);
    // The window goes on working.
    f.Edit("Edit1")->setText("1");
    f.Edit("Edit3")->setText("0");
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    QCOMPARE(f.serial.Written(), std::string("azi  1.00\r"));
  }

  void withoutAPortTheLabelStillChanges() {
    GuiFixture f;
    // The open at start fails, yet the angle 0 - 180 is still shown, and no message box appears.
    f.serial.FailOpen("COM1: no such port");
    f.Open();
    f.Edit("Edit3")->setText("180.0");
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    QCOMPARE(f.Label("Label8")->text(), QStringLiteral("Azimuth rotor: -180.00"));
    QVERIFY(f.shown.empty());
  }

  // --- a board that vanishes and returns -------------------------------

  // Lost within a tick, waited for on the port opened at start (a reload
  // naming another port changes nothing), and back on the first open that works.
  void aLostLinkIsWaitedForOnThePortOfTheStart() {
    GuiFixture f;
    f.WriteConfig("[comport]=COM2\n");
    f.Open();
    // The link drops and every reopen fails. Within 700 ms the label shows it lost, the port is
    // closed once, and reconnection is retried every 1000 ms.
    f.serial.Vanish();
    f.serial.FailOpen("COM2: no such port");
    QTRY_COMPARE_WITH_TIMEOUT(f.Label("Label4")->text(), QStringLiteral("COM2: link lost"), 700);
    QCOMPARE(f.CloseCalls(), 1);
    QVERIFY(f.Control<QTimer>("ReconnectTimer")->isActive());
    QCOMPARE(f.Control<QTimer>("ReconnectTimer")->interval(), 1000);

    f.WriteConfig("[comport]=COM9\n");
    QTest::mouseClick(f.Button("Button5"), Qt::LeftButton);
    // The first retry after the reload to COM9 still fails. After AllowOpen the next retry
    // succeeds and stops the timer.
    f.Fire("ReconnectTimer");
    QCOMPARE(f.Label("Label4")->text(), QStringLiteral("COM2: link lost"));
    f.serial.AllowOpen();
    f.Fire("ReconnectTimer");
    QCOMPARE(f.Label("Label4")->text(), QStringLiteral("Relaiskarte on line"));
    QVERIFY(!f.Control<QTimer>("ReconnectTimer")->isActive());
    // All three opens (start, failed retry, working retry) carry 1, COM2's index, so COM9 is never
    // tried. The version command then goes out on the restored link.
    QCOMPARE(f.CallCount("Open(1,"), 3);
    QCOMPARE(f.CallCount("Open("), 3);
    QTest::mouseClick(f.Button("Button1"), Qt::LeftButton);
    QCOMPARE(f.serial.Calls().back(), std::string("Write(1,\"-v\\r\")"));
    QVERIFY(f.shown.empty());
  }

  // Closing while the board is away ends the waiting with the link.
  void closingWhileTheLinkIsLost() {
    GuiFixture f;
    TMainForm& form = f.Open();
    f.serial.Vanish();
    QTRY_COMPARE_WITH_TIMEOUT(f.Label("Label4")->text(), QStringLiteral("COM1: link lost"), 700);
    // Closing stops the reconnect timer. Firing both timers afterwards opens nothing and leaves
    // the label as it was.
    QVERIFY(form.close());
    QVERIFY(!f.Control<QTimer>("ReconnectTimer")->isActive());
    f.Fire("ReconnectTimer");
    f.Fire("Timer");
    QCOMPARE(f.CallCount("Open("), 1);
    QCOMPARE(f.Label("Label4")->text(), QStringLiteral("COM1: link lost"));
    QVERIFY(f.shown.empty());
  }

  // A screen reader reads the whole log through its text interface, and is
  // told where each appended line went: the log's length in characters, which
  // the log counts through its line index.
  void screenReadersReadTheLog() {
    GuiFixture f;
    f.Open();
    auto* memo = f.Control<LogMemo>("Memo1");
    QCOMPARE(memo->characterCount(), memo->toPlainText().size());
    f.serial.QueueRead("AZ 12.0 \xB0\x01\r\n");
    // Five lines: the three from opening, the reply, and the blank line left by the drain's
    // closing CR LF.
    QTRY_COMPARE_WITH_TIMEOUT(f.LogLines().size(), 5, 2000);
    QTest::mouseClick(f.Button("Button3"), Qt::LeftButton);
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(memo, QStringLiteral("typed "));
    // insert adds text without keystrokes. The two non-ASCII characters check that the count
    // follows pasted text too.
    memo->insert(QString::fromUtf8("\u00e4\u00df"));  // as a paste would
    QCOMPARE(memo->characterCount(), memo->toPlainText().size());

    QAccessibleInterface* log = QAccessible::queryAccessibleInterface(memo);
    QVERIFY(log != nullptr && log->textInterface() != nullptr);
    QAccessibleTextInterface* text = log->textInterface();
    const QString whole = memo->toPlainText();
    QVERIFY(whole.contains(QString::fromUtf8("AZ 12.0 0\u2401\n")));
    QVERIFY(whole.endsWith(QString::fromUtf8("typed \u00e4\u00df")));
    // The accessible text interface must report the same length as the plain text and return all
    // of it.
    QCOMPARE(text->characterCount(), whole.size());
    QCOMPARE(text->text(0, text->characterCount()), whole);
  }

  // --- help and version -------------------------------------------------

  void helpTwiceAppendsTwentyFourLines() {
    GuiFixture f;
    f.Open();
    const QStringList before = f.LogLines();
    QTest::mouseClick(f.Button("Button3"), Qt::LeftButton);
    QTest::mouseClick(f.Button("Button3"), Qt::LeftButton);
    const QStringList added = f.LogLines().mid(before.size());
    QCOMPARE(added.size(), 24);
    for (int i = 0; i < 24; ++i) {
      std::string_view line = HelpLines[static_cast<std::size_t>(i % 12)];
      line.remove_suffix(1);  // the trailing CR is not shown
      QCOMPARE(added[i], FromAnsi(line));
    }
    QCOMPARE(added[7], "Elevation rotor angle = Elevation" + kDegree + " - EleReference" + kDegree);
  }

  void versionSendsThreeBytesAndNothingElse() {
    GuiFixture f;
    f.Open();
    const QStringList log = f.LogLines();
    QTest::mouseClick(f.Button("Button1"), Qt::LeftButton);
    // The length is given explicitly, so exactly these three bytes must be written; the log gains
    // nothing.
    QCOMPARE(f.serial.Written(), std::string("-v\r", 3));
    QCOMPARE(f.LogLines(), log);
  }

  void versionWithoutAPortShowsNothing() {
    GuiFixture f;
    f.serial.FailOpen("COM1: no such port");
    f.Open();
    const QStringList log = f.LogLines();
    QTest::mouseClick(f.Button("Button1"), Qt::LeftButton);
    // Waits past a tick to show that nothing arrives later either.
    QTest::qWait(700);
    QCOMPARE(f.LogLines(), log);
    QVERIFY(f.shown.empty());
  }

  // --- the tick: clock and replies ---------------------------------------

  void aTickShowsTimeDateAndWhatArrived() {
    GuiFixture f;
    TMainForm& form = f.Open();
    form.SetClockSource([] { return At(9, 5, 3); });
    f.serial.QueueRead("OK\r\n");
    // The 4-byte reply gives Pin=4 Pout=4. The fixed clock shows the two-digit date form.
    QTRY_COMPARE_WITH_TIMEOUT(f.Label("Label3")->text(), QStringLiteral("Pin=4 Pout=4"), 2000);
    QCOMPARE(f.Label("Label1")->text(), QStringLiteral("PC-time: 09:05:03"));
    QCOMPARE(f.Label("Label9")->text(), QStringLiteral("PC-date: 12/11/26"));
    QVERIFY(f.Label("Label1")->width() > 49);
    QCOMPARE(f.LogLines().mid(3), (QStringList{"OK", ""}));
  }

  // A tick that finds more than a log line holds shows the board's lines as
  // one append would: each whole, in order, and no blank line between them;
  // only the drain's own closing CR LF leaves one. A line longer than 79
  // characters goes on in the next log line.
  void aLongDrainShowsTheBoardsLinesWithoutBlankLines() {
    GuiFixture f;
    f.Open();
    const std::string reply = "AZ 123.4 EL 30.0 #01\r\n";
    std::string six;
    for (int i = 0; i < 6; ++i) six += reply;
    f.serial.QueueRead(six + std::string(85, 'x') + "\r\n");
    // Six 22-byte replies (132 bytes) plus 85 x's and CR LF (87 bytes) give 219. The 85 x's split
    // into 79 and 6.
    QTRY_COMPARE_WITH_TIMEOUT(f.Label("Label3")->text(), QStringLiteral("Pin=219 Pout=219"), 2000);
    QStringList want(6, QStringLiteral("AZ 123.4 EL 30.0 #01"));
    want << QString(79, 'x') << QStringLiteral("xxxxxx") << QString();
    QCOMPARE(f.LogLines().mid(3), want);
  }

  // A change of the locale reaches the clock at the next tick.
  void theClockFollowsALocaleChange() {
    GuiFixture f;
    TMainForm& form = f.Open();
    form.SetClockSource([] { return At(9, 5, 3); });
    QTRY_COMPARE_WITH_TIMEOUT(f.Label("Label9")->text(), QStringLiteral("PC-date: 12/11/26"), 2000);
    const QByteArray previous = qgetenv("LC_ALL");
    // LC_ALL is changed only while the LocaleChange event is handled and is restored right after.
    // The later German date shows that the form takes the locale during the event.
    qputenv("LC_ALL", "de_DE.UTF-8");
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&form, &change);
    qputenv("LC_ALL", previous);
    QTRY_COMPARE_WITH_TIMEOUT(f.Label("Label9")->text(), QStringLiteral("PC-date: 11.12.2026"),
                              2000);
    // The German time form is the same 24-hour text, so only the date changes.
    QCOMPARE(f.Label("Label1")->text(), QStringLiteral("PC-time: 09:05:03"));
  }

  void aQuietTickAddsNoLine() {
    GuiFixture f;
    TMainForm& form = f.Open();
    // No bytes are queued, so the tick adds no log line and the buffer label stays at its bare
    // prefix.
    form.SetClockSource([] { return At(0, 0, 0); });
    const QStringList log = f.LogLines();
    QTRY_COMPARE_WITH_TIMEOUT(f.Label("Label1")->text(), QStringLiteral("PC-time: 00:00:00"), 2000);
    QCOMPARE(f.LogLines(), log);
    QCOMPARE(f.Label("Label3")->text(), QStringLiteral("Buffer:"));
  }

  void typedLogTextStays() {
    GuiFixture f;
    f.Open();
    auto* memo = f.Control<LogMemo>("Memo1");
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(memo, "note");
    QTest::mouseClick(f.Button("Button3"), Qt::LeftButton);
    const QStringList log = f.LogLines();
    QCOMPARE(log.at(2), QStringLiteral("Value can be changed in file params.cfgnote"));
    QCOMPARE(log.at(3), QStringLiteral("Button Commands"));
  }

  // Undo takes back what the operator typed, never a line the tool appended.
  void undoNeverTakesBackAppendedLines() {
    GuiFixture f;
    f.Open();
    auto* memo = f.Control<LogMemo>("Memo1");
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(memo, "note");
    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    const QStringList before = f.LogLines();
    QCOMPARE(before.value(2), QStringLiteral("Value can be changed in file params.cfg"));

    f.serial.QueueRead("AZ 12.0\r\n");
    // Two lines: the reply and the drain's blank line.
    QTRY_COMPARE_WITH_TIMEOUT(f.LogLines().size(), before.size() + 2, 2000);
    QTest::mouseClick(f.Button("Button3"), Qt::LeftButton);
    const QStringList appended = f.LogLines();
    // Further undos change nothing, because appended lines are not on the undo stack.
    for (int i = 0; i < 5; ++i) QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.LogLines(), appended);
    QCOMPARE(appended.value(before.size()), QStringLiteral("AZ 12.0"));
  }
};

CT_QTEST_MAIN(WindowTest)

#include "window_test.moc"
