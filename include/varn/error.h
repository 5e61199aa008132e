// The one error record of the whole stack. Driver failures carry a named code and a message id that
// is looked up in the current language when shown; server failures carry the server's own code and
// text; the access layer's own conditions (bad connection, no rows, ...) carry a kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "varn/export.h"

namespace varn {

enum class ErrorKind : std::uint8_t {
  Varn,             // driver or server error: code + message id (or server text) + detail
  BadConnection,    // "driver: bad connection": the pool discards the connection and retries
  NoRows,           // single-row query found nothing
  EndOfData,        // rows exhausted
  UnsupportedScan,  // access layer cannot convert into the target
  Canceled,         // context canceled or deadline exceeded
  Other,            // any other access-layer failure, text only
};

class VARN_EXPORT Error {
 public:
  Error() = default;

  // A driver or server error. `text` is a message id, or the server's text for server errors.
  static Error varn(std::int32_t code, std::string text, std::string detail = {});
  // An access-layer error of the given kind with a plain text.
  static Error of(ErrorKind kind, std::string text);

  ErrorKind kind() const { return kind_; }
  std::int32_t code() const { return code_; }
  const std::string& text() const { return text_; }
  const std::string& detail() const { return detail_; }
  const std::vector<void*>& stack() const { return stack_; }

  // Driver errors: "Error %d: %s" with the code and the catalogue text in the current language,
  // followed directly by the detail. Other kinds: their text.
  std::string message() const;

  // Two errors are the same named error when their codes are equal.
  bool sameAs(const Error& other) const { return kind_ == other.kind_ && code_ == other.code_; }

  Error& appendDetail(std::string_view more) {
    detail_.append(more);
    return *this;
  }

  // Whether the request this error ended cannot have run on the server, so that sending it again
  // cannot do its work twice: it never left whole (the session was found closed, the write
  // broke), or the server answered that it refused it. Recorded where the error arises, by the
  // only code that knows; an error made anywhere else answers false, the safe guess. The one
  // answer every layer that retries or replays a call asks.
  bool safeToRetry() const { return safeToRetry_; }
  Error& markSafeToRetry() {
    safeToRetry_ = true;
    return *this;
  }

 private:
  friend class ErrorTemplate;
  ErrorKind kind_ = ErrorKind::Other;
  std::int32_t code_ = 0;
  std::string text_;
  std::string detail_;
  std::vector<void*> stack_;
  bool safeToRetry_ = false;
};

// A named error of the driver's table: a process-wide template. Every raise makes a new record
// with the raiser's own detail and call stack, so concurrent raisers never share a detail.
class VARN_EXPORT ErrorTemplate {
 public:
  constexpr ErrorTemplate(std::int32_t code, std::string_view id) : code_(code), id_(id) {}
  std::int32_t code() const { return code_; }
  std::string_view id() const { return id_; }
  Error raise(std::string detail = {}) const;
  bool matches(const Error& e) const { return e.kind() == ErrorKind::Varn && e.code() == code_; }

 private:
  std::int32_t code_;
  std::string_view id_;
};

}  // namespace varn
