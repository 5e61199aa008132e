/*
 * Turns arbitrary bytes into text that a terminal shows without acting on it, and measures how
 * many columns a text takes. Both jobs walk the input through one strict UTF-8 decoder, which
 * yields a code point with its length, or nothing. Where it yields nothing, both step over a
 * single byte and try again, so a broken character does not hide the text after it.
 */
#include "shell/terminal_text.h"

#include <fmt/format.h>

#include <locale.h>

#include <cwchar>
#include <optional>

namespace varn::shell {

namespace {

struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};

// The code point at the start of `text`; nothing for a byte sequence that is not UTF-8 (overlong
// forms, surrogates and values past U+10FFFF included).
std::optional<Decoded> decodeUtf8(std::string_view text) {
  // `text` must not be empty; both callers test that first.
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t code = 0, minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below the 0x80 where two-byte forms
  // begin.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Decoded{code, length};
}

bool isControl(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
}

std::string escapeOf(char32_t code) {
  switch (code) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return code < 0x80 ? fmt::format("\\x{:02x}", static_cast<unsigned>(code))
                         : fmt::format("\\u{:04x}", static_cast<unsigned>(code));
  }
}

std::string escaped(std::string_view text, bool keepLayout) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::optional<Decoded> d = decodeUtf8(text);
    if (!d) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[0]));
      // E2 82 41 comes out as \xe2\x82A: the cut-off sequence is escaped byte by byte and the
      // letter survives.
      text.remove_prefix(1);
      continue;
    }
    // Even with keepLayout a carriage return is escaped, as it would let later text overwrite the
    // line.
    if (isControl(d->code) && !(keepLayout && (d->code == '\n' || d->code == '\t'))) {
      out += escapeOf(d->code);
    } else {
      out.append(text.substr(0, d->length));
    }
    text.remove_prefix(d->length);
  }
  return out;
}

}  // namespace

std::string printable(std::string_view text) {
  return escaped(text, false);
}

std::string printableMessage(std::string_view text) {
  return escaped(text, true);
}

std::size_t displayWidth(std::string_view text) {
  // Widths are those of Unicode, whatever locale the process runs in; C.UTF-8 is always there.
  static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  // uselocale() changes the calling thread only, and the previous locale is put back below. If the
  // locale could not be created, wcwidth() works in the thread's current one.
  const locale_t previous = unicode != locale_t{} ? ::uselocale(unicode) : locale_t{};
  std::size_t width = 0;
  while (!text.empty()) {
    const std::optional<Decoded> d = decodeUtf8(text);
    if (!d) {
      ++width;
      text.remove_prefix(1);
      continue;
    }
    const int columns = ::wcwidth(static_cast<wchar_t>(d->code));
    // wcwidth() gives -1 for a character it holds unprintable; counting that as one column keeps
    // the unsigned sum from wrapping.
    width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
    text.remove_prefix(d->length);
  }
  if (previous != locale_t{}) ::uselocale(previous);
  return width;
}

}  // namespace varn::shell
