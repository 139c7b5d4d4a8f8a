#pragma once

#include <QApplication>

class SerialLibrary;

// The application object: it reports an Exception that escapes an event
// handler in the exception box, and the message loop goes on.
class TApplication final : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The whole run: application, main window on `serial`, message loop. An
// Exception escaping start-up is shown and ends the run. Returns 0 on every path.
int RunApplication(int argc, char** argv, SerialLibrary& serial);

// Whether a window can be shown at all; otherwise explains on stderr.
bool DisplayAvailable();
