// The Sky window over the real main window and a recording serial library:
// what its buttons put on the line, when tracking starts and stops, and what
// it says.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QTableWidget>
#include <QTcpSocket>
#include <chrono>
#include <string>

#include "config/number_text.h"
#include "rotctld/rotctl_server.h"
#include "tests/ui/qtest_main.h"
#include "tests/ui/sky_fixture.h"

namespace {

using namespace std::chrono_literals;

// A station on the equator at 0° E sees a geostationary satellite at 30° E due
// east, at atan2(r cos 30° - a, r sin 30°) = 55.0257° of elevation (WGS84's
// equatorial radius a, the geostationary radius r), and one at 45° W due west
// at 38.1699°.
const QByteArray kEquatorStation =
    "[latitude]=0\n[longitude]=0\n[aziref]=180\n[eleref]=0\n[geo]=30 East30\n[geo]=-45 West45\n"
    "[geo]=120 Beyond\n";

// Berlin; the Sun stands high at 10:00 UTC on midsummer's day and has set by 21:00.
const QByteArray kBerlin = "[latitude]=52.52\n[longitude]=13.405\n[height]=34\n[park]=180 45\n";

}  // namespace

class SkyWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void opensBesideTheMainWindow() {
    // The window is checked to be separate and not modal, so the main window's Set button still
    // writes to the line while it is open.
    SkyFixture f(kEquatorStation);
    f.form->show();
    f.sky->show();
    QVERIFY(f.sky->isWindow());
    QVERIFY(f.sky->windowTitle().contains(QStringLiteral("Sky")));
    QVERIFY(!f.sky->isModal());
    // The main window still takes clicks.
    f.Edit("Edit1")->setText(QStringLiteral("30"));
    f.Button("Button2")->click();
    // Edit1 30 minus the station's [aziref] of 180 gives -150.
    QCOMPARE(f.TakeWritten(), QStringLiteral("azi-150.00\r"));
    // Opening it again shows the same window.
    f.sky->close();
    // Button6 opens the Sky window. Pressed again after a close, it shows the same object instead
    // of making a new one.
    f.Button("Button6")->click();
    QCOMPARE(f.form->SkyWindow(), f.sky);
    QVERIFY(f.sky->isVisible());
  }

  void rowsShowWhereTargetsStand() {
    SkyFixture f(kEquatorStation);
    // Sun and Moon come first, then the [geo] entries in file order, so East30 is row 2 and Beyond
    // is row 4.
    QCOMPARE(f.List()->rowCount(), 5);
    const QStringList names = {"Sun", "Moon", "East30", "West45", "Beyond"};
    for (int row = 0; row < names.size(); ++row) QCOMPARE(f.Cell(row, 0), names[row]);
    // Columns 1 and 2 hold azimuth and elevation with two decimals: the 55.0257° from the comment
    // at the top of the file is shown as 55.03.
    QCOMPARE(f.Cell(2, 1), QStringLiteral("90.00"));
    QCOMPARE(f.Cell(2, 2), QStringLiteral("55.03"));
    QCOMPARE(f.Cell(3, 1), QStringLiteral("270.00"));
    QCOMPARE(f.Cell(3, 2), QStringLiteral("38.17"));
    // 120° of longitude away the satellite is behind the Earth.
    QVERIFY(f.Cell(4, 2).startsWith(QLatin1Char('-')));
    // Column 3 holds the visibility text.
    QCOMPARE(f.Cell(4, 3), QStringLiteral("below the horizon"));
    QVERIFY(f.StationText().startsWith(QStringLiteral("Station: ")));
    // Rows are chosen with the keyboard too.
    f.sky->show();
    f.List()->setFocus();
    f.Select(QStringLiteral("Sun"));
    // Two Down keys from Sun pass Moon and land on East30.
    QTest::keyClick(f.List(), Qt::Key_Down);
    QTest::keyClick(f.List(), Qt::Key_Down);
    QCOMPARE(f.List()->selectedItems().front()->text(), QStringLiteral("East30"));
  }

  void pointSendsTheTargetThroughTheSetButtons_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("azimuthBefore");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("azimuthField");
    // [aziref]=180 and [eleref]=0: East30 at azimuth 90 goes out as 90-180 = -90, and West45 at
    // 270 goes out as 90.
    QTest::newRow("east") << "East30"
                          << "0"
                          << "azi-90.00\rele 55.03\r"
                          << "90";
    QTest::newRow("west") << "West45"
                          << "180"
                          << "azi 90.00\rele 38.17\r"
                          << "270";
    // Of the azimuth and its whole turns, the one nearest the field's.
    QTest::newRow("a turn up") << "East30"
                               << "400"
                               << "azi270.00\rele 55.03\r"
                               << "450";
    // Field -80: 270-360 = -90 lies nearest, so the line gets -90-180 = -270.
    QTest::newRow("a turn down") << "West45"
                                 << "-80"
                                 << "azi-270.00\rele 38.17\r"
                                 << "-90";
  }
  void pointSendsTheTargetThroughTheSetButtons() {
    QFETCH(QString, target);
    QFETCH(QString, azimuthBefore);
    QFETCH(QString, written);
    QFETCH(QString, azimuthField);
    SkyFixture f(kEquatorStation);
    f.Select(target);
    f.Edit("Edit1")->setText(azimuthBefore);
    f.SkyButton("PointButton")->click();
    QCOMPARE(f.TakeWritten(), written);
    QVERIFY2(f.Edit("Edit1")->text().startsWith(azimuthField), qPrintable(f.Edit("Edit1")->text()));
    // The field is shown from its start, as with every field the tool fills.
    QCOMPARE(f.Edit("Edit1")->cursorPosition(), 0);
    QVERIFY(f.Status().startsWith(QStringLiteral("Pointed at ") + target));
    QVERIFY(f.shown.empty());
  }

  void pointRefusesWhatCannotBeSeen() {
    {
      SkyFixture f(kEquatorStation);
      f.Select(QStringLiteral("Beyond"));
      f.SkyButton("PointButton")->click();
      QCOMPARE(f.TakeWritten(), QString());
      QCOMPARE(f.Status(), QStringLiteral("Beyond: below the horizon"));
    }
    {
      // With no station, the angle cells show "-", Point writes nothing, and Track does not start.
      SkyFixture f("[geo]=30 East30\n");
      QCOMPARE(f.StationText(),
               QStringLiteral("no station: add [latitude]= and [longitude]=, or [locator]=, to "
                              "params.cfg"));
      QCOMPARE(f.Cell(2, 1), QStringLiteral("-"));
      f.Select(QStringLiteral("East30"));
      f.SkyButton("PointButton")->click();
      QCOMPARE(f.TakeWritten(), QString());
      QCOMPARE(f.Status(), QStringLiteral("no station"));
      f.Select(QStringLiteral("Sun"));
      f.SkyButton("TrackButton")->click();
      QVERIFY(!f.sky->Tracking());
      QVERIFY(!f.SkyButton("TrackButton")->isChecked());
      QCOMPARE(f.TakeWritten(), QString());
    }
  }

  // A wrong key costs its own line only, says so once in the log, and never
  // opens a message box.
  void badKeysAreLoggedNotShown() {
    SkyFixture f(
        "[latitude]=95\n[longitude]=10\n[geo]=200 Far\n[geo]=19.2 Astra\n[park]=north up\n");
    QVERIFY(f.shown.empty());
    // Latitude 95 is out of range and gives no station; the geo entry 200 and the park text are
    // refused too. Each is logged once.
    QVERIFY(f.StationText().startsWith(QStringLiteral("no station: [latitude]=95")));
    const QStringList log = f.LogLines();
    QCOMPARE(log.filter(QStringLiteral("sky: [latitude]=95")).size(), 1);
    QVERIFY(log.filter(QStringLiteral("sky: [latitude]=95"))
                .front()
                .endsWith(QStringLiteral(", no station")));
    QCOMPARE(log.filter(QStringLiteral("sky: [geo]=200 Far")).size(), 1);
    QCOMPARE(log.filter(QStringLiteral("sky: [park]=north up")).size(), 1);
    // Far is dropped, so only Sun, Moon and Astra remain; Park is disabled because its key was
    // refused.
    QCOMPARE(f.List()->rowCount(), 3);  // Sun, Moon, Astra
    QVERIFY(!f.SkyButton("ParkButton")->isEnabled());
  }

  void trackFollowsTheSun() {
    SkyFixture f(kBerlin);
    f.Select(QStringLiteral("Sun"));
    f.SkyButton("TrackButton")->click();
    QVERIFY(f.sky->Tracking());
    QVERIFY(f.SkyButton("TrackButton")->isChecked());
    const QString first = f.TakeWritten();  // the whole of what was written so far
    // The first pair is written as soon as Track is pressed: an azimuth line, then a non-negative
    // elevation line.
    QVERIFY2(QRegularExpression(QStringLiteral("^azi *-?\\d+\\.\\d\\d\\rele *\\d+\\.\\d\\d\\r$"))
                 .match(first)
                 .hasMatch(),
             qPrintable(first));
    QVERIFY(f.LogHas(QStringLiteral("sky: tracking the Sun")));
    // The Sun moves about 0.25° a minute: not yet after two seconds...
    f.SetTime(Midsummer(2s));
    // The short wait lets the paced first pair finish, so an empty result below means no new pair
    // was made, not that one is still waiting for the line.
    QTest::qWait(30);  // past the pacing of the first pair
    f.sky->Refresh();
    QCOMPARE(f.TakeWritten(), QString());
    // ...but after a minute.
    f.SetTime(Midsummer(60s));
    f.sky->Refresh();
    // The new pair waits for the pacing, so the check is retried until it shows up.
    QTRY_VERIFY(f.serial.Written().size() > static_cast<std::size_t>(first.size()));
    QVERIFY(f.TakeWritten().startsWith(QStringLiteral("azi")));
    QVERIFY(f.sky->Tracking());
  }

  // Each row names one way tracking ends and the reason that must appear once in the log after
  // "sky: tracking the Sun stopped: ".
  void trackStops_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("why");
    QTest::newRow("Set azimuth") << "Set azimuth"
                                 << "Set azimuth pressed";
    QTest::newRow("Set elevation") << "Set elevation"
                                   << "Set elevation pressed";
    QTest::newRow("Point") << "Point"
                           << "Point pressed";
    QTest::newRow("Az +") << "Az +"
                          << "Az + pressed";
    QTest::newRow("El -") << "El -"
                          << "El - pressed";
    QTest::newRow("Park") << "Park"
                          << "Park pressed";
    QTest::newRow("Track again") << "Track"
                                 << "Track released";
    QTest::newRow("sunset") << "sunset"
                            << "Sun set below the horizon";
    QTest::newRow("window closed") << "close"
                                   << "the Sky window was closed";
    QTest::newRow("another station") << "reload"
                                     << "params.cfg gives another station";
    QTest::newRow("tracking program") << "rotctld"
                                      << "a tracking program sent a position";
  }
  void trackStops() {
    QFETCH(QString, how);
    QFETCH(QString, why);
    SkyFixture f(kBerlin + "[rotctld]=0\n");
    f.sky->show();
    f.Select(QStringLiteral("Sun"));
    f.SkyButton("TrackButton")->click();
    QVERIFY(f.sky->Tracking());
    if (how == "Set azimuth") {
      f.Button("Button2")->click();
    } else if (how == "Set elevation") {
      f.Button("Button4")->click();
    } else if (how == "Point") {
      f.SkyButton("PointButton")->click();
    } else if (how == "Az +") {
      f.SkyButton("AzPlusButton")->click();
    } else if (how == "El -") {
      f.SkyButton("ElMinusButton")->click();
    } else if (how == "Park") {
      f.SkyButton("ParkButton")->click();
    } else if (how == "Track") {
      f.SkyButton("TrackButton")->click();
    } else if (how == "sunset") {
      // Eleven hours after 10:00 UTC is 21:00, when the Sun has set in Berlin.
      f.SetTime(Midsummer(11h));
      f.sky->Refresh();
    } else if (how == "close") {
      f.sky->close();
    } else if (how == "reload") {
      // The new file gives Munich's coordinates, a different station, so tracking the Sun must
      // end.
      f.WriteConfig("[latitude]=48.1\n[longitude]=11.6\n");
      f.Button("Button5")->click();
    } else if (how == "rotctld") {
      // [rotctld]=0 in this fixture lets a tracking program's position take over from the Sky
      // window's tracking.
      QCOMPARE(f.AskRotctld("P 10 20\n"), QByteArray("RPRT 0\n"));
    }
    QVERIFY(!f.sky->Tracking());
    QVERIFY(!f.SkyButton("TrackButton")->isChecked());
    QCOMPARE(f.LogLines().filter(QStringLiteral("sky: tracking the Sun stopped: ") + why).size(),
             1);
  }

  void trackIsNotOfferedForWhatDoesNotMove() {
    SkyFixture f(kEquatorStation);
    f.Select(QStringLiteral("East30"));
    // Track is disabled for a geostationary target and enabled for the Moon, which moves.
    QVERIFY(!f.SkyButton("TrackButton")->isEnabled());
    f.Select(QStringLiteral("Moon"));
    QVERIFY(f.SkyButton("TrackButton")->isEnabled());
  }

  // [aziref]=180 and [eleref]=0. The step index selects the step size (0.1, 0.5, 1 or 5, as the
  // row names show), the field gets the new value, and Set is pressed. For example, 10 + 0.1 =
  // 10.1 goes out as 10.1-180 = -169.90, and text that is no number counts as 0, so El - 1 gives
  // -1.
  void stepsAddToTheFieldAndPressSet_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("stepIndex");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("written");
    // [aziref]=180, [eleref]=0
    QTest::newRow("Az + 0.1") << "AzPlusButton" << 0 << "Edit1"
                              << "10"
                              << "10.1"
                              << "azi-169.90\r";
    QTest::newRow("Az - 5") << "AzMinusButton" << 3 << "Edit1"
                            << "2"
                            << "-3"
                            << "azi-183.00\r";
    QTest::newRow("El + 0.5") << "ElPlusButton" << 1 << "Edit2"
                              << "30"
                              << "30.5"
                              << "ele 30.50\r";
    QTest::newRow("El - 1 from a text") << "ElMinusButton" << 2 << "Edit2"
                                        << "abc"
                                        << "-1"
                                        << "ele -1.00\r";
    // 0.2 + 0.1 shows as 0.3, not as a long binary fraction.
    QTest::newRow("Az + 0.1 twice in decimals") << "AzPlusButton" << 0 << "Edit1"
                                                << "0.2"
                                                << "0.3"
                                                << "azi-179.70\r";
  }
  void stepsAddToTheFieldAndPressSet() {
    QFETCH(QString, button);
    QFETCH(int, stepIndex);
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, written);
    SkyFixture f(kEquatorStation);
    f.sky->findChild<QComboBox*>(QStringLiteral("StepChoice"))->setCurrentIndex(stepIndex);
    f.Edit(field.toLatin1().constData())->setText(before);
    f.SkyButton(button.toLatin1().constData())->click();
    QCOMPARE(f.Edit(field.toLatin1().constData())->text(), after);
    QCOMPARE(f.TakeWritten(), written);
  }

  void ctrlArrowsStep() {
    SkyFixture f(kEquatorStation);
    f.sky->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.sky));
    f.sky->activateWindow();
    f.List()->setFocus();
    f.Edit("Edit1")->setText(QStringLiteral("0"));
    f.Edit("Edit2")->setText(QStringLiteral("0"));
    QTest::keyClick(f.List(), Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(f.List(), Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(f.List(), Qt::Key_Left, Qt::ControlModifier);
    QTest::keyClick(f.List(), Qt::Key_Down, Qt::ControlModifier);
    // Starting at 0 with the first step of 0.1: Ctrl+Right writes 0.1-180 = -179.90, Ctrl+Up
    // writes 0.10, then Left and Down bring both axes back to -180.00 and 0.00.
    QCOMPARE(f.TakeWritten(), QStringLiteral("azi-179.90\rele  0.10\razi-180.00\rele  0.00\r"));
  }

  // An angle the arithmetic refuses: no message box, the status and the log
  // say why.
  void aStepTheArithmeticRefusesIsSaidNotShown() {
    SkyFixture f(kEquatorStation);
    // An azimuth reference of 1e39 is beyond single precision; both a step and Point must report
    // this in the status, not in a box.
    f.Edit("Edit3")->setText(QStringLiteral("1e39"));
    f.SkyButton("AzPlusButton")->click();
    QVERIFY(f.shown.empty());
    QCOMPARE(f.TakeWritten(), QString());
    QVERIFY(f.Status().endsWith(QStringLiteral("not sent: Floating point overflow")));
    f.Select(QStringLiteral("East30"));
    f.SkyButton("PointButton")->click();
    QVERIFY(f.shown.empty());
    QVERIFY(f.Status().endsWith(QStringLiteral("not sent: Floating point overflow")));
  }

  void park() {
    {
      // [park]=180 45 with [aziref]=180 gives 180-180 = 0 on the azimuth and 45-0 = 45 on the
      // elevation.
      SkyFixture f(kBerlin + "[aziref]=180\n[rotctld]=0\n");
      QVERIFY(f.SkyButton("ParkButton")->isEnabled());
      f.SkyButton("ParkButton")->click();
      QCOMPARE(f.TakeWritten(), QStringLiteral("azi  0.00\rele 45.00\r"));
      QCOMPARE(f.Status(), QStringLiteral("Parked"));
      // A tracking program's K takes the same road.
      QTest::qWait(30);
      QCOMPARE(f.AskRotctld("K\n"), QByteArray("RPRT 0\n"));
      QCOMPARE(f.TakeWritten(), QStringLiteral("azi  0.00\rele 45.00\r"));
    }
    {
      SkyFixture f("[rotctld]=0\n");
      QVERIFY(!f.SkyButton("ParkButton")->isEnabled());
      // Without a [park] key, K is refused with RPRT -11 and nothing is written.
      QCOMPARE(f.AskRotctld("K\n"), QByteArray("RPRT -11\n"));
      QCOMPARE(f.TakeWritten(), QString());
    }
  }

  void reloadChangesTheSkyAtOnce() {
    SkyFixture f(kEquatorStation);
    f.Select(QStringLiteral("West45"));
    // The reload adds Ten and a park position. The list becomes Sun, Moon, West45 and Ten, and the
    // selection follows West45 by name to its new row.
    f.WriteConfig("[latitude]=0\n[longitude]=0\n[geo]=-45 West45\n[geo]=10 Ten\n[park]=0 90\n");
    f.Button("Button5")->click();
    QCOMPARE(f.List()->rowCount(), 4);
    QCOMPARE(f.Cell(3, 0), QStringLiteral("Ten"));
    QCOMPARE(f.List()->selectedItems().front()->text(), QStringLiteral("West45"));
    QVERIFY(f.SkyButton("ParkButton")->isEnabled());
  }

  // The mount points at East30 (90°, 55.0257°) through the rotor angles
  // sent; the references follow, and "Set" with them gives those angles back.
  void setReferences_data() {
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<QString>("referenceBefore");
    QTest::addColumn<QString>("azimuthReference");
    QTest::addColumn<QString>("pointedAgain");
    QTest::newRow("plain") << false << "0"
                           << "-10"
                           << "azi100.00\rele 50.00\r";
    QTest::newRow("reversed") << true << "0"
                              << "-10"
                              << "azi-100.00\rele 50.00\r";
    // The reference keeps to its turn; the rotor angle for the target is then
    // a turn from the one that peaked, and points the same way.
    QTest::newRow("near a turn") << false << "355"
                                 << "350"
                                 << "azi-260.00\rele 50.00\r";
  }
  void setReferences() {
    QFETCH(bool, reverse);
    QFETCH(QString, referenceBefore);
    QFETCH(QString, azimuthReference);
    QFETCH(QString, pointedAgain);
    SkyFixture f(kEquatorStation);
    // Peaked by hand: rotor angles of 100 (or -100 reversed) and 50.
    f.form->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(reverse);
    f.Edit("Edit3")->setText(QStringLiteral("0"));
    f.Edit("Edit1")->setText(QStringLiteral("100"));
    f.Button("Button2")->click();
    f.Edit("Edit4")->setText(QStringLiteral("0"));
    f.Edit("Edit2")->setText(QStringLiteral("50"));
    f.Button("Button4")->click();
    // Discards the two Set pairs, so the next TakeWritten shows only what Set references writes,
    // which is nothing.
    f.TakeWritten();
    f.Edit("Edit3")->setText(referenceBefore);

    f.Select(QStringLiteral("East30"));
    f.SkyButton("SetReferencesButton")->click();
    QCOMPARE(f.TakeWritten(), QString());  // nothing sent
    QCOMPARE(f.Edit("Edit3")->text(), azimuthReference);
    // The elevation's in the fields' number form: 55.0257050300495 - 50, to
    // single precision.
    const float elevationReference = static_cast<float>(55.025705030049494 - 50);
    // The elevation reference is compared in the fields' own number format, so its float rounding
    // matches.
    QCOMPARE(f.Edit("Edit4")->text(),
             QString::fromStdString(FormatGeneral(static_cast<double>(elevationReference))));
    QCOMPARE(f.Edit("Edit3")->cursorPosition(), 0);
    const QStringList log = f.LogLines().filter(QStringLiteral("sky: references from East30: "));
    QCOMPARE(log.size(), 1);
    // The log line gives each reference before and after the change; the elevation's earlier value
    // was 0.
    QCOMPARE(log.front(), QStringLiteral("sky: references from East30: azimuth ") +
                              referenceBefore + QStringLiteral(" -> ") + azimuthReference +
                              QStringLiteral(", elevation 0 -> ") + f.Edit("Edit4")->text());
    QVERIFY(f.Status().startsWith(QStringLiteral("References from East30")));
    // Pointing there again with these references gives the same rotor angles.
    QTest::qWait(30);  // past the pacing of the two Set clicks
    f.SkyButton("PointButton")->click();
    QCOMPARE(f.TakeWritten(), pointedAgain);
  }

  void setReferencesNeedsWhatItWorksFrom() {
    // Set references first needs a rotor angle sent on both axes, then a visible target. A refusal
    // leaves the references at 180 and 0 and writes no log line.
    SkyFixture f(kEquatorStation);
    f.Select(QStringLiteral("East30"));
    f.SkyButton("SetReferencesButton")->click();
    QVERIFY(f.Status().contains(QStringLiteral("no rotor angle sent on either axis")));
    f.Button("Button2")->click();
    f.SkyButton("SetReferencesButton")->click();
    QVERIFY(f.Status().contains(QStringLiteral("no rotor angle sent on the elevation")));
    f.Button("Button4")->click();
    f.Select(QStringLiteral("Beyond"));
    f.SkyButton("SetReferencesButton")->click();
    QCOMPARE(f.Status(), QStringLiteral("Beyond: below the horizon"));
    QCOMPARE(f.Edit("Edit3")->text(), QStringLiteral("180"));
    QCOMPARE(f.Edit("Edit4")->text(), QStringLiteral("0"));
    QVERIFY(f.LogLines().filter(QStringLiteral("sky: references")).isEmpty());
  }

  // "Save references" writes what the fields hold; "Reload cfg" reads the
  // same back, and every other line of the file stays.
  void saveReferences() {
    // The uppercase [AZIREF] line and the CRLF comment must survive untouched; only the lowercase
    // keys' values are replaced.
    SkyFixture f(kEquatorStation + "# a comment\r\n[AZIREF]=7\n");
    f.Edit("Edit3")->setText(QStringLiteral("179.7"));
    f.Edit("Edit4")->setText(QStringLiteral("-0.25"));
    f.SkyButton("SaveReferencesButton")->click();
    QCOMPARE(f.Status(), QStringLiteral("Saved in params.cfg: [aziref]=179.7 [eleref]=-0.25"));
    QCOMPARE(f.LogLines()
                 .filter(QStringLiteral("params.cfg saved: [aziref]=179.7 [eleref]=-0.25"))
                 .size(),
             1);
    QFile file(f.Path(QStringLiteral("params.cfg")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray expected = kEquatorStation + "# a comment\r\n[AZIREF]=7\n";
    expected.replace("[aziref]=180\n", "[aziref]=179.7\n");
    expected.replace("[eleref]=0\n", "[eleref]=-0.25\n");
    QCOMPARE(file.readAll(), expected);
    f.Edit("Edit3")->setText(QStringLiteral("0"));
    f.Button("Button5")->click();
    // The reference is read back into a float, so the field shows 179.7 as stored in single
    // precision.
    QCOMPARE(f.Edit("Edit3")->text(), QString::fromStdString(FormatGeneral(179.7f)));
    QCOMPARE(f.Edit("Edit4")->text(), QStringLiteral("-0.25"));
    QVERIFY(f.shown.empty());
  }

  // What cannot be saved leaves everything as it was and says why, without a
  // message box.
  void saveReferencesRefused_data() {
    // An empty reason accepts any text after "params.cfg not saved: ".
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder named params.cfg") << "folder"
                                               << "";
    QTest::newRow("a reference out of range") << "1e39"
                                              << "Floating point overflow";
    QTest::newRow("a reference that is no number") << "+INF"
                                                   << "";
  }
  void saveReferencesRefused() {
    QFETCH(QString, how);
    QFETCH(QString, reason);
    SkyFixture f(kEquatorStation);
    QDir dir(f.Path(QString()));
    if (how == "folder") {
      // A folder in the file's place makes the write fail, and there is no file left to compare
      // afterwards.
      QVERIFY(dir.remove(QStringLiteral("params.cfg")));
      QVERIFY(dir.mkdir(QStringLiteral("params.cfg")));
    } else {
      f.Edit("Edit3")->setText(how);
    }
    // The folder listing before and after must match, so a failed save leaves no extra file
    // behind.
    const QStringList before =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    f.SkyButton("SaveReferencesButton")->click();
    QVERIFY2(f.Status().startsWith(QStringLiteral("params.cfg not saved: ") + reason),
             qPrintable(f.Status()));
    QCOMPARE(f.LogLines().filter(QStringLiteral("params.cfg not saved: ")).size(), 1);
    QVERIFY(f.shown.empty());
    QCOMPARE(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    if (how != "folder") {
      QFile file(f.Path(QStringLiteral("params.cfg")));
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), kEquatorStation);
    }
  }

  void tabFollowsTheLayout() {
    SkyFixture f(kBerlin);
    f.sky->show();
    QVERIFY(QTest::qWaitForWindowActive(f.sky));
    f.List()->setFocus();
    QStringList order;
    // Eleven Tab presses from the list must visit the buttons in layout order, ending at
    // "SaveReferencesButton".
    for (int i = 0; i < 11; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      order << QApplication::focusWidget()->objectName();
    }
    // The Sun is selected and moves, so Track takes the focus too.
    QCOMPARE(order, QStringList({"PointButton", "TrackButton", "PeakButton", "ParkButton",
                                 "AzMinusButton", "AzPlusButton", "ElMinusButton", "ElPlusButton",
                                 "StepChoice", "SetReferencesButton", "SaveReferencesButton"}));
  }

  void everyControlCanBeRead() {
    SkyFixture f(kEquatorStation);
    for (QWidget* widget : f.sky->findChildren<QWidget*>()) {
      // Only visible direct children of the Sky window are checked; each must have an accessible
      // name.
      if (!widget->isVisibleTo(f.sky) || widget->parentWidget() != f.sky) continue;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      QVERIFY(accessible != nullptr);
      const QString name = accessible->text(QAccessible::Name);
      QVERIFY2(!name.isEmpty(), widget->metaObject()->className());
    }
    for (int row = 0; row < f.List()->rowCount(); ++row) {
      for (int column = 0; column < f.List()->columnCount(); ++column) {
        const QTableWidgetItem* cell = f.List()->item(row, column);
        // A cell may be blank if it has an accessible text instead.
        QVERIFY(!cell->text().isEmpty() ||
                !cell->data(Qt::AccessibleTextRole).toString().isEmpty());
      }
    }
  }

  // Opened and closed many times, it stays one window.
  void openedAndClosedManyTimes() {
    SkyFixture f(kEquatorStation);
    for (int i = 0; i < 50; ++i) {
      f.Button("Button6")->click();
      f.sky->close();
    }
    // Fifty open-and-close rounds leave exactly one Sky window, and its timer is stopped while the
    // window is closed.
    QCOMPARE(f.form->findChildren<TSkyForm*>().size(), 1);
    QVERIFY(!f.sky->findChild<QTimer*>(QStringLiteral("SkyTimer"))->isActive());
  }
};

CT_QTEST_MAIN(SkyWindowTest)
#include "sky_window_test.moc"
