#include "driver/types/charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "driver/util/strings.h"

namespace varn::protocol {
namespace {

constexpr std::array<std::string_view, 4> kSupported = {kUtf8, kGb18030, kEucKr, kBig5};
// U+FFFD in UTF-8: what stands for a byte a lenient decoding cannot convert.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

Error failure(std::string_view text) {
  return Error::of(ErrorKind::Other, std::string(text));
}

}  // namespace

// One iconv conversion descriptor between UTF-8 and one supported set, in one direction.
class IconvConverter {
 public:
  // `charset` is a supported set's own spelling; `fromUtf8` chooses the direction.
  static Result<std::unique_ptr<IconvConverter>> open(std::string_view charset, bool fromUtf8) {
    std::string other(charset);
    iconv_t cd =
        fromUtf8 ? ::iconv_open(other.c_str(), "UTF-8") : ::iconv_open("UTF-8", other.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return failure(kUnsupportedCharset);
    return std::unique_ptr<IconvConverter>(new IconvConverter(cd, charset));
  }

  ~IconvConverter() { ::iconv_close(cd_); }
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  std::string_view charset() const { return charset_; }

  // Replaces `out` with the conversion of all of `in`, keeping `out`'s storage. False when `in`
  // holds an invalid sequence or ends inside a character, unless `replace` (into UTF-8 only)
  // puts U+FFFD in place of each byte that cannot be converted.
  bool convert(std::string_view in, std::string& out, bool replace = false) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    // Two bytes out per byte in covers every pair of these sets but the four-byte GB18030 forms;
    // the loop grows the output when a text needs more.
    out.resize(in.size() * 2 + 16);
    char* inNext = const_cast<char*>(in.data());  // iconv's signature; it never writes the input
    std::size_t inLeft = in.size();
    std::size_t produced = 0;
    bool flushing = false;
    for (;;) {
      char* outNext = out.data() + produced;
      std::size_t outLeft = out.size() - produced;
      // With no input left, a null source asks the converter to write out any pending state.
      std::size_t rc = flushing ? ::iconv(cd_, nullptr, nullptr, &outNext, &outLeft)
                                : ::iconv(cd_, &inNext, &inLeft, &outNext, &outLeft);
      produced = static_cast<std::size_t>(outNext - out.data());
      if (rc != static_cast<std::size_t>(-1)) {
        if (flushing) break;
        flushing = true;
        continue;
      }
      if (errno != E2BIG) {
        if (!replace || flushing || (errno != EILSEQ && errno != EINVAL)) return false;
        if (outLeft < kReplacement.size()) {
          out.resize(out.size() * 2);
          continue;
        }
        std::copy(kReplacement.begin(), kReplacement.end(), outNext);
        produced += kReplacement.size();
        ++inNext;
        --inLeft;
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        continue;
      }
      out.resize(out.size() * 2);
    }
    out.resize(produced);
    return true;
  }

 private:
  IconvConverter(iconv_t cd, std::string_view charset) : cd_(cd), charset_(charset) {}
  iconv_t cd_;
  std::string_view charset_;  // one of kSupported, which outlive every converter
};

std::optional<std::string_view> lookupCharset(std::string_view name) {
  for (std::string_view known : kSupported) {
    if (equalsIgnoreCase(name, known)) return known;
  }
  return std::nullopt;
}

std::string_view charsetOfServerEncoding(std::int32_t number) {
  switch (number) {
    case 1:
      return kUtf8;
    case 2:
      return kEucKr;
    default:
      return kGb18030;
  }
}

std::string_view sessionCharset(std::string_view charCode, std::string_view serverEncoding) {
  return charCode.empty() ? serverEncoding : charCode;
}

std::string_view serverMessageCharset(std::string_view sessionCharset, int language) {
  constexpr int kEnglish = 1;
  constexpr int kTraditionalChinese = 2;
  std::string_view set = sessionCharset;
  if (language != kEnglish && set == kEucKr) set = kGb18030;
  if (language == kTraditionalChinese && set != kUtf8) set = kBig5;
  return set;
}

namespace {

Result<std::string> convertOnce(std::string_view in, std::string_view charset, bool fromUtf8) {
  if (charset == kUtf8) return std::string(in);
  std::optional<std::string_view> known = lookupCharset(charset);
  if (!known) return failure(kUnsupportedCharset);
  VARN_ASSIGN_OR_RETURN(auto converter, IconvConverter::open(*known, fromUtf8));
  std::string out;
  if (!converter->convert(in, out)) return failure(fromUtf8 ? kEncodeFailed : kDecodeFailed);
  return out;
}

// Makes `slot` a converter for `charset`, keeping the one it holds when it already is.
Status keepConverter(std::unique_ptr<IconvConverter>& slot, std::string_view charset,
                     bool fromUtf8) {
  std::optional<std::string_view> known = lookupCharset(charset);
  if (!known) return failure(kUnsupportedCharset);
  if (slot && slot->charset() == *known) return okStatus();
  VARN_ASSIGN_OR_RETURN(slot, IconvConverter::open(*known, fromUtf8));
  return okStatus();
}

}  // namespace

Result<std::string> encodeText(std::string_view utf8, std::string_view charset) {
  return convertOnce(utf8, charset, true);
}

Result<std::string> decodeText(std::string_view bytes, std::string_view charset) {
  return convertOnce(bytes, charset, false);
}

CharsetCodec::CharsetCodec() = default;
CharsetCodec::~CharsetCodec() = default;
CharsetCodec::CharsetCodec(CharsetCodec&&) noexcept = default;
CharsetCodec& CharsetCodec::operator=(CharsetCodec&&) noexcept = default;

Result<std::string_view> CharsetCodec::encode(std::string_view utf8, std::string_view charset) {
  if (charset == kUtf8) return utf8;
  VARN_TRY(keepConverter(encoder_, charset, true));
  if (!encoder_->convert(utf8, output_)) return failure(kEncodeFailed);
  return std::string_view(output_);
}

Result<std::string_view> CharsetCodec::decode(std::string_view bytes, std::string_view charset) {
  if (charset == kUtf8) return bytes;
  VARN_TRY(keepConverter(decoder_, charset, false));
  if (!decoder_->convert(bytes, output_)) return failure(kDecodeFailed);
  return std::string_view(output_);
}

Result<std::string> CharsetCodec::decodeReplacing(std::string_view bytes,
                                                  std::string_view charset) {
  // Checked even from UTF-8: a text of the server's is shown, and must be valid where it is.
  VARN_TRY(keepConverter(lenientDecoder_, charset, false));
  std::string out;
  if (!lenientDecoder_->convert(bytes, out, /*replace=*/true)) return failure(kDecodeFailed);
  return out;
}

}  // namespace varn::protocol
