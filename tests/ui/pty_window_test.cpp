// The window on the real serial layer, against a pseudo-terminal linked as
// COM3 in the working directory, as an operator links a USB board.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QTimer>
#include <memory>

#include "tests/support/linked_pty.h"
#include "tests/ui/gui_fixture.h"
#include "tests/ui/qtest_main.h"

namespace {

// The board's side of a pseudo-terminal; the tool's side is linked as COM3.
class Board {
 public:
  explicit Board(const QString& linkPath) {
    const LinkedPty pty = OpenLinkedPty(QFile::encodeName(linkPath).toStdString());
    if (pty.board < 0) qFatal("no pseudo-terminal linked at %s", qPrintable(linkPath));
    ::close(pty.port);
    master_ = pty.board;
  }
  ~Board() { Hangup(); }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  void Send(const QByteArray& bytes) const {
    QCOMPARE(::write(master_, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
  }
  // What the tool wrote, waiting up to a second for `count` bytes.
  QByteArray Receive(qsizetype count) const {
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (got.size() < count && timer.elapsed() < 1000) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
        char buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, n);
      }
    }
    return got;
  }
  void Hangup() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
};

}  // namespace

class PtyWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void talksToABoardOnAPseudoTerminal() {
    GuiFixture f;
    Board board(f.Path("COM3"));
    f.WriteConfig("[comport]=COM3\n");
    TMainForm& form = f.OpenOnRealPorts();
    QCOMPARE(f.Label("Label4")->text(), QStringLiteral("Relaiskarte on line"));

    // Bytes sent arrive exactly.
    QTest::mouseClick(f.Button("Button1"), Qt::LeftButton);
    QCOMPARE(board.Receive(3), QByteArray("-v\r"));
    f.Edit("Edit1")->setText("30");
    f.Edit("Edit3")->setText("180");
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    QCOMPARE(board.Receive(11), QByteArray("azi-150.00\r"));

    // Bytes from the board reach the log within a tick, top bit cleared.
    board.Send("v1.0 \xC1\xC2\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(f.LogLines().contains(QStringLiteral("v1.0 AB")), 1500);

    // The board goes away: the tool keeps running, idle, with its log.
    const QStringList log = f.LogLines();
    board.Hangup();
    QTest::qWait(1300);
    QCOMPARE(f.LogLines(), log);
    QVERIFY(form.isEnabled());
    QTest::mouseClick(f.Button("Button1"), Qt::LeftButton);  // a write into the void
    QTest::mouseClick(f.Button("Button3"), Qt::LeftButton);
    QCOMPARE(f.LogLines().size(), log.size() + 12);
    form.close();
  }

  // The board vanishes and comes back as a new device under the same link:
  // the label tells the truth both times and the session goes on by itself.
  void aVanishedBoardIsSaidAndReturnsByItself() {
    GuiFixture f;
    auto board = std::make_unique<Board>(f.Path("COM3"));
    f.WriteConfig("[comport]=COM3\n");
    TMainForm& form = f.OpenOnRealPorts();
    QCOMPARE(f.Label("Label4")->text(), QStringLiteral("Relaiskarte on line"));
    board->Send("AZ 10.0\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(f.LogLines().contains(QStringLiteral("AZ 10.0")), 1500);

    // Its last words are in the ring when it goes (the tick held back until
    // then); the next tick shows them and says the link is lost.
    auto* tick = f.Control<QTimer>("Timer");
    tick->stop();
    board->Send("AZ 11.0\r\n");
    const auto pending = [] { return (RxRing.Pin - RxRing.Pout + TRxRing::Size) % TRxRing::Size; };
    QTRY_COMPARE_WITH_TIMEOUT(pending(), 9, 500);
    board.reset();
    QTest::qWait(50);
    tick->start();
    QTRY_COMPARE_WITH_TIMEOUT(f.Label("Label4")->text(), QStringLiteral("COM3: link lost"), 700);
    QVERIFY(f.LogLines().contains(QStringLiteral("AZ 11.0")));
    QVERIFY(f.Label("Label4")->width() <= f.Label("Label1")->x() - f.Label("Label4")->x());

    // Commands meanwhile go nowhere; the rotor label still shows the angle.
    f.Edit("Edit1")->setText("30");
    f.Edit("Edit3")->setText("180");
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    QCOMPARE(f.Label("Label8")->text(), QStringLiteral("Azimuth rotor: -150.00"));
    const QStringList before = f.LogLines();

    QVERIFY(QFile::remove(f.Path("COM3")));
    board = std::make_unique<Board>(f.Path("COM3"));
    QTRY_COMPARE_WITH_TIMEOUT(f.Label("Label4")->text(), QStringLiteral("Relaiskarte on line"),
                              1300);
    QTest::mouseClick(f.Button("Button1"), Qt::LeftButton);
    QCOMPARE(board->Receive(4), QByteArray("-v\r"));
    board->Send("v2.0\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(f.LogLines().contains(QStringLiteral("v2.0")), 1500);
    QCOMPARE(f.LogLines().mid(0, before.size()), before);
    QVERIFY(f.shown.empty());
    form.close();
  }

  void aMissingPortShowsAShortReason() {
    GuiFixture f;
    f.WriteConfig("[comport]=COM3\n");
    f.OpenOnRealPorts();
    const QString state = f.Label("Label4")->text();
    QVERIFY2(state.startsWith(QStringLiteral("COM3: ")), qPrintable(state));
    QVERIFY2(state.size() <= 19, qPrintable(state));
  }
};

CT_QTEST_MAIN(PtyWindowTest)

#include "pty_window_test.moc"
