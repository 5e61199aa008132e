/*
 * Builds the driver's error values, renders their messages and stops the process when a Result is
 * misused. An error raised from a template carries a call stack, while one made directly by the
 * factories gets none here.
 */
#include "driver/errors.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "driver/i18n/catalogue.h"

namespace varn {
namespace {

// At most 32 return addresses, starting at the raiser's caller.
std::vector<void*> captureStack() {
  // Two slots beyond the 32 hold captureStack and raise themselves, which are skipped: 10 captured
  // frames give 8 addresses, and 2 or fewer give none.
  void* frames[34];
  int n = ::backtrace(frames, 34);
  if (n <= 2) return {};
  return std::vector<void*>(frames + 2, frames + n);
}

}  // namespace

Error Error::varn(std::int32_t code, std::string text, std::string detail) {
  Error e;
  e.kind_ = ErrorKind::Varn;
  e.code_ = code;
  e.text_ = std::move(text);
  e.detail_ = std::move(detail);
  return e;
}

Error Error::of(ErrorKind kind, std::string text) {
  Error e;
  e.kind_ = kind;
  e.text_ = std::move(text);
  return e;
}

// For the Varn kind, text_ is a catalogue key looked up at each call, so the wording follows the
// language current at that moment; the detail is appended untranslated.
std::string Error::message() const {
  if (kind_ != ErrorKind::Varn) return text_ + detail_;
  return fmt::format("Error {}: {}{}", code_, i18n::get(text_, i18n::currentLanguage()), detail_);
}

namespace detail {

// A null `held` means the Result holds a value. The reason goes to stderr before the abort, as
// nothing can be returned to the caller.
void resultMisused(const char* asked, const Error* held) {
  const std::string why =
      held != nullptr ? "it holds the error: " + held->message() : std::string("it holds a value");
  std::fprintf(stderr, "varn: %s of a Result, but %s\n", asked, why.c_str());
  std::abort();
}

}  // namespace detail

Error ErrorTemplate::raise(std::string detail) const {
  Error e = Error::varn(code_, std::string(id_), std::move(detail));
  e.stack_ = captureStack();
  return e;
}

}  // namespace varn
