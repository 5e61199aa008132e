#include "odbc/text.h"

#include <algorithm>
#include <cstring>

namespace varn::odbc {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The code point at `i`, advancing `i`; U+FFFD for a malformed sequence.
char32_t nextUtf8(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i++);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
  if (lead >= 0xF5) extra = -1;
  if (extra < 0) return kReplacement;
  char32_t c = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (byte(i) & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (byte(i++) & 0x3F);
  }
  const bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return kReplacement;
  return c;
}

}  // namespace

std::optional<std::string> inText(const SQLCHAR* s, SQLINTEGER length) {
  if (!s) return std::string();
  const char* p = reinterpret_cast<const char*>(s);
  if (length == SQL_NTS) return std::string(p);
  if (length < 0) return std::nullopt;
  return std::string(p, static_cast<std::size_t>(length));
}

std::optional<std::string> inWide(const SQLWCHAR* s, SQLINTEGER length) {
  if (!s) return std::string();
  std::size_t n = 0;
  if (length == SQL_NTS) {
    while (s[n] != 0) ++n;
  } else if (length < 0) {
    return std::nullopt;
  } else {
    n = static_cast<std::size_t>(length);
  }
  std::u16string units(n, u'\0');
  for (std::size_t i = 0; i < n; ++i) units[i] = static_cast<char16_t>(s[i]);
  return fromUtf16(units);
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = nextUtf8(utf8, i);
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

bool outText(std::string_view text, SQLPOINTER buffer, SQLLEN capacity, SQLLEN* length,
             Diagnostics& diag) {
  if (length) *length = static_cast<SQLLEN>(text.size());
  if (!buffer) return true;  // the caller asked for the length alone
  if (capacity <= 0) {
    if (!text.empty()) diag.warn("01004", "String data, right truncated");
    return text.empty();
  }
  const std::size_t room = static_cast<std::size_t>(capacity) - 1;
  // Never cut inside a UTF-8 sequence: back up to the start of the one that does not fit.
  std::size_t n = std::min(room, text.size());
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buffer, text.data(), n);
  static_cast<char*>(buffer)[n] = '\0';
  if (n < text.size()) {
    diag.warn("01004", "String data, right truncated");
    return false;
  }
  return true;
}

bool outWide(std::string_view text, SQLPOINTER buffer, SQLLEN capacity, SQLLEN* length,
             bool inBytes, Diagnostics& diag) {
  const std::u16string wide = toUtf16(text);
  const SQLLEN unit = inBytes ? static_cast<SQLLEN>(sizeof(SQLWCHAR)) : 1;
  if (length) *length = static_cast<SQLLEN>(wide.size()) * unit;
  if (!buffer) return true;
  const SQLLEN chars = capacity / unit;
  if (chars <= 0) {
    if (!wide.empty()) diag.warn("01004", "String data, right truncated");
    return wide.empty();
  }
  std::size_t n = std::min(static_cast<std::size_t>(chars) - 1, wide.size());
  // Never split a surrogate pair.
  if (n < wide.size() && n > 0 && wide[n] >= 0xDC00 && wide[n] < 0xE000) --n;
  auto* out = static_cast<SQLWCHAR*>(buffer);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<SQLWCHAR>(wide[i]);
  out[n] = 0;
  if (n < wide.size()) {
    diag.warn("01004", "String data, right truncated");
    return false;
  }
  return true;
}

}  // namespace varn::odbc
