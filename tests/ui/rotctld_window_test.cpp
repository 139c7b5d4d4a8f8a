// The window with its rotator server on: tracking programs' positions take the
// road of the "Set" buttons. Clients are real TCP sockets on loopback.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rotctld/rotctl_server.h"
#include "tests/ui/gui_fixture.h"
#include "tests/ui/qtest_main.h"

namespace {

// A tracking program's connection, served by the same event loop as the
// window, so every wait spins it.
class Client {
 public:
  // The connection starts at once but only completes while the event loop runs, so every test
  // calls WaitConnected before sending.
  explicit Client(quint16 port) { socket_.connectToHost(QHostAddress::LocalHost, port); }

  // qWaitFor spins the event loop for up to two seconds, which is also when the server side gets
  // to accept.
  bool WaitConnected() {
    return QTest::qWaitFor([this] { return socket_.state() == QAbstractSocket::ConnectedState; },
                           2000);
  }
  void Send(const QByteArray& bytes) { socket_.write(bytes); }
  // Sends `line` and returns the reply of `lines` lines ("" on a timeout).
  QByteArray Ask(const QByteArray& line, int lines = 1) {
    Send(line);
    return Reply(lines);
  }
  // Waits until `lines` newlines have arrived or the connection has gone, then cuts exactly that
  // many lines off the front of the buffer. Anything after them stays in `received_` for the next
  // call, so replies to pipelined commands stay in step. For example, with "RPRT 0\n30.000000\n"
  // buffered and `lines` 1, `end` becomes 6 and "30.000000\n" is kept.
  QByteArray Reply(int lines) {
    (void)QTest::qWaitFor([&] { return received_.count('\n') >= lines || !Read(); }, 3000);
    // One more read after the wait picks up bytes that arrived in the same spin in which the wait
    // ended.
    Read();
    qsizetype end = -1;
    for (int i = 0; i < lines; ++i) {
      end = received_.indexOf('\n', end + 1);
      // Fewer lines than asked for: the partial data stays buffered and the caller gets an empty
      // reply.
      if (end < 0) return {};
    }
    const QByteArray reply = received_.left(end + 1);
    received_.remove(0, end + 1);
    return reply;
  }
  bool WaitDisconnected() {
    return QTest::qWaitFor([this] { return socket_.state() == QAbstractSocket::UnconnectedState; },
                           3000);
  }

 private:
  // Takes what arrived; false once the connection is gone.
  bool Read() {
    // readAll is called on every poll, so bytes are moved into `received_` before the state check
    // can report a closed socket.
    received_ += socket_.readAll();
    return socket_.state() == QAbstractSocket::ConnectedState;
  }

  QTcpSocket socket_;
  QByteArray received_;
};

// The command lines the board got, one entry each, CR kept; a piece without its
// CR at the end is an entry of its own.
QStringList CommandLines(const std::string& written) {
  QStringList lines;
  std::size_t start = 0;
  while (start < written.size()) {
    const std::size_t end = written.find('\r', start);
    // With no CR left, the rest of the string becomes the last entry, so a truncated final command
    // is still counted.
    const std::size_t stop = end == std::string::npos ? written.size() : end + 1;
    lines << QString::fromLatin1(written.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

// Matches by prefix, so a test can check a log line whose tail, such as a system error text,
// varies.
bool HasLine(const QStringList& log, const QString& prefix) {
  for (const QString& line : log) {
    if (line.startsWith(prefix)) return true;
  }
  return false;
}

}  // namespace

class RotctldWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // --- the setting --------------------------------------------------------

  void withoutTheKeyThereIsNoServer() {
    GuiFixture f;
    // An empty value for the key counts the same as no key: no server and no log line at all.
    f.WriteConfig("[comport]=COM3\n[rotctld]=\n");
    f.Open();
    QVERIFY(f.form->Rotctld() == nullptr);
    QVERIFY(!HasLine(f.LogLines(), "rotctld"));
  }

  void aBadValueIsLoggedAndGivesNoServer() {
    GuiFixture f;
    f.WriteConfig("[rotctld]=port4533\n");
    f.Open();
    QVERIFY(f.form->Rotctld() == nullptr);
    QVERIFY(f.LogLines().contains(
        "rotctld: [rotctld]=port4533 is neither a port nor ADDRESS:PORT, no server"));
  }

  void theListeningLineFollowsTheLoad() {
    GuiFixture f;
    // A value of 0 still yields a usable nonzero port, read back through Port() rather than fixed
    // in the test.
    f.WriteConfig("[comport]=COM3\n[rotctld]=0\n");
    f.Open();
    QVERIFY(f.form->Rotctld() != nullptr);
    const quint16 port = f.form->Rotctld()->Port();
    QVERIFY(port != 0);
    const QStringList log = f.LogLines();
    // Exactly four log lines, with the listening line last, so the server reports itself after
    // everything the opening logs.
    QCOMPARE(log.size(), 4);
    QCOMPARE(log.at(3), QStringLiteral("rotctld: listening on 127.0.0.1:%1").arg(port));
    // Started after the port was opened, as a P needs the link.
    QCOMPARE(f.CallCount("Open("), 1);
  }

  // Both rows must leave the Set button writing to the board. With no references configured, 30
  // goes out unchanged as "azi 30.00\r".
  void aPortInUseOrABadAddressLeavesTheToolWorking() {
    QTcpServer holder;
    // `holder` keeps its port bound for the whole loop, so the first row always hits a port in
    // use.
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const struct {
      QByteArray value;
      QString logged;
    } rows[] = {
        {QByteArray::number(holder.serverPort()),
         QStringLiteral("rotctld: cannot listen on 127.0.0.1:%1: ").arg(holder.serverPort())},
        {"300.1.2.3:4533", "rotctld: cannot listen on 300.1.2.3:4533: not an IP address"},
    };
    for (const auto& row : rows) {
      GuiFixture f;
      f.WriteConfig("[comport]=COM3\n[rotctld]=" + row.value + "\n");
      f.Open();
      QVERIFY2(HasLine(f.LogLines(), row.logged), qPrintable(f.LogLines().join('|')));
      QVERIFY(f.form->Rotctld() == nullptr);
      QVERIFY(f.shown.empty());
      f.Edit("Edit1")->setText("30");
      QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
      QCOMPARE(f.serial.Written(), std::string("azi 30.00\r"));
    }
  }

  void aReloadDoesNotRestartTheServer() {
    GuiFixture f;
    f.WriteConfig("[rotctld]=0\n");
    f.Open();
    TRotctlServer* server = f.form->Rotctld();
    const quint16 port = server->Port();
    // The new value is junk on purpose: if a reload reread the key, it would log an error or
    // replace the server, and both are checked against.
    f.WriteConfig("[rotctld]=garbage\n");
    QTest::mouseClick(f.Button("Button5"), Qt::LeftButton);
    QCOMPARE(f.form->Rotctld(), server);
    QVERIFY(!HasLine(f.LogLines(), "rotctld: [rotctld]=garbage"));
    Client client(port);
    QVERIFY(client.WaitConnected());
    // "_" is answered with the tool's identity line, which proves the old server still serves on
    // its old port.
    QCOMPARE(client.Ask("_\n"), QByteArray("DiSEqC commissioning tool " CT_VERSION "\n"));
  }

  // --- positions ----------------------------------------------------------

  void aPositionDoesWhatTheSetButtonsDo_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<QString>("edit1");
    QTest::addColumn<QString>("edit2");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("label8");
    QTest::addColumn<QString>("label12");
    QTest::addColumn<QByteArray>("position");
    QTest::newRow("P") << QByteArray("P 30 30\n") << false << "30"
                       << "30"
                       << "azi-150.00\rele-15.00\r"
                       << "Azimuth rotor: -150.00"
                       << "Elevation rotor: -15.00" << QByteArray("30.000000\n30.000000\n");
    QTest::newRow("long form, Reverse")
        << QByteArray("\\set_pos 30 45\r\n") << true << "30"
        << "45"
        << "azi150.00\rele  0.00\r"
        << "Azimuth rotor: 150.00"
        << "Elevation rotor:   0.00" << QByteArray("30.000000\n45.000000\n");
    // rotctl's six-decimal form passes through single precision: 359.989990 is stored as
    // 359.989990234375, and 359.99-180 gives 179.99 on the line.
    QTest::newRow("rotctl's %f") << QByteArray("P 359.989990 89.989998\n") << false
                                 << "359.989990234375"
                                 << "89.9899978637695"
                                 << "azi179.99\rele 44.99\r"
                                 << "Azimuth rotor: 179.99"
                                 << "Elevation rotor:  44.99"
                                 << QByteArray("359.989990\n89.989998\n");
    // A comma is accepted as the decimal mark: 123,46 becomes the float 123.459999..., and
    // 123.46-180 gives -56.54.
    QTest::newRow("decimal comma")
        << QByteArray("P 123,46 10,00\n") << false << "123.459999084473"
        << "10"
        << "azi-56.54\rele-35.00\r"
        << "Azimuth rotor: -56.54"
        << "Elevation rotor: -35.00" << QByteArray("123.459999\n10.000000\n");
    // Out-of-range angles pass unchanged: 720-180 = 540 and -90-45 = -135.
    QTest::newRow("no range check")
        << QByteArray("P 720 -90\n") << false << "720"
        << "-90"
        << "azi540.00\rele-135.00\r"
        << "Azimuth rotor: 540.00"
        << "Elevation rotor: -135.00" << QByteArray("720.000000\n-90.000000\n");
  }
  void aPositionDoesWhatTheSetButtonsDo() {
    QFETCH(QByteArray, command);
    QFETCH(bool, reverse);
    GuiFixture f;
    f.WriteConfig("[comport]=COM3\n[aziref]=180\n[eleref]=45\n[rotctld]=0\n");
    f.Open();
    f.Control<QCheckBox>("CheckBox1")->setChecked(reverse);
    // The log size is taken after opening, so the later check counts only the lines the client
    // adds.
    const qsizetype logLines = f.LogLines().size();
    Client client(f.form->Rotctld()->Port());
    QVERIFY(client.WaitConnected());

    QCOMPARE(client.Ask(command), QByteArray("RPRT 0\n"));
    QTEST(f.Edit("Edit1")->text(), "edit1");
    QTEST(f.Edit("Edit2")->text(), "edit2");
    // Shown from the beginning, as every field the tool fills.
    QCOMPARE(f.Edit("Edit1")->cursorPosition(), 0);
    QCOMPARE(f.Edit("Edit2")->cursorPosition(), 0);
    QTEST(QString::fromLatin1(f.serial.Written()), "written");
    QTEST(f.Label("Label8")->text(), "label8");
    QTEST(f.Label("Label12")->text(), "label12");
    // The rotor angles are derived from the references without ever writing back to them.
    QCOMPARE(OperatingParameters.AziReference, 180.0f);
    QCOMPARE(OperatingParameters.EleReference, 45.0f);
    // The p reply echoes what the client sent, in six decimals, not the rotor angles written to
    // the board.
    QTEST(client.Ask("p\n", 2), "position");
    // The references stay as the operator left them.
    QCOMPARE(f.Edit("Edit3")->text(), QStringLiteral("180"));
    // One line for the connection; none for the commands.
    QCOMPARE(f.LogLines().size(), logLines + 1);
    QVERIFY(f.LogLines().constLast().startsWith("rotctld: 127.0.0.1:"));
    QVERIFY(f.LogLines().constLast().endsWith(" connected"));
    QVERIFY(f.shown.empty());
  }

  // get_pos reports the newest position from either side: the fields before any command, a
  // tracking program's P after it, and an operator's Set after that.
  void getPosFollowsTheNewestPositionFromEitherSide() {
    GuiFixture f;
    f.WriteConfig("[azimuth]=12.5\n[elevation]=30\n[rotctld]=0\n");
    f.Open();
    Client client(f.form->Rotctld()->Port());
    QVERIFY(client.WaitConnected());
    // Before any position: the fields.
    QCOMPARE(client.Ask("p\n", 2), QByteArray("12.500000\n30.000000\n"));
    f.Edit("Edit2")->setText("31");
    // "+p" asks for the long form: a header, labelled values and an RPRT line, four lines in all.
    QCOMPARE(client.Ask("+p\n", 4),
             QByteArray("get_pos:\nAzimuth: 12.500000\nElevation: 31.000000\nRPRT 0\n"));
    QCOMPARE(client.Ask("P 100 20\n"), QByteArray("RPRT 0\n"));
    // The operator's "Set azimuth" is newer; the elevation stays the program's.
    f.Edit("Edit1")->setText("7");
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    f.Edit("Edit2")->setText("99");  // typed, not set
    QCOMPARE(client.Ask("p\n", 2), QByteArray("7.000000\n20.000000\n"));
  }

  // A click while a tracking program's position waits for the line: the newest
  // of each axis is what the board gets last, and what p tells.
  void aClickAmendsAPositionWaitingForTheLine() {
    GuiFixture f;
    f.WriteConfig("[rotctld]=0\n");
    f.Open();
    Client client(f.form->Rotctld()->Port());
    QVERIFY(client.WaitConnected());
    // Two positions are sent back to back, so the second one waits while the board line is still
    // busy with the first.
    client.Send("P 30 45\nP 40 50\n");
    QCOMPARE(client.Reply(2), QByteArray("RPRT 0\nRPRT 0\n"));
    f.Edit("Edit1")->setText("7");
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    // The wait gives the paced line time to write out whatever was pending after the click.
    QTest::qWait(100);
    const QStringList lines = CommandLines(f.serial.Written());
    // Only the last entry of each axis is checked, since earlier pairs may already have gone out
    // before the click.
    QCOMPARE(lines.filter("azi").constLast(), QStringLiteral("azi  7.00\r"));
    QCOMPARE(lines.filter("ele").constLast(), QStringLiteral("ele 50.00\r"));
    QCOMPARE(f.Edit("Edit1")->text(), QStringLiteral("7"));
    QCOMPARE(f.Edit("Edit2")->text(), QStringLiteral("50"));
    QCOMPARE(client.Ask("p\n", 2), QByteArray("7.000000\n50.000000\n"));
  }

  void whileTheLinkIsDownPositionsAreShownAndFailed() {
    GuiFixture f;
    // The board's port fails to open, but the server still starts and the window still takes
    // positions.
    f.serial.FailOpen("COM3: no such port");
    f.WriteConfig("[comport]=COM3\n[rotctld]=0\n");
    f.Open();
    Client client(f.form->Rotctld()->Port());
    QVERIFY(client.WaitConnected());
    // RPRT -6 is the reply while the link is down, yet the fields and rotor labels are still
    // updated. The labels use the default reference of 0, so they show 10.00 and 20.00.
    QCOMPARE(client.Ask("P 10 20\n"), QByteArray("RPRT -6\n"));
    QCOMPARE(f.Edit("Edit1")->text(), QStringLiteral("10"));
    QCOMPARE(f.Label("Label8")->text(), QStringLiteral("Azimuth rotor:  10.00"));
    QCOMPARE(f.Label("Label12")->text(), QStringLiteral("Elevation rotor:  20.00"));
    QCOMPARE(client.Ask("p\n", 2), QByteArray("10.000000\n20.000000\n"));
    QVERIFY(f.shown.empty());
  }

  void anErrorOfTheSetRoadIsRepliedAndLoggedOnceNeverABox() {
    GuiFixture f;
    f.WriteConfig("[rotctld]=0\n");
    f.Open();
    f.Edit("Edit3")->setText("1e39");  // a reference beyond single precision
    Client client(f.form->Rotctld()->Port());
    QVERIFY(client.WaitConnected());
    // The same failure is answered three times but logged only once, as the count check below
    // shows.
    for (int i = 0; i < 3; ++i) QCOMPARE(client.Ask("P 30 45\n"), QByteArray("RPRT -1\n"));
    QVERIFY(f.shown.empty());
    QCOMPARE(f.LogLines().count("rotctld: position not sent: Floating point overflow"), 1);
    QCOMPARE(f.serial.Written(), std::string());
    // Mended, the next position goes out.
    f.Edit("Edit3")->setText("0");
    QCOMPARE(client.Ask("P 30 45\n"), QByteArray("RPRT 0\n"));
    QCOMPARE(f.serial.Written(), std::string("azi 30.00\rele 45.00\r"));
  }

  void badLinesReachNothing() {
    GuiFixture f;
    f.WriteConfig("[rotctld]=0\n");
    f.Open();
    Client client(f.form->Rotctld()->Port());
    QVERIFY(client.WaitConnected());
    // The entry with an embedded NUL is built with an explicit length of 8, because a plain string
    // literal would end at the NUL. The last entry is bytes that are not valid text.
    const QByteArray lines[] = {"P abc 5\n", "P nan 5\n", "P 1e39 5\n",
                                "P 30\n",    "\\foo\n",   "M 1 2\n",
                                "S\n",       "K\n",       QByteArray("P 3\0 5\n", 8),
                                "\xff\xfe\n"};
    for (const QByteArray& line : lines) {
      const QByteArray reply = client.Ask(line);
      // Each bad line must get a negative RPRT, and the line itself is printed if the check fails.
      QVERIFY2(reply.startsWith("RPRT -"), line.constData());
    }
    QCOMPARE(f.serial.Written(), std::string());
    // Edit1 still holds its initial "0", so no bad line reached the fields.
    QCOMPARE(f.Edit("Edit1")->text(), QStringLiteral("0"));
    QVERIFY(f.shown.empty());
  }

  // --- connections --------------------------------------------------------

  void idleClientsHoldUpNoOne() {
    GuiFixture f;
    f.WriteConfig("[rotctld]=0\n");
    f.Open();
    const quint16 port = f.form->Rotctld()->Port();
    std::vector<std::unique_ptr<Client>> idle;
    // Each idle client leaves half a command in its own buffer. If the server blocked waiting for
    // the rest of a line, `working` below would get no replies.
    for (int i = 0; i < 8; ++i) {
      idle.push_back(std::make_unique<Client>(port));
      QVERIFY(idle.back()->WaitConnected());
      idle.back()->Send("P 1");  // half a line, then nothing
    }
    Client working(port);
    QVERIFY(working.WaitConnected());
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(working.Ask("P 30 45\n"), QByteArray("RPRT 0\n"));
      QCOMPARE(working.Ask("p\n", 2), QByteArray("30.000000\n45.000000\n"));
    }
    // Eight idle clients plus `working` make nine, so none was dropped for being idle.
    QCOMPARE(f.form->Rotctld()->ClientCount(), 9);
    // Each idle client's half line is still its own.
    idle.front()->Send(" 2\n");
    // Completing the half line " 2\n" turns the buffered "P 1" into "P 1 2", which is answered and
    // then becomes the position seen by `working`.
    QCOMPARE(idle.front()->Reply(1), QByteArray("RPRT 0\n"));
    QCOMPARE(working.Ask("p\n", 2), QByteArray("1.000000\n2.000000\n"));
  }

  void quitAnOverlongLineAndTooManyClientsEndConnections() {
    GuiFixture f;
    f.WriteConfig("[rotctld]=0\n");
    f.Open();
    const quint16 port = f.form->Rotctld()->Port();
    {
      Client client(port);
      QVERIFY(client.WaitConnected());
      // Only the first p is answered: q ends the connection before the second p is read, so
      // Reply(2) holds just one position.
      client.Send("p\nq\np\n");
      QCOMPARE(client.Reply(2), QByteArray("0.000000\n0.000000\n"));
      QVERIFY(client.WaitDisconnected());
    }
    {
      Client client(port);
      QVERIFY(client.WaitConnected());
      // A 4 MiB run of 'P' without a newline is an overlong line, and the server ends the
      // connection instead of buffering it.
      client.Send(QByteArray(4 * 1024 * 1024, 'P'));
      QVERIFY(client.WaitDisconnected());
    }
    // The two ended connections are released through the event loop, so the count is polled until
    // it drops to zero before the limit is filled.
    QVERIFY(QTest::qWaitFor([&] { return f.form->Rotctld()->ClientCount() == 0; }, 3000));
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < TRotctlServer::MaxClients; ++i) {
      clients.push_back(std::make_unique<Client>(port));
      QVERIFY(clients.back()->WaitConnected());
    }
    QVERIFY(QTest::qWaitFor(
        [&] { return f.form->Rotctld()->ClientCount() == TRotctlServer::MaxClients; }, 3000));
    // The connection one past MaxClients is accepted by the system and then closed by the server,
    // hence the wait for disconnection instead of a failed connect.
    Client extra(port);
    QVERIFY(extra.WaitDisconnected());
    QVERIFY(HasLine(f.LogLines(), "rotctld: 127.0.0.1:"));
    // This expected text ties the test to a limit of 32 clients, so it must match MaxClients.
    QVERIFY(f.LogLines().constLast().endsWith(" refused, 32 clients already"));
    // The clients that were already connected keep working after the refusal.
    QCOMPARE(clients.front()->Ask("p\n", 2), QByteArray("0.000000\n0.000000\n"));
    const QStringList log = f.LogLines();
    // Only the q client and the overlong client count as disconnected. The refused client is
    // logged differently and the others are still connected.
    QCOMPARE(log.filter(QRegularExpression(" disconnected$")).size(), 2);
  }

  // As `printf 'P 30 45\np\n' | nc -N localhost 4533` does: the client's side
  // is closed right after its commands; their replies still come.
  void aClientThatClosesItsSendingSideGetsItsReplies() {
    GuiFixture f;
    f.WriteConfig("[rotctld]=0\n");
    f.Open();
    // A plain socket is used so the test can half-close it with shutdown(SHUT_WR) and keep
    // reading.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(f.form->Rotctld()->Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string commands = "P 30 45\np\n";
    QCOMPARE(::write(fd, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
    QCOMPARE(::shutdown(fd, SHUT_WR), 0);
    std::string replies;
    bool ended = false;
    // recv with MSG_DONTWAIT never blocks, so qWaitFor keeps spinning the event loop the server
    // runs on. A return of 0 means the server closed after replying, while any other error ends
    // the wait with `ended` still false.
    QVERIFY(QTest::qWaitFor(
        [&] {
          char buffer[256];
          const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
          if (n > 0) replies.append(buffer, static_cast<std::size_t>(n));
          ended = n == 0;
          return ended || (n < 0 && errno != EAGAIN);
        },
        3000));
    ::close(fd);
    QVERIFY(ended);
    QCOMPARE(replies, std::string("RPRT 0\n30.000000\n45.000000\n"));
    QCOMPARE(f.serial.Written(), std::string("azi 30.00\rele 45.00\r"));
  }

  void closingTheWindowEndsTheConnections() {
    GuiFixture f;
    f.WriteConfig("[rotctld]=0\n");
    f.Open();
    Client client(f.form->Rotctld()->Port());
    QVERIFY(client.WaitConnected());
    QCOMPARE(client.Ask("P 1 2\n"), QByteArray("RPRT 0\n"));
    // Closing the window takes the server down at once (Rotctld() becomes null) and closes the
    // open client connection.
    f.form->close();
    QVERIFY(f.form->Rotctld() == nullptr);
    QVERIFY(client.WaitDisconnected());
  }

  // A client that sends positions as fast as it can, from a thread of its own
  // over a plain socket: the window keeps ticking, the board gets whole lines
  // at the pace its line carries them, and the last position asked is the
  // last one sent.
  void aFloodIsPacedAndEndsWithTheLastPosition() {
    GuiFixture f;
    f.WriteConfig("[rotctld]=0\n");
    f.Open();
    std::atomic<int> ticks{0};
    // The clock source counts each reading from a thread-safe counter, so the test can check that
    // the window's periodic work went on during the flood.
    f.form->SetClockSource([&ticks] {
      ++ticks;
      return std::tm{};
    });
    const quint16 port = f.form->Rotctld()->Port();
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    std::atomic<long> replies{0};
    // The flooder writes batches of 50 numbered positions for 2.5 seconds while its own reader
    // thread counts reply lines. The main thread only spins the event loop in qWaitFor, so the
    // server and the window do their work there.
    std::thread flooder([&] {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // If connect fails, `done` is still set so the main thread's wait ends; the checks that
      // follow then fail on `sent`.
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        done = true;
        return;
      }
      std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        // read returns 0 once the server closes after the shutdown below, which ends the reader
        // and lets join return.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
          for (ssize_t i = 0; i < n; ++i) replies += buffer[i] == '\n';
        }
      });
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
      int i = 0;
      while (std::chrono::steady_clock::now() < end) {
        std::string batch;
        for (int k = 0; k < 50; ++k, ++i) batch += "P " + std::to_string(i) + " 10\n";
        // A short or failed write stops the flood. `sent` still counts every position that was
        // formatted, the last batch included.
        if (::write(fd, batch.data(), batch.size()) != static_cast<ssize_t>(batch.size())) break;
      }
      // Each position sent is a P command and must get exactly one "RPRT" line, so `replies` has
      // to equal `sent`.
      sent = i;
      ::shutdown(fd, SHUT_WR);
      reader.join();
      ::close(fd);
      done = true;
    });
    QElapsedTimer timer;
    timer.start();
    QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 30000));
    flooder.join();
    const qint64 elapsed = timer.elapsed();
    QVERIFY(sent > 1000);
    QCOMPARE(replies.load(), static_cast<long>(sent));
    // The position held last goes out once the line is free.
    const QString last = QStringLiteral("azi%1.00\r").arg(sent - 1);
    QVERIFY(QTest::qWaitFor(
        [&] {
          const QStringList lines = CommandLines(f.serial.Written());
          // The azimuth of the last position is the second-to-last entry, followed by its
          // elevation.
          return lines.size() >= 2 && lines.at(lines.size() - 2) == last;
        },
        2000));
    // A further pause checks that nothing more is written after the last pair.
    QTest::qWait(100);
    const QStringList lines = CommandLines(f.serial.Written());
    QCOMPARE(lines.at(lines.size() - 2), last);
    QCOMPARE(lines.constLast(), QStringLiteral("ele 10.00\r"));
    QCOMPARE(lines.size() % 2, 0);
    int previous = -1;
    // Entries go in azi/ele pairs, and each azimuth must be greater than the one before: positions
    // may be skipped but never reordered. For example, "azi540.00\r" gives mid(3) "540.00" and
    // then 540.
    for (qsizetype i = 0; i < lines.size(); i += 2) {
      QVERIFY2(lines.at(i).startsWith("azi") && lines.at(i).endsWith("\r"),
               qPrintable(lines.at(i)));
      QCOMPARE(lines.at(i + 1), QStringLiteral("ele 10.00\r"));
      const int azimuth = lines.at(i).mid(3).trimmed().section('.', 0, 0).toInt();
      QVERIFY2(azimuth > previous, "an older position after a newer one");
      previous = azimuth;
    }
    // At most one pair per 21 bytes of line time (960 bytes a second), and a
    // pair at least every few line times while positions keep coming.
    const qsizetype pairs = lines.size() / 2;
    const double bytes = static_cast<double>(f.serial.Written().size());
    // The added 0.1 s allows one pair in flight at the start. For example, 3000 ms elapsed permits
    // up to 3.1 × 960 = 2976 bytes.
    QVERIFY2(bytes <= (static_cast<double>(elapsed) / 1000.0 + 0.1) * 960,
             qPrintable(QString::number(bytes)));
    QVERIFY2(pairs > 10, qPrintable(QString::number(pairs)));
    // The clock ticked on through the flood.
    QVERIFY2(ticks >= 2 * (elapsed / 600 - 1), qPrintable(QString::number(ticks.load())));
    QVERIFY(f.shown.empty());
  }
};

CT_QTEST_MAIN(RotctldWindowTest)
#include "rotctld_window_test.moc"
