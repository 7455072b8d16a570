#pragma once
// The exception family of the whole program: one root carrying a message, and the kinds the
// engine raises by name.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text that is not a number.
class EConvertError : public Exception {
  using Exception::Exception;
};
// An index outside a list, or a list operation that cannot be done.
class EListError : public Exception {
  using Exception::Exception;
};
// The platform's message for a list index that is out of range.
inline EListError ListIndexError(long long Index) {
  return EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// An object that is not of the class it was taken for.
class EInvalidCast : public Exception {
  using Exception::Exception;
};
// A picture that cannot be read or written.
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};
// A floating-point operation without a valid result (a zero vector normalised, say).
class EInvalidOp : public Exception {
  using Exception::Exception;
};
// A stream that cannot be read or written as asked.
class EStreamError : public Exception {
  using Exception::Exception;
};
// A file that cannot be opened.
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
// A file that cannot be created.
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};
// A resource (memory for a picture, a device) that the system cannot provide.
class EOutOfResources : public Exception {
  using Exception::Exception;
};
