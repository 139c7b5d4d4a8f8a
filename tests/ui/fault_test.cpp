// The window on the real serial layer when the port named in params.cfg cannot
// be used: held by another program, a folder, a plain file, a link to nothing,
// a device that is no terminal. Each gives a short reason in the state label,
// is tried once only, and leaves the tool running and answering its buttons.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <filesystem>

#include "tests/support/linked_pty.h"
#include "tests/ui/gui_fixture.h"
#include "tests/ui/qtest_main.h"

namespace {

// The real serial layer, counting the opens the window makes.
class CountingSerial final : public SerialLibrary {
 public:
  int32_t Open(int32_t port, int32_t rxQueue, int32_t txQueue) override {
    ++opens;
    return real_.Open(port, rxQueue, txQueue);
  }
  int32_t ErrorText(char* buffer, int32_t size) override { return real_.ErrorText(buffer, size); }
  int32_t SetLineFormat(int32_t port, int32_t parity, int32_t stopBits, int32_t dataBits) override {
    return real_.SetLineFormat(port, parity, stopBits, dataBits);
  }
  int32_t SetRate(int32_t port, int32_t rateCode) override { return real_.SetRate(port, rateCode); }
  int32_t SetDtr(int32_t port, int32_t command) override { return real_.SetDtr(port, command); }
  int32_t SetRts(int32_t port, int32_t command) override { return real_.SetRts(port, command); }
  int32_t Write(int32_t port, const char* text, int32_t length) override {
    return real_.Write(port, text, length);
  }
  int32_t Read(int32_t port, char* buffer, int32_t size) override {
    return real_.Read(port, buffer, size);
  }
  int32_t Close(int32_t port) override { return real_.Close(port); }
  int32_t Lost(int32_t port) override { return real_.Lost(port); }

  std::atomic<int> opens{0};

 private:
  PosixSerialLibrary real_;
};

// Another program's serial session on a pseudo-terminal linked as `linkPath`:
// it has the port open, flock(LOCK_EX)ed and marked exclusive (TIOCEXCL), as a
// serial monitor does.
class Holder {
 public:
  explicit Holder(const QString& linkPath) {
    const LinkedPty pty = OpenLinkedPty(QFile::encodeName(linkPath).toStdString());
    if (pty.board < 0) qFatal("no pseudo-terminal linked at %s", qPrintable(linkPath));
    master_ = pty.board;
    port_ = pty.port;
    if (::flock(port_, LOCK_EX | LOCK_NB) != 0) qFatal("flock failed");
    if (::ioctl(port_, TIOCEXCL) != 0) qFatal("TIOCEXCL failed");
  }
  ~Holder() {
    ::close(port_);
    ::close(master_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // Another open of the port cannot take the lock: the holder still has it.
  bool StillLocked(const QString& linkPath) const {
    const int fd = ::open(QFile::encodeName(linkPath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return true;  // not even opened: held all the more
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
  }
  // Bytes from the board still reach the holder, none taken or flushed.
  QByteArray Relay(const QByteArray& bytes) const {
    if (::write(master_, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size())
      return {};
    QByteArray got;
    for (int i = 0; i < 20 && got.size() < bytes.size(); ++i) {
      pollfd p{port_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buffer[64];
        const ssize_t n = ::read(port_, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, n);
      }
    }
    return got;
  }

 private:
  int master_ = -1;
  int port_ = -1;
};

}  // namespace

class FaultTest : public QObject {
  Q_OBJECT

 private slots:
  void unusablePort_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("state");
    QTest::newRow("held by another program") << "held"
                                             << "COM3: port busy";
    QTest::newRow("a folder") << "folder"
                              << "COM3: not a port";
    QTest::newRow("a plain file") << "file"
                                  << "COM3: not a port";
    QTest::newRow("a link to nothing") << "dangling"
                                       << "COM3: no such port";
    QTest::newRow("a device that is no terminal") << "null"
                                                  << "COM3: not a port";
  }

  void unusablePort() {
    QFETCH(QString, kind);
    QFETCH(QString, state);
    CountingSerial serial;  // outlives the window, as the tool's does
    GuiFixture f;
    const QString port = f.Path(QStringLiteral("COM3"));
    std::unique_ptr<Holder> holder;
    const QByteArray fileText("not a serial port\n");
    if (kind == "held") {
      holder = std::make_unique<Holder>(port);
    } else if (kind == "folder") {
      QVERIFY(QDir().mkdir(port));
    } else if (kind == "file") {
      QFile file(port);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(fileText);
    } else if (kind == "dangling") {
      QVERIFY(QFile::link(f.Path(QStringLiteral("unplugged")), port));
    } else {
      QVERIFY(QFile::link(QStringLiteral("/dev/null"), port));
    }
    f.WriteConfig("[comport]=COM3\n");
    f.form = std::make_unique<TMainForm>(serial);
    TMainForm& form = *f.form;
    QCOMPARE(f.Label("Label4")->text(), state);
    QCOMPARE(serial.opens.load(), 1);

    // Two ticks later: the same reason, no second attempt, nothing invented.
    const QStringList log = f.LogLines();
    QTest::qWait(1300);
    QCOMPARE(f.Label("Label4")->text(), state);
    QCOMPARE(serial.opens.load(), 1);
    QCOMPARE(f.LogLines(), log);

    // The buttons still work; a write to the unopened port goes nowhere.
    QTest::mouseClick(f.Button("Button1"), Qt::LeftButton);
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    QTest::mouseClick(f.Button("Button3"), Qt::LeftButton);
    QCOMPARE(f.LogLines().size(), log.size() + 12);
    QCOMPARE(f.LogLines().mid(0, log.size()), log);
    QVERIFY(form.isEnabled());
    QVERIFY(f.shown.empty());
    QCOMPARE(serial.opens.load(), 1);

    if (holder) {
      QVERIFY(holder->StillLocked(port));
      QCOMPARE(holder->Relay("for the holder\r\n"), QByteArray("for the holder\r\n"));
    }
    if (kind == "file") {
      QFile file(port);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), fileText);  // "-v" and "azi" were not written into it
    }

    // A board that turns up later is not picked up: a port that failed at
    // start stays failed until the tool is started again.
    holder.reset();
    std::filesystem::remove_all(QFile::encodeName(port).toStdString());
    const LinkedPty board = OpenLinkedPty(QFile::encodeName(port).toStdString());
    QVERIFY(board.board >= 0);
    ::close(board.port);
    f.Fire("Timer");
    f.Fire("ReconnectTimer");
    QTest::qWait(1300);
    QCOMPARE(f.Label("Label4")->text(), state);
    QCOMPARE(serial.opens.load(), 1);
    ::close(board.board);
    form.close();
  }
};

CT_QTEST_MAIN(FaultTest)

#include "fault_test.moc"
