// Feeds the real window, on the real serial layer, a pseudo-terminal at a
// sustained 9600 baud (960 bytes a second) and compares what the board sent
// with what the log shows. Prints figures; asserts nothing.
//   bench_link_throughput [SECONDS]   (default 60)
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "bench/board_pty.h"
#include "link/posix_serial.h"
#include "ui/log_memo.h"
#include "ui/mainform.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication application(argc, argv);

  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  const int master = AttachBoardAsCom3("[comport]=COM3\n");
  if (master < 0) return 1;

  PosixSerialLibrary serial;
  TMainForm form(serial);
  auto* memo = form.findChild<LogMemo*>(QStringLiteral("Memo1"));
  const int linesBefore = memo->lines();

  // Printable bytes only, so that what the log shows is exactly what was sent.
  QByteArray sent;
  QElapsedTimer clock;
  clock.start();
  QTimer writer;
  writer.setInterval(10);
  QObject::connect(&writer, &QTimer::timeout, [&] {
    const qint64 due = clock.elapsed() * 960 / 1000;
    while (sent.size() < due) {
      const char byte = static_cast<char>('!' + sent.size() % 94);
      if (::write(master, &byte, 1) != 1) break;
      sent.append(byte);
    }
    if (clock.elapsed() >= seconds * 1000LL) writer.stop();
  });
  writer.start();
  while (writer.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  // Two more ticks for the last bytes.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

  QString shown;
  for (int line = linesBefore; line < memo->lines(); ++line) {
    QString text = memo->text(line);
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    shown += text;
  }
  form.close();
  ::close(master);

  const QByteArray shownBytes = shown.toLatin1();
  std::printf("sustained 9600 baud for %d s\n", seconds);
  std::printf("  bytes sent by the board : %lld\n", static_cast<long long>(sent.size()));
  std::printf("  bytes shown in the log  : %lld\n", static_cast<long long>(shownBytes.size()));
  std::printf("  log lines added         : %d\n", memo->lines() - linesBefore);
  std::printf("  identical               : %s\n", shownBytes == sent ? "yes" : "NO");
  return 0;
}
