// The window's text conversions and the locale's clock formats, without a window.
#include <QTest>

#include "ui/ansi.h"
#include "ui/regional_settings.h"

class TextTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row pairs the raw bytes the board sends with what the log must show. A CR is dropped
  // wherever it stands and an LF alone ends a line. So "a\n\rb" shows as "a\nb", because the CR
  // after the LF is dropped too.
  void logText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("CR LF starts a further line") << QByteArray("OK\r\nnext") << "OK\nnext";
    QTest::newRow("trailing CR is not shown")
        << QByteArray("Button Commands\r") << "Button Commands";
    QTest::newRow("lone CR inside is not shown") << QByteArray("a\rb") << "ab";
    QTest::newRow("lone LF starts a line") << QByteArray("a\nb") << "a\nb";
    QTest::newRow("LF CR") << QByteArray("a\n\rb") << "a\nb";
    QTest::newRow("tab kept") << QByteArray("a\tb") << "a\tb";
    // Control bytes are not dropped but shown as their control-picture glyphs. Tab is the one
    // control the rows keep as it is.
    QTest::newRow("controls visible") << QByteArray("\x01\x1b\x7f") << QString::fromUtf8("␁␛␡");
    // Bytes above 0x7F are read in the Windows-1252 range, as the next row also checks, so 0xB0
    // shows as the degree sign.
    QTest::newRow("degree sign") << QByteArray("90\xB0") << QString::fromUtf8("90°");
    QTest::newRow("Windows-1252 high range") << QByteArray("\x80\x99") << QString::fromUtf8("€™");
  }

  void logText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(LogText(bytes.toStdString()), shown);
  }

  void ansiRoundTrip() {
    std::string all;
    // Byte 0 is left out; every other byte value must come back unchanged after FromAnsi followed
    // by ToAnsi.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    QCOMPARE(ToAnsi(FromAnsi(all)), all);
    QCOMPARE(ToAnsi(QString::fromUtf8("12°, Ω 😀")), std::string("12\xB0, ? ??"));
  }

  // The clock formats come from the locale name. The date is always 11 December 2026, set in
  // clock(). An unknown name gives the same two-digit month/day/year form as "C".
  void clock_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("date");
    QTest::newRow("C") << QByteArray("C") << 9 << 5 << 3 << "09:05:03"
                       << "12/11/26";
    QTest::newRow("German") << QByteArray("de_DE.UTF-8") << 9 << 5 << 3 << "09:05:03"
                            << "11.12.2026";
    // US rows check the 12-hour form: hour 0 shows as "12:30:15 AM" and hour 13 as "01:05:00 PM".
    QTest::newRow("US morning") << QByteArray("en_US.UTF-8") << 0 << 30 << 15 << "12:30:15 AM"
                                << "12/11/2026";
    QTest::newRow("US afternoon") << QByteArray("en_US.UTF-8") << 13 << 5 << 0 << "01:05:00 PM"
                                  << "12/11/2026";
    QTest::newRow("British") << QByteArray("en_GB.UTF-8") << 13 << 5 << 0 << "13:05:00"
                             << "11/12/26";
    QTest::newRow("unknown locale falls back")
        << QByteArray("xx_XX.UTF-8") << 7 << 0 << 0 << "07:00:00"
        << "12/11/26";
  }

  void clock() {
    QFETCH(QByteArray, locale);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(QString, time);
    QFETCH(QString, date);
    // The struct starts zeroed. tm_year counts from 1900 and tm_mon counts from 0, so 11 is
    // December.
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 11;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // The formats are built from the row's locale name alone, so the test does not change the
    // process locale.
    const TClockFormats formats(locale.constData());
    QCOMPARE(QString::fromStdString(formats.Time(when)), time);
    QCOMPARE(QString::fromStdString(formats.Date(when)), date);
  }
};

QTEST_GUILESS_MAIN(TextTest)
#include "text_test.moc"
