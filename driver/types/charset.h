// Text between the client's UTF-8 and the server's character set. The supported sets are UTF-8,
// GB18030, EUC-KR and BIG5, named as IANA does and looked up without regard to case.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "varn/result.h"

namespace varn::protocol {

class IconvConverter;

inline constexpr std::string_view kUtf8 = "UTF-8";
inline constexpr std::string_view kGb18030 = "GB18030";
inline constexpr std::string_view kEucKr = "EUC-KR";
inline constexpr std::string_view kBig5 = "BIG5";

// Failure texts of the codec.
inline constexpr std::string_view kUnsupportedCharset = "Unsupported Charset!";
inline constexpr std::string_view kEncodeFailed = "UTF8 To Charset error!";
inline constexpr std::string_view kDecodeFailed = "Charset To UTF8 error!";

// The supported set's own spelling of `name`, or nullopt for a set not supported.
std::optional<std::string_view> lookupCharset(std::string_view name);

// The set a server announces by its encoding number: 1 UTF-8, 2 EUC-KR, anything else GB18030.
std::string_view charsetOfServerEncoding(std::int32_t number);

// The session's set: the connector's override when it has one, else the server's encoding.
std::string_view sessionCharset(std::string_view charCode, std::string_view serverEncoding);

// The set the server writes its error texts in, for a session set and the process-wide language
// (0 Simplified Chinese, 1 English, 2 Traditional Chinese).
std::string_view serverMessageCharset(std::string_view sessionCharset, int language);

// One-off conversions for callers without a connection; each opens its own converter.
Result<std::string> encodeText(std::string_view utf8, std::string_view charset);
Result<std::string> decodeText(std::string_view bytes, std::string_view charset);

// The converters and the output buffer of one connection, reused by every conversion on it. The
// view a conversion returns is the input itself when `charset` is exactly "UTF-8" (no copy),
// otherwise this codec's output buffer: valid until the codec's next conversion, and never to
// be passed back into it. Not locked: the connection serialises its traffic.
class CharsetCodec {
 public:
  CharsetCodec();
  ~CharsetCodec();
  CharsetCodec(CharsetCodec&&) noexcept;
  CharsetCodec& operator=(CharsetCodec&&) noexcept;

  // UTF-8 to `charset`.
  Result<std::string_view> encode(std::string_view utf8, std::string_view charset);
  // `charset` to UTF-8.
  Result<std::string_view> decode(std::string_view bytes, std::string_view charset);
  // `charset` to valid UTF-8, U+FFFD standing for each byte that does not convert: for the
  // server's own texts (errors, print output), where one bad byte must not hide the rest. Data
  // is decoded strictly, by `decode`. Fails only for a set not supported.
  Result<std::string> decodeReplacing(std::string_view bytes, std::string_view charset);

 private:
  std::unique_ptr<IconvConverter> encoder_;
  std::unique_ptr<IconvConverter> decoder_;
  std::unique_ptr<IconvConverter> lenientDecoder_;
  std::string output_;
};

}  // namespace varn::protocol
