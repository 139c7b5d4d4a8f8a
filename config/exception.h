#pragma once

#include <exception>
#include <string>
#include <utility>

// The errors the application reports to the operator: a message box captioned
// with the application title and showing Message(). Anything not derived from
// Exception is not caught by the application's handlers.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

class EMathError : public Exception {
 public:
  using Exception::Exception;
};

// A value too large for single precision, at a conversion or a subtraction.
class EOverflow : public EMathError {
 public:
  EOverflow() : EMathError("Floating point overflow") {}
};

// Infinity minus infinity of the same sign.
class EInvalidOp : public EMathError {
 public:
  EInvalidOp() : EMathError("Invalid floating point operation") {}
};

// The link thread could not be started.
class EThread : public Exception {
 public:
  using Exception::Exception;
};
