// The receiver client against real TCP servers on loopback, served by the
// test's own event loop: every wait spins it.
#include "receiver/receiver_client.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Long enough for anything on loopback; a wait, not a measure.
constexpr int kWaitMs = 5000;

bool WaitFor(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, kWaitMs);
}

// A receiver's rigctld server: `answer` gets each request line with the
// connection it came on and does what this server does with it.
class FakeReceiver {
 public:
  using Answer = std::function<void(QTcpSocket&)>;

  explicit FakeReceiver(Answer answer, quint16 port = 0) : answer_(std::move(answer)) {
    listening_ = server_.listen(QHostAddress::LocalHost, port);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { Accept(); });
  }

  bool Listening() const { return listening_; }
  quint16 Port() const { return server_.serverPort(); }
  receiver::Endpoint Where() const { return {true, "127.0.0.1", Port(), ""}; }
  // Every connection accepted, in order; closed ones stay.
  const std::vector<QTcpSocket*>& Connections() const { return connections_; }
  bool Closed(std::size_t connection) const {
    return connections_.at(connection)->state() == QAbstractSocket::UnconnectedState;
  }
  // What came over all connections.
  const QByteArray& Received() const { return received_; }
  void SetAnswer(Answer answer) { answer_ = std::move(answer); }

 private:
  void Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      connections_.push_back(socket);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(*socket); });
    }
  }

  void Serve(QTcpSocket& socket) {
    QByteArray& line = lines_[&socket];
    const QByteArray bytes = socket.readAll();
    received_ += bytes;
    for (const char c : bytes) {
      line += c;
      if (c != '\n') continue;
      line.clear();
      answer_(socket);
      if (socket.state() != QAbstractSocket::ConnectedState) return;
    }
  }

  Answer answer_;
  QTcpServer server_;
  bool listening_ = false;
  std::vector<QTcpSocket*> connections_;
  std::map<const QTcpSocket*, QByteArray> lines_;
  QByteArray received_;
};

FakeReceiver::Answer Says(QByteArray bytes) {
  return [bytes](QTcpSocket& socket) { socket.write(bytes); };
}

void Silent(QTcpSocket&) {}

// A port nothing listens on: one the system just handed out and took back.
quint16 FreePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

struct Outcome {
  bool Reading = false;
  double Db = 0;
  QString Reason;
};

// What the client told, in order.
class Recorder {
 public:
  explicit Recorder(TReceiverClient& client) {
    QObject::connect(&client, &TReceiverClient::Reading, &client, [this](double db) {
      outcomes_.push_back({true, db, {}});
    });
    QObject::connect(&client, &TReceiverClient::Failed, &client, [this](const QString& reason) {
      outcomes_.push_back({false, 0, reason});
    });
  }

  // The next outcome after those already taken; nullopt when none comes.
  std::optional<Outcome> Next() {
    if (!WaitFor([this] { return outcomes_.size() > taken_; })) return std::nullopt;
    return outcomes_[taken_++];
  }
  // The next outcome as one text for QCOMPARE: "reading -7", "failed: why",
  // or "nothing" when none comes.
  QString NextText() {
    const std::optional<Outcome> outcome = Next();
    if (!outcome) return QStringLiteral("nothing");
    return outcome->Reading ? QStringLiteral("reading ") + QString::number(outcome->Db)
                            : QStringLiteral("failed: ") + outcome->Reason;
  }
  // Whether an outcome came that was not taken yet.
  bool More() const { return outcomes_.size() > taken_; }

 private:
  std::vector<Outcome> outcomes_;
  std::size_t taken_ = 0;
};

// A client set up for a fake server, its outcomes recorded.
struct Rig {
  explicit Rig(FakeReceiver::Answer answer,
               int answerTimeoutMs = TReceiverClient::DefaultAnswerTimeoutMs)
      : server(std::move(answer)), client(nullptr, answerTimeoutMs), recorder(client) {
    client.Configure(server.Where());
  }
  FakeReceiver server;
  TReceiverClient client;
  Recorder recorder;
};

}  // namespace

class ReceiverClientTest final : public QObject {
  Q_OBJECT

 private slots:
  void answers_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("reading");
    QTest::addColumn<double>("db");
    QTest::addColumn<QString>("reason");
    QTest::newRow("whole") << QByteArray("-32\n") << true << -32.0 << QString();
    QTest::newRow("decimal, CR LF") << QByteArray("  5.5\r\n") << true << 5.5 << QString();
    QTest::newRow("RPRT -11") << QByteArray("RPRT -11\n") << false << 0.0
                              << QStringLiteral("receiver: the receiver answered RPRT -11");
    QTest::newRow("garbage") << QByteArray("garbage\n") << false << 0.0
                             << QStringLiteral(
                                    "receiver: the receiver's answer is not a number: garbage");
    QTest::newRow("empty") << QByteArray("\n") << false << 0.0
                           << QStringLiteral("receiver: the receiver's answer is an empty line");
    QTest::newRow("too long") << QByteArray(65, '1').append('\n') << false << 0.0
                              << QStringLiteral("receiver: the receiver's answer is too long");
  }

  // One answer in one piece; a failure closes the connection and the next
  // request opens a new one.
  void answers() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, reading);
    QFETCH(double, db);
    QFETCH(QString, reason);
    Rig rig(Says(answer));
    QVERIFY(rig.server.Listening());
    auto& [server, client, recorder] = rig;
    client.RequestReading();
    const std::optional<Outcome> outcome = recorder.Next();
    QVERIFY(outcome);
    QCOMPARE(server.Received(), QByteArray("l STRENGTH\n"));
    QCOMPARE(outcome->Reading, reading);
    QCOMPARE(outcome->Reason, reason);
    if (reading) {
      QCOMPARE(outcome->Db, db);
      QVERIFY(client.Connected());
      return;
    }
    QVERIFY(!client.Connected());
    QVERIFY(WaitFor([&] { return server.Closed(0); }));
    server.SetAnswer(Says("-7\n"));
    client.RequestReading();
    QCOMPARE(recorder.NextText(), QStringLiteral("reading -7"));
    QCOMPARE(server.Connections().size(), std::size_t{2});
  }

  // The answer a byte at a time: held until its line end.
  void byteByByte() {
    Rig rig(Silent);
    QVERIFY(rig.server.Listening());
    auto& [server, client, recorder] = rig;
    client.RequestReading();
    QVERIFY(WaitFor([&] { return server.Received() == "l STRENGTH\n"; }));
    QTcpSocket& connection = *server.Connections().front();
    const QByteArray answer("-12.25\r\n");
    for (qsizetype i = 0; i + 1 < answer.size(); ++i) {
      connection.write(answer.mid(i, 1));
      QVERIFY(WaitFor([&] { return client.Held() == i + 1; }));
      QVERIFY(!recorder.More());
      QVERIFY(client.Pending());
    }
    connection.write("\n");
    QCOMPARE(recorder.NextText(), QStringLiteral("reading -12.25"));
    QVERIFY(!client.Pending());
    QCOMPARE(client.Held(), qint64{0});
  }

  // The second request, made from the slot of the first reading, goes over
  // the same connection.
  void twoReadingsOverOneConnection() {
    int answered = 0;
    Rig rig([&answered](QTcpSocket& socket) { socket.write(answered++ == 0 ? "-1\n" : "-2\n"); });
    QVERIFY(rig.server.Listening());
    auto& [server, client, recorder] = rig;
    bool again = true;
    QObject::connect(&client, &TReceiverClient::Reading, &client, [&] {
      if (std::exchange(again, false)) client.RequestReading();
    });
    client.RequestReading();
    const std::optional<Outcome> first = recorder.Next();
    const std::optional<Outcome> second = recorder.Next();
    QVERIFY(first && second);
    QVERIFY(first->Reading && second->Reading);
    QCOMPARE(first->Db, -1.0);
    QCOMPARE(second->Db, -2.0);
    QCOMPARE(server.Received(), QByteArray("l STRENGTH\nl STRENGTH\n"));
    QCOMPARE(server.Connections().size(), std::size_t{1});
    QVERIFY(client.Connected());
  }

  // A request while one is in flight sends nothing and gets no outcome of
  // its own.
  void requestWhilePendingIsIgnored() {
    Rig rig(Silent);
    QVERIFY(rig.server.Listening());
    auto& [server, client, recorder] = rig;
    client.RequestReading();
    QVERIFY(WaitFor([&] { return server.Received() == "l STRENGTH\n"; }));
    client.RequestReading();
    server.Connections().front()->write("4\n");
    const std::optional<Outcome> outcome = recorder.Next();
    QVERIFY(outcome);
    QCOMPARE(outcome->Db, 4.0);
    QVERIFY(!recorder.More());
    // The stream keeps its order: had the ignored request gone out, the
    // server would have it ahead of this one.
    server.SetAnswer(Says("3\n"));
    client.RequestReading();
    const std::optional<Outcome> next = recorder.Next();
    QVERIFY(next);
    QCOMPARE(next->Db, 3.0);
    QCOMPARE(server.Received(), QByteArray("l STRENGTH\nl STRENGTH\n"));
    QVERIFY(client.Connected());
  }

  // A megabyte without a line end: the answer fails as too long once its
  // line is longer than any answer, and none of the rest is held.
  void megabyteWithoutLineEnd() {
    Rig rig(Says(QByteArray(1024 * 1024, '7')));
    QVERIFY(rig.server.Listening());
    auto& [server, client, recorder] = rig;
    client.RequestReading();
    QCOMPARE(recorder.NextText(),
             QStringLiteral("failed: receiver: the receiver's answer is too long"));
    QCOMPARE(client.Held(), qint64{0});
    QVERIFY(!client.Connected());
    QVERIFY(WaitFor([&] { return server.Closed(0); }));
  }

  void neverAnswers_data() {
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("reason");
    QTest::newRow("shortened") << 50 << QStringLiteral("receiver: no answer within 0.05 s");
    QTest::newRow("default") << TReceiverClient::DefaultAnswerTimeoutMs
                             << QStringLiteral("receiver: no answer within 2 s");
  }

  void neverAnswers() {
    QFETCH(int, timeoutMs);
    QFETCH(QString, reason);
    Rig rig(Silent, timeoutMs);
    QVERIFY(rig.server.Listening());
    auto& [server, client, recorder] = rig;
    client.RequestReading();
    const std::optional<Outcome> outcome = recorder.Next();
    QVERIFY(outcome);
    QCOMPARE(outcome->Reason, reason);
    QCOMPARE(server.Received(), QByteArray("l STRENGTH\n"));
    QVERIFY(!client.Pending());
    QVERIFY(WaitFor([&] { return server.Closed(0); }));
  }

  // The server hangs up on the request; the next request opens a new
  // connection.
  void closedDuringRequest() {
    Rig rig([](QTcpSocket& socket) { socket.close(); });
    QVERIFY(rig.server.Listening());
    auto& [server, client, recorder] = rig;
    client.RequestReading();
    QCOMPARE(recorder.NextText(), QStringLiteral("failed: receiver: the connection was closed"));
    QVERIFY(!client.Connected());
    server.SetAnswer(Says("-40\n"));
    client.RequestReading();
    QCOMPARE(recorder.NextText(), QStringLiteral("reading -40"));
    QCOMPARE(server.Connections().size(), std::size_t{2});
  }

  // An answer the server sends just before hanging up still counts.
  void answerThenClose() {
    Rig rig([](QTcpSocket& socket) {
      socket.write("-9\n");
      socket.disconnectFromHost();
    });
    QVERIFY(rig.server.Listening());
    auto& [server, client, recorder] = rig;
    client.RequestReading();
    QCOMPARE(recorder.NextText(), QStringLiteral("reading -9"));
    // The close, noticed while idle, is no outcome; the next request connects
    // anew.
    QVERIFY(WaitFor([&] { return !client.Connected(); }));
    QVERIFY(!recorder.More());
    client.RequestReading();
    const std::optional<Outcome> next = recorder.Next();
    QVERIFY(next);
    QCOMPARE(next->Db, -9.0);
    QCOMPARE(server.Connections().size(), std::size_t{2});
  }

  // Bytes past the answer line, or with nothing asked, put the stream out of
  // step: the connection goes, the reading stands.
  void bytesNotAskedFor() {
    Rig rig(Says("-3\n-4\n"));
    QVERIFY(rig.server.Listening());
    auto& [server, client, recorder] = rig;
    client.RequestReading();
    const std::optional<Outcome> outcome = recorder.Next();
    QVERIFY(outcome);
    QCOMPARE(outcome->Db, -3.0);
    QVERIFY(WaitFor([&] { return server.Closed(0); }));
    server.SetAnswer(Says("-5\n"));
    client.RequestReading();
    const std::optional<Outcome> next = recorder.Next();
    QVERIFY(next);
    QCOMPARE(next->Db, -5.0);
    server.Connections().back()->write("-6\n");
    QVERIFY(WaitFor([&] { return server.Closed(1); }));
    QVERIFY(!recorder.More());
  }

  // Nothing listening: refused. Then a server comes up on that port and the
  // next request reaches it.
  void refusedThenServerAppears() {
    const quint16 port = FreePort();
    QVERIFY(port != 0);
    TReceiverClient client;
    Recorder recorder(client);
    client.Configure({true, "127.0.0.1", port, ""});
    client.RequestReading();
    QCOMPARE(recorder.NextText(), QStringLiteral("failed: receiver: connection refused"));
    QVERIFY(!client.Pending());
    FakeReceiver server(Says("-20\n"), port);
    QVERIFY(server.Listening());
    client.RequestReading();
    QCOMPARE(recorder.NextText(), QStringLiteral("reading -20"));
  }

  // Another port: the old connection goes, the next reading comes from the
  // new server.
  void reconfigure() {
    FakeReceiver first(Says("-1\n"));
    FakeReceiver second(Says("-2\n"));
    QVERIFY(first.Listening() && second.Listening());
    TReceiverClient client;
    Recorder recorder(client);
    client.Configure(first.Where());
    client.RequestReading();
    const std::optional<Outcome> one = recorder.Next();
    QVERIFY(one);
    QCOMPARE(one->Db, -1.0);
    // The same endpoint again keeps the connection.
    client.Configure(first.Where());
    QVERIFY(client.Connected());
    client.Configure(second.Where());
    QVERIFY(!client.Connected());
    QVERIFY(WaitFor([&] { return first.Closed(0); }));
    client.RequestReading();
    const std::optional<Outcome> two = recorder.Next();
    QVERIFY(two);
    QCOMPARE(two->Db, -2.0);
    QCOMPARE(first.Received(), QByteArray("l STRENGTH\n"));
  }

  // A request in flight when the endpoint changes fails; the old server's
  // late answer is nobody's.
  void reconfigureWhilePending() {
    FakeReceiver first(Silent);
    FakeReceiver second(Says("-2\n"));
    QVERIFY(first.Listening() && second.Listening());
    TReceiverClient client;
    Recorder recorder(client);
    client.Configure(first.Where());
    client.RequestReading();
    QVERIFY(WaitFor([&] { return first.Received() == "l STRENGTH\n"; }));
    client.Configure(second.Where());
    QCOMPARE(recorder.NextText(), QStringLiteral("failed: receiver: the receiver setting changed"));
    QVERIFY(WaitFor([&] { return first.Closed(0); }));
    client.RequestReading();
    const std::optional<Outcome> next = recorder.Next();
    QVERIFY(next);
    QCOMPARE(next->Db, -2.0);
  }

  void noReceiver_data() {
    QTest::addColumn<bool>("configured");
    QTest::newRow("never configured") << false;
    QTest::newRow("configured without a server") << true;
  }

  void noReceiver() {
    QFETCH(bool, configured);
    TReceiverClient client;
    Recorder recorder(client);
    if (configured) client.Configure({});
    client.RequestReading();
    QCOMPARE(recorder.NextText(), QStringLiteral("failed: no receiver"));
    QVERIFY(!client.Pending());
  }

  // Hamlib's own server with its dummy rig, when installed.
  void hamlibRigctld() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("rigctld"));
    if (program.isEmpty()) QSKIP("rigctld not on PATH (Debian: libhamlib-utils)");
    const quint16 port = FreePort();
    QVERIFY(port != 0);
    std::optional<double> reading;
    QString lastFailure;
    QProcess rigctld;
    rigctld.setProcessChannelMode(QProcess::ForwardedChannels);
    rigctld.start(program,
                  {QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-T"),
                   QStringLiteral("127.0.0.1"), QStringLiteral("-t"), QString::number(port)});
    {
      TReceiverClient client;
      // Refused until rigctld listens: asked again until it answers.
      QObject::connect(&client, &TReceiverClient::Reading, &client,
                       [&](double db) { reading = db; });
      QObject::connect(&client, &TReceiverClient::Failed, &client, [&](const QString& reason) {
        lastFailure = reason;
        QTimer::singleShot(50, &client, [&] { client.RequestReading(); });
      });
      client.Configure({true, "127.0.0.1", port, ""});
      client.RequestReading();
      QVERIFY2(QTest::qWaitFor([&] { return reading.has_value(); }, 3 * kWaitMs),
               qPrintable(lastFailure));
      QVERIFY(std::isfinite(*reading));
      // And again over the same connection.
      reading.reset();
      client.RequestReading();
      QVERIFY(WaitFor([&] { return reading.has_value(); }));
      QVERIFY(std::isfinite(*reading));
      QVERIFY(client.Connected());
    }
    rigctld.kill();
    QVERIFY(QTest::qWaitFor([&] { return rigctld.state() == QProcess::NotRunning; }, kWaitMs));
  }
};

QTEST_GUILESS_MAIN(ReceiverClientTest)
#include "receiver_client_test.moc"
