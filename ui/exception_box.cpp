/*
 * Shows exceptions through a replaceable presenter that defaults to a modal critical message box.
 */
#include "ui/exception_box.h"

#include <QMessageBox>
#include <utility>

#include "ui/ansi.h"

namespace {

void ShowMessageBox(const QString& title, const QString& message) {
  QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok);
  box.exec();
}

ExceptionPresenter& Presenter() {
  // A function-local static built on first use; SetExceptionPresenter swaps it and returns the old
  // one so it can be restored.
  static ExceptionPresenter presenter = ShowMessageBox;
  return presenter;
}

}  // namespace

void ShowException(const Exception& e) {
  // The message is decoded as Windows-1252 bytes; the ASCII title is read as Latin-1.
  Presenter()(QString::fromLatin1(ApplicationTitle), FromAnsi(e.Message()));
}

ExceptionPresenter SetExceptionPresenter(ExceptionPresenter presenter) {
  return std::exchange(Presenter(), std::move(presenter));
}
