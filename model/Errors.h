// The one family of errors the program raises. Each carries the exact text the user sees
// (the error display adds the final period); file errors also carry their numeric code.
#pragma once

#include <stdexcept>
#include <string>

namespace velmora {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A field's text that is not a number: "'%s' is not a valid ... value".
class ConvertError : public Error {
 public:
  using Error::Error;
};

// Division by zero, invalid operation or overflow in the floating-point arithmetic.
class MathError : public Error {
 public:
  using Error::Error;
};

// A property set outside its range, e.g. "TProgressBar property out of range".
class RangeError : public Error {
 public:
  using Error::Error;
};

// A failed file operation. code is the operating system's error number, or one of the
// program's own codes (2, 3, 4, 5, 106) chosen by the cause.
class InOutError : public Error {
 public:
  InOutError(int code, const std::string& message) : Error(message), m_code(code) {}
  int Code() const noexcept { return m_code; }

 private:
  int m_code;
};

}  // namespace velmora
