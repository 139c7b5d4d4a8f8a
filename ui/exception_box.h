#pragma once

#include <QString>
#include <functional>

#include "config/exception.h"

// The application's title: the task-bar text and the caption of the exception
// box. It differs from the window's caption by one letter, as it always has.
inline constexpr char ApplicationTitle[] = "DiSEqC commisioning tool";

// Shows `e` in a modal message box with the error icon and an OK button,
// captioned with the application title.
void ShowException(const Exception& e);

// Replaces the message box, e.g. with a recorder in tests. Returns the previous one.
using ExceptionPresenter = std::function<void(const QString& title, const QString& message)>;
ExceptionPresenter SetExceptionPresenter(ExceptionPresenter presenter);

// Runs an event handler; an Exception escaping it is shown and the program
// goes on.
template <typename Handler>
void Guarded(Handler&& handler) {
  try {
    handler();
  } catch (const Exception& e) {
    ShowException(e);
  }
}
