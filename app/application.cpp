/*
 * Starts the Qt side of the program and keeps it running. TApplication::notify catches an
 * Exception thrown from any event handler and shows it, so the message loop goes on.
 * RunApplication names the application, sets its icon, shows the main window on `serial` and runs
 * the loop. DisplayAvailable is checked before any of this, from environment variables alone.
 */
#include "app/application.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ui/exception_box.h"
#include "ui/icon.h"
#include "ui/mainform.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const Exception& e) {
    ShowException(e);
    // Reports the event as unhandled; the exception stops here and never reaches Qt's loop.
    return false;
  }
}

int RunApplication(int argc, char** argv, SerialLibrary& serial) {
  TApplication application(argc, argv);
  try {
    TApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    TApplication::setWindowIcon(ApplicationIcon());
    const auto form = std::make_unique<TMainForm>(serial);
    form->show();
    TApplication::exec();
  } catch (const Exception& e) {
    ShowException(e);
  }
  return 0;
}

bool DisplayAvailable() {
#ifdef _WIN32
  // A Windows session always has its desktop to show windows on.
  return true;
#else
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    // A variable set to an empty value counts as unset, so an empty `DISPLAY` still ends in the
    // message below.
    return value != nullptr && *value != '\0';
  };
  // An explicit platform (offscreen, xcb with its own display, ...) is trusted.
  if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
  std::fputs(
      "commissioning-tool: no display to show the window on (DISPLAY is not set); "
      "start it from a desktop session, or under a virtual display: xvfb-run -a make run\n",
      stderr);
  return false;
#endif
}
