#include "server/protocol/decimal_wire.h"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>
#include <mpfr.h>

#include "server/engine/server_errors.h"
#include "varn/big_float.h"
#include "varn/decimal.h"

namespace varn::server {
namespace {

// Enough binary digits to carry every decimal the wire holds (40 digits) exactly back to text.
constexpr mpfr_prec_t kDecimalBits = 256;

// The float path keeps the shortest digits that read back as the same 256-bit float. Two
// different decimals of at most 60 significant digits lie at least 10^-60 apart relative to their
// size, far more than the 2^-255 a 256-bit float can tell apart, so for them those digits are the
// text's own. Past this bound the float path rounds, and only it knows how.
constexpr std::size_t kMaxExactDigits = 60;
// Keeps the power of ten far inside the bounds the float path checks.
constexpr std::size_t kMaxExactText = 200;

Error conversion(const ColumnType& type, std::string_view what) {
  return serverError(kErrConversion, fmt::format("cannot send {} as {}", what, type.typeName));
}

}  // namespace

std::optional<Bytes> decimalWireOfPlainText(std::string_view text) {
  if (text.empty() || text.size() > kMaxExactText) return std::nullopt;
  std::size_t pos = 0;
  int sign = 1;
  if (text[0] == '+' || text[0] == '-') {
    sign = text[0] == '-' ? -1 : 1;
    ++pos;
  }
  std::string digits;
  std::int64_t weight = 0;
  bool point = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c >= '0' && c <= '9') {
      if (c != '0' || !digits.empty()) digits.push_back(c);
      if (point) --weight;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  // "-", "." and "+." hold no digit at all.
  if (text.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  const std::size_t last = digits.find_last_not_of('0');
  if (last != std::string::npos && last + 1 > kMaxExactDigits) return std::nullopt;
  auto bytes = types::encodeDecimalDigits(sign, std::move(digits), weight);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes).value();
}

Result<Bytes> decimalWireThroughFloat(const std::string& text, const ColumnType& type) {
  types::BigFloat value(kDecimalBits);
  char* end = nullptr;
  mpfr_strtofr(value.get(), text.c_str(), &end, 10, MPFR_RNDN);
  if (text.empty() || end != text.c_str() + text.size()) {
    return conversion(type, fmt::format("\"{}\"", text));
  }
  VARN_ASSIGN_OR_RETURN(types::VarnDecimal decimal,
                        types::VarnDecimal::newDecimal(value, type.precision, type.scale));
  return types::encodeDecimal(decimal);
}

Result<Bytes> encodeDecimalCell(const Cell& cell, const ColumnType& type) {
  auto fromText = [&](std::string_view text) -> Result<Bytes> {
    if (std::optional<Bytes> exact = decimalWireOfPlainText(text)) return std::move(*exact);
    return decimalWireThroughFloat(std::string(text), type);
  };
  if (const auto* t = std::get_if<DecimalText>(&cell)) return fromText(t->text);
  if (const auto* i = std::get_if<std::int64_t>(&cell)) {
    char buffer[24];
    const auto written = std::to_chars(std::begin(buffer), std::end(buffer), *i);
    return fromText(std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer)));
  }
  if (const auto* d = std::get_if<double>(&cell)) {
    VARN_ASSIGN_OR_RETURN(types::VarnDecimal decimal, types::VarnDecimal::fromFloat64(*d));
    return types::encodeDecimal(decimal);
  }
  if (const auto* s = std::get_if<std::string>(&cell)) return fromText(*s);
  return conversion(type, "a non-number");
}

}  // namespace varn::server
