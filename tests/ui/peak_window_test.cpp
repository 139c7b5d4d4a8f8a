// The Sky window's signal meter and "Peak" over the real main window, a
// recording serial library and a receiver on a local TCP port whose strength
// follows a beam about where the board's rotors were last sent: what goes on
// the wire, where the search ends, what it says, and how it stops.
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include "tests/ui/qtest_main.h"
#include "tests/ui/sky_fixture.h"

namespace {

// From a station on the equator at 0° E, a geostationary satellite at 30° E
// stands due east at 55.0257° of elevation.
constexpr double kTargetAz = 90.0;
constexpr double kTargetEl = 55.0257;
constexpr double kBeamDeg = 3.0;
// The board's true mechanical zeros; params.cfg says 180 and 0.
constexpr double kTrueAziRef = 180.8;
constexpr double kTrueEleRef = -0.5;

QByteArray Config(const QByteArray& receiverLine) {
  return "[latitude]=0\n[longitude]=0\n[azimuth]=90\n[aziref]=180\n[elevation]=55\n[eleref]=0\n"
         "[geo]=30 East30\n[geo]=120 Beyond\n[beam]=3\n" +
         receiverLine;
}

// A port of this computer that nothing listens on, as far as can be told.
quint16 FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  return probe.serverPort();
}

// A rigctld server for the strength only. Each "l STRENGTH" line is answered
// with what `answer` says then; an empty answer is none at all.
class FakeReceiver {
 public:
  FakeReceiver() {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { Accept(); });
    server_.listen(QHostAddress::LocalHost);
  }
  quint16 Port() const { return server_.serverPort(); }
  QByteArray Line() const { return "[receiver]=" + QByteArray::number(Port()) + "\n"; }

  std::function<QByteArray()> answer = [] { return QByteArray("-53.000000\n"); };
  // After this many answers the connection is closed instead; -1: never.
  int closeAfter = -1;
  int requests = 0;

 private:
  void Accept() {
    while (QTcpSocket* client = server_.nextPendingConnection()) {
      QObject::connect(client, &QTcpSocket::readyRead, client, [this, client] {
        while (client->canReadLine()) {
          if (client->readLine() != "l STRENGTH\n") continue;
          if (closeAfter >= 0 && requests >= closeAfter) {
            client->close();
            return;
          }
          ++requests;
          client->write(answer());
        }
      });
    }
  }

  QTcpServer server_;
};

// The rotor angles of the last complete pair on the wire, as the board reads them.
struct Rotors {
  double azimuth = NAN;
  double elevation = NAN;
};
Rotors LastRotors(const std::string& written) {
  static const QRegularExpression line(QStringLiteral("(azi|ele) *(-?[0-9.]+)\r"));
  Rotors rotors;
  auto it = line.globalMatch(QString::fromLatin1(written));
  while (it.hasNext()) {
    const auto match = it.next();
    (match.captured(1) == QLatin1String("azi") ? rotors.azimuth : rotors.elevation) =
        match.captured(2).toDouble();
  }
  return rotors;
}

// A Gaussian beam about the target as the board's rotors really point, in
// whole dB with half a dB of noise.
class Beam {
 public:
  explicit Beam(const GuiFixture& f) : f_(f) {}
  QByteArray operator()() {
    const Rotors rotors = LastRotors(f_.serial.Written());
    const double el = rotors.elevation + kTrueEleRef;
    const double x =
        (rotors.azimuth + kTrueAziRef - kTargetAz) * std::cos(kTargetEl * std::numbers::pi / 180);
    const double y = el - kTargetEl;
    const double db = -40 - 12 * (x * x + y * y) / (kBeamDeg * kBeamDeg) + noise_(random_);
    return QByteArray::number(std::round(db)) + "\n";
  }

 private:
  const GuiFixture& f_;
  std::mt19937 random_{7};
  std::normal_distribution<double> noise_{0, 0.5};
};

class PeakFixture : public SkyFixture {
 public:
  explicit PeakFixture(const QByteArray& config) : SkyFixture(config) {
    sky->SetPeakTiming(60, 5);
    Select(QStringLiteral("East30"));
  }
  QString Meter() const { return sky->findChild<QLabel*>(QStringLiteral("SignalLabel"))->text(); }
  // Points at the target and forgets what that put on the wire.
  void PointAtTarget() {
    SkyButton("PointButton")->click();
    QTRY_VERIFY(serial.Written().find("ele") != std::string::npos);
    TakeWritten();
  }
  // Until the search has ended and its last move, which may wait its turn
  // on the board's line for a moment, has gone out.
  bool WaitForEnd(int ms = 60000) const {
    if (!QTest::qWaitFor([this] { return !sky->Peaking(); }, ms)) return false;
    QTest::qWait(300);
    return true;
  }
  bool LogContains(const QString& text) const {
    for (const QString& line : LogLines()) {
      if (line.contains(text)) return true;
    }
    return false;
  }
};

const QString kStartPair = QStringLiteral("azi-90.00\rele 55.03\r");

}  // namespace

class PeakWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void meterShowsWhatTheReceiverSays_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown");
    QTest::newRow("whole dB") << QByteArray("-53\n") << "-53 dB";
    QTest::newRow("rigctld's decimals") << QByteArray("-53.000000\n") << "-53 dB";
    QTest::newRow("dBFS, one decimal") << QByteArray("-71.4\n") << "-71.4 dB";
    QTest::newRow("over S9") << QByteArray("12\n") << "12 dB";
    QTest::newRow("rounding to zero") << QByteArray("-0.04\n") << "0 dB";
    QTest::newRow("an error report") << QByteArray("RPRT -11\n") << "";
  }
  void meterShowsWhatTheReceiverSays() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    FakeReceiver receiver;
    receiver.answer = [answer] { return answer; };
    PeakFixture f(Config(receiver.Line()));
    f.sky->show();
    if (shown.isEmpty()) {
      QTRY_VERIFY(f.Meter().startsWith(QStringLiteral("receiver: ")));
    } else {
      QTRY_COMPARE(f.Meter(), shown);
    }
    // Read again and again while the window is open.
    QTRY_VERIFY(receiver.requests >= 3);
    f.sky->close();
    const int requests = receiver.requests;
    QTest::qWait(1200);
    QVERIFY(receiver.requests <= requests + 1);
  }

  void meterWithoutAReceiver() {
    {
      PeakFixture f(Config(""));
      f.sky->show();
      QCOMPARE(f.Meter(), QStringLiteral("no receiver"));
    }
    {
      // Nothing listens there.
      const quint16 port = FreePort();
      PeakFixture f(Config("[receiver]=" + QByteArray::number(port) + "\n"));
      f.sky->show();
      QTRY_COMPARE(f.Meter(), QStringLiteral("receiver: connection refused"));
    }
    {
      PeakFixture f(Config("[receiver]=localhost:99999\n[dwell]=99\n"));
      QVERIFY(f.LogHas(QStringLiteral(
          "receiver: [receiver]=localhost:99999: not a host and port, no receiver")));
      QVERIFY(f.LogHas(QStringLiteral(
          "receiver: [dwell]=99: not between 0.2 and 30 seconds, the default used")));
      QCOMPARE(f.Meter(), QStringLiteral("no receiver"));
    }
  }

  // The sample params.cfg with every key turned on, as `make run` does: its
  // explaining lines set nothing and every key reads without a complaint.
  void sampleReadsClean() {
    QFile sample(QStringLiteral(CT_SAMPLE_CONFIG));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QByteArray text = sample.readAll();
    text.replace("\n#[", "\n[");
    // Not the rotator server: its port may be taken by a test beside this one.
    text.replace("\n[rotctld]=", "\n#[rotctld]=");
    SkyFixture f(text);
    for (const QString& line : f.LogLines()) {
      QVERIFY2(
          !line.startsWith(QLatin1String("sky:")) && !line.startsWith(QLatin1String("receiver:")),
          qPrintable(line));
    }
    QCOMPARE(f.List()->rowCount(), 5);
  }

  // A reload names another receiver: the meter asks it from then on.
  void reloadTakesEffectAtOnce() {
    FakeReceiver first, second;
    second.answer = [] { return QByteArray("-20\n"); };
    PeakFixture f(Config(first.Line()));
    f.sky->show();
    QTRY_COMPARE(f.Meter(), QStringLiteral("-53 dB"));
    f.WriteConfig(Config(second.Line()));
    f.Button("Button5")->click();
    QTRY_COMPARE(f.Meter(), QStringLiteral("-20 dB"));
    f.WriteConfig(Config(""));
    f.Button("Button5")->click();
    QCOMPARE(f.Meter(), QStringLiteral("no receiver"));
  }

  // The references in params.cfg are about a degree off: Peak finds the beam,
  // and "Set references" turns where it ends into the true references.
  void peakFindsTheBeamCentre() {
    FakeReceiver receiver;
    PeakFixture f(Config(receiver.Line()));
    Beam beam(f);
    receiver.answer = [&beam] { return beam(); };
    f.sky->show();
    f.PointAtTarget();
    f.SkyButton("PeakButton")->click();
    QVERIFY(f.sky->Peaking());
    QVERIFY(f.SkyButton("PeakButton")->isChecked());
    QVERIFY(f.LogHas(QStringLiteral("sky: peak on East30 started: beamwidth 3.00°, dwell 2 s")));
    QVERIFY(f.WaitForEnd());
    QVERIFY(!f.SkyButton("PeakButton")->isChecked());

    // Every move a complete pair, azimuth first.
    const QString written = f.TakeWritten();
    static const QRegularExpression pairs(
        QStringLiteral("^(azi-?[0-9]+\\.[0-9]{2}\rele *-?[0-9]+\\.[0-9]{2}\r)+$"));
    QVERIFY2(pairs.match(written).hasMatch(), qPrintable(written));
    const int moves = static_cast<int>(written.count(QStringLiteral("azi")));
    QVERIFY2(moves <= 31, qPrintable(QString::number(moves)));  // 30 and the centre

    // The true centre: -0.8° of azimuth (-0.46° on the sky) and +0.5°.
    const QString status = f.Status();
    static const QRegularExpression result(QStringLiteral(
        "^Peak on East30: azimuth ([-+][0-9.]+)° on the sky, elevation ([-+][0-9.]+)° from the "
        "target, -[34][0-9](\\.[0-9])? dB, [0-9.]+ dB over the start$"));
    const auto match = result.match(status);
    QVERIFY2(match.hasMatch(), qPrintable(status));
    const double cosEl = std::cos(kTargetEl * std::numbers::pi / 180);
    QVERIFY(std::abs(match.captured(1).toDouble() - (180 - kTrueAziRef) * cosEl) < 0.1 * kBeamDeg);
    QVERIFY(std::abs(match.captured(2).toDouble() - (0 - kTrueEleRef)) < 0.1 * kBeamDeg);
    QVERIFY(f.LogContains(QStringLiteral("sky: peak on East30: azimuth ") + match.captured(1)));

    f.SkyButton("SetReferencesButton")->click();
    const double azimuthReference = f.Edit("Edit3")->text().toDouble();
    const double elevationReference = f.Edit("Edit4")->text().toDouble();
    QVERIFY2(std::abs(azimuthReference - kTrueAziRef) < 0.1 * kBeamDeg / cosEl,
             qPrintable(f.Edit("Edit3")->text()));
    QVERIFY2(std::abs(elevationReference - kTrueEleRef) < 0.1 * kBeamDeg,
             qPrintable(f.Edit("Edit4")->text()));
  }

  // A strength that does not follow the pointing is no peak: back at the start.
  void noPeakPointsBack_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("steady with noise") << 0;
    QTest::newRow("climbing with time") << 1;
  }
  void noPeakPointsBack() {
    QFETCH(int, kind);
    FakeReceiver receiver;
    PeakFixture f(Config(receiver.Line()));
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 0.5);
    int n = 0;
    receiver.answer = [&] {
      const double db = -60 + (kind == 1 ? 0.3 * n++ : 0) + noise(random);
      return QByteArray::number(std::round(db)) + "\n";
    };
    f.sky->show();
    f.PointAtTarget();
    f.SkyButton("PeakButton")->click();
    QVERIFY(f.WaitForEnd());
    QVERIFY2(f.Status().startsWith(QStringLiteral("Peak on East30: no peak found: ")),
             qPrintable(f.Status()));
    QVERIFY(f.Status().endsWith(QStringLiteral("; back at the start")));
    QVERIFY(f.LogContains(QStringLiteral("sky: peak on East30: no peak found: ")));
    QVERIFY(f.TakeWritten().endsWith(kStartPair));
  }

  // Where Peak cannot start, it says why and sends nothing.
  void refusals_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("azimuth");
    QTest::addColumn<QString>("status");
    QTest::newRow("no receiver") << Config("") << "East30"
                                 << "90"
                                 << "Peak: no receiver: add [receiver]=HOST:PORT to params.cfg";
    QTest::newRow("below the horizon") << Config("[receiver]=4532\n") << "Beyond"
                                       << "90"
                                       << "Beyond: below the horizon";
    QTest::newRow("too far off") << Config("[receiver]=4532\n") << "East30"
                                 << "96"
                                 << "Peak: the mount points 3.44° from East30, more than the "
                                    "beamwidth of 3.00°: Point first";
    QTest::newRow("no number") << Config("[receiver]=4532\n") << "East30"
                               << "+INF"
                               << "Peak: the mount's position is not a number: Point first";
  }
  void refusals() {
    QFETCH(QByteArray, config);
    QFETCH(QString, target);
    QFETCH(QString, azimuth);
    QFETCH(QString, status);
    PeakFixture f(config);
    f.Select(target);
    f.Edit("Edit1")->setText(azimuth);
    f.TakeWritten();
    f.SkyButton("PeakButton")->click();
    QCOMPARE(f.Status(), status);
    QVERIFY(!f.sky->Peaking());
    QVERIFY(!f.SkyButton("PeakButton")->isChecked());
    QCOMPARE(f.TakeWritten(), QString());
  }

  // Stopped by the receiver or by Peak again, the mount goes back to where
  // it started; by any other command, it stays where that command puts it.
  void stops_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("back");
    QTest::newRow("Peak again") << "Peak"
                                << "sky: peak on East30 stopped: Peak released; back at the start"
                                << true;
    QTest::newRow("connection closed")
        << "close"
        << "sky: peak on East30 stopped: receiver: the connection was closed; back at the start"
        << true;
    QTest::newRow("a reply of 1 MB")
        << "flood"
        << "sky: peak on East30 stopped: receiver: the receiver's answer is too long; back at "
           "the start"
        << true;
    QTest::newRow("Point") << "PointButton"
                           << "sky: peak on East30 stopped: Point pressed" << false;
    QTest::newRow("Az +") << "AzPlusButton"
                          << "sky: peak on East30 stopped: Az + pressed" << false;
    QTest::newRow("Set azimuth") << "Button2"
                                 << "sky: peak on East30 stopped: Set azimuth pressed" << false;
    QTest::newRow("window closed")
        << "close window"
        << "sky: peak on East30 stopped: the Sky window was closed" << false;
    QTest::newRow("reload") << "Button5"
                            << "sky: peak on East30 stopped: params.cfg was reloaded" << false;
  }
  void stops() {
    QFETCH(QString, how);
    QFETCH(QString, logLine);
    QFETCH(bool, back);
    FakeReceiver receiver;
    PeakFixture f(Config(receiver.Line()));
    Beam beam(f);
    receiver.answer = [&beam] { return beam(); };
    f.sky->show();
    f.PointAtTarget();
    const std::size_t before = f.serial.Written().size();
    f.SkyButton("PeakButton")->click();
    // Into the scan: the start's readings done, a few positions measured.
    QTRY_VERIFY(f.serial.Written().size() > before + 4 * 20);
    if (how == QLatin1String("close")) {
      receiver.closeAfter = receiver.requests;
    } else if (how == QLatin1String("flood")) {
      receiver.answer = [] { return QByteArray(1 << 20, '7'); };
    } else if (how == QLatin1String("Peak")) {
      f.SkyButton("PeakButton")->click();
    } else if (how == QLatin1String("close window")) {
      f.sky->close();
    } else if (how.startsWith(QLatin1String("Button"))) {
      f.Button(how.toLatin1().constData())->click();
    } else {
      f.SkyButton(how.toLatin1().constData())->click();
    }
    QTRY_VERIFY(!f.sky->Peaking());
    QVERIFY2(f.LogHas(logLine), qPrintable(f.LogLines().join(QLatin1Char('\n'))));
    QVERIFY(!f.SkyButton("PeakButton")->isChecked());
    // What the stop itself sends (Point's position, the way back) may wait
    // its turn on the board's line for a moment.
    QTest::qWait(300);
    // Where it stands may be the start too (Point): only going back is checked.
    const QString written = f.TakeWritten();
    if (back) QVERIFY(written.endsWith(kStartPair));
    // Nothing more goes out once it has stopped.
    QTest::qWait(300);
    QCOMPARE(f.TakeWritten(), QString());
  }

  // Hamlib's own dummy radio: its strength climbs about 1 dB a second, with
  // 0 to 3 dB on top, and falls back every 32 s, wherever the antenna points.
  // The meter shows it; Peak finds no peak and points back. At the pace of a
  // real receiver, from a start in the sawtooth's first and second half.
  void hamlibDummyRadio_data() {
    QTest::addColumn<int>("waitMs");
    QTest::newRow("at once") << 0;
    QTest::newRow("16 s later") << 16000;
  }
  void hamlibDummyRadio() {
    QFETCH(int, waitMs);
    const quint16 port = FreePort();
    QProcess rigctld;
    rigctld.start(QStringLiteral("rigctld"),
                  {QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-T"),
                   QStringLiteral("127.0.0.1"), QStringLiteral("-t"), QString::number(port)});
    if (!rigctld.waitForStarted(3000)) QSKIP("rigctld (libhamlib-utils) is not installed");
    QTcpSocket probe;
    QVERIFY(QTest::qWaitFor(
        [&] {
          probe.connectToHost(QHostAddress::LocalHost, port);
          return probe.waitForConnected(100);
        },
        5000));
    probe.close();

    PeakFixture f(Config("[receiver]=" + QByteArray::number(port) + "\n"));
    f.sky->SetPeakTiming(200, 250);
    f.sky->show();
    static const QRegularExpression strength(QStringLiteral("^-?[0-9]+ dB$"));
    QTRY_VERIFY(strength.match(f.Meter()).hasMatch());
    QTest::qWait(waitMs);
    f.PointAtTarget();
    f.SkyButton("PeakButton")->click();
    QVERIFY(f.WaitForEnd(90000));
    QVERIFY2(f.Status().startsWith(QStringLiteral("Peak on East30: no peak found: ")),
             qPrintable(f.Status()));
    QVERIFY(f.TakeWritten().endsWith(kStartPair));
    rigctld.terminate();
    rigctld.waitForFinished(3000);
  }

  // A server that takes the question and never answers: the reading fails
  // after 2 s, and the window answers clicks meanwhile.
  void silentReceiver() {
    FakeReceiver receiver;
    receiver.answer = [] { return QByteArray(); };
    PeakFixture f(Config(receiver.Line()));
    f.PointAtTarget();
    f.SkyButton("PeakButton")->click();
    QVERIFY(f.sky->Peaking());
    QTest::qWait(500);
    f.TakeWritten();
    f.Button("Button1")->click();
    QCOMPARE(f.TakeWritten(), QStringLiteral("-v\r"));
    QVERIFY(f.WaitForEnd(5000));
    QVERIFY(f.LogHas(QStringLiteral(
        "sky: peak on East30 stopped: receiver: no answer within 2 s; back at the start")));
    QVERIFY(f.TakeWritten().endsWith(kStartPair));
  }
};

CT_QTEST_MAIN(PeakWindowTest)
#include "peak_window_test.moc"
