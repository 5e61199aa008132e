#include "driver/protocol/tls_stream.h"

#include <string>

namespace varn::protocol {
namespace {

// The session reports failures as communication errors already; the buffer adds that framing
// itself, so only the reason travels on.
Error reason(const Error& error) {
  std::string why = error.detail();
  if (!why.empty() && why.front() == '\n') why.erase(0, 1);
  return Error::of(ErrorKind::Other, why.empty() ? error.message() : why);
}

}  // namespace

StreamRead TlsStream::read(std::span<std::uint8_t> into) {
  Result<std::size_t> got = session_->read(into);
  if (!got.ok()) return {0, false, reason(got.error())};
  if (*got == 0) return {0, true, okStatus()};
  return {*got, false, okStatus()};
}

Status TlsStream::write(std::span<const std::uint8_t> bytes) {
  Status st = session_->writeAll(bytes);
  if (!st.ok()) return reason(st.error());
  return okStatus();
}

}  // namespace varn::protocol
