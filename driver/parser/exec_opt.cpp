/*
 * Replaces literals in a statement by "?" and returns their values as encoded parameters. execOpt
 * lexes the text, passes on only statements that begin with one of four verbs, keeps the tokens
 * shapeLiterals marks, and asks toConstant about the others. The answer is a parameter, a decision
 * to leave the token, or an error that ends the call. Placeholders and parameters are appended
 * together, so the added "?" marks and the parameters have the same order. The new text is built
 * from tokens alone: whatever lex does not return as a token is absent from it.
 */
#include "driver/parser/exec_opt.h"

#include <bit>
#include <charconv>
#include <limits>

#include "driver/errors.h"
#include "driver/parser/lexer.h"
#include "driver/parser/literal_roles.h"
#include "driver/types/type_codes.h"
#include "driver/util/little_endian.h"
#include "driver/util/strings.h"
#include "varn/decimal.h"

namespace varn::parser {
namespace {

// The decimal reader keeps about 19 significant digits; a literal with more goes inline so that
// the server, not a rounded copy, sees its exact value.
constexpr std::size_t kMaxExactDecimalDigits = 18;

// A token's parameter, or nullopt when the token stays in the text.
using Constant = Result<std::optional<OptParameter>>;

// A successful Result holding an empty optional, which the caller can tell from an error.
Constant staysInText() {
  return std::optional<OptParameter>();
}

// Absent `bytes` stand for SQL NULL, which differs from a present but empty value.
std::optional<OptParameter> makeParameter(std::int32_t code, std::int32_t prec,
                                          std::optional<types::Bytes> bytes) {
  OptParameter opt;
  opt.parameter.column.colType = code;
  opt.parameter.column.prec = prec;
  opt.parameter.column.scale = 0;
  opt.parameter.typeFlag = types::TypeFlag::kClient;
  opt.parameter.ioType = types::IoType::kIn;
  opt.value.bytes = std::move(bytes);
  return opt;
}

template <typename T>
types::Bytes littleEndian(T value) {
  types::Bytes bytes(sizeof(T));
  protocol::storeLittleEndian<T>(bytes.data(), value);
  return bytes;
}

Error unparsable(const LVal& token) {
  return errors::RUZE_DATA_CONVERTION_ERROR.raise("\t" + token.value);
}

// 2147483647 goes as a four-byte INT, 2147483648 as an eight-byte BIGINT. A text parseInt64
// rejects fails the call rather than staying inline.
Constant integerConstant(const LVal& token) {
  auto value = parseInt64(token.value);
  if (!value) return unparsable(token);
  if (*value <= std::numeric_limits<std::int32_t>::max()) {
    return makeParameter(types::kInt, 4, littleEndian(static_cast<std::int32_t>(*value)));
  }
  return makeParameter(types::kBigint, 8, littleEndian(*value));
}

Constant doubleConstant(const LVal& token) {
  double value = 0;
  const char* end = token.value.data() + token.value.size();
  auto [stop, ec] = std::from_chars(token.value.data(), end, value);
  // The whole token must be consumed and the value must fit: "1e999" is out of range and gives an
  // error.
  if (ec != std::errc() || stop != end) return unparsable(token);
  return makeParameter(types::kDouble, 8, littleEndian(std::bit_cast<std::uint64_t>(value)));
}

// Counts from the first non-zero digit and ignores sign and point. Later zeros count: "0.00120"
// has 3.
std::size_t significantDigits(std::string_view number) {
  std::size_t count = 0;
  for (char c : number) {
    if (c >= '1' && c <= '9')
      ++count;
    else if (c == '0' && count > 0)
      ++count;
  }
  return count;
}

Constant decimalConstant(const LVal& token) {
  VARN_ASSIGN_OR_RETURN(auto decimal, types::VarnDecimal::fromString(token.value));
  VARN_ASSIGN_OR_RETURN(auto bytes, types::encodeDecimal(decimal));
  return makeParameter(types::kDecimal, 0, std::move(bytes));
}

Constant stringConstant(const LVal& token, std::string_view charset, bool backslashEscapes,
                        protocol::CharsetCodec& codec) {
  // Escapes belong to the source text, so they are resolved before the conversion to the server's
  // charset.
  std::string value = backslashEscapes ? resolveBackslashes(token.value) : token.value;
  VARN_ASSIGN_OR_RETURN(auto encoded, codec.encode(value, charset));
  // The precision is the same for every length, so statements that differ only in a text's length
  // get equal descriptors.
  return makeParameter(types::kVarchar, kOptVarcharPrecision,
                       types::Bytes(encoded.begin(), encoded.end()));
}

Constant toConstant(const LVal& token, std::string_view charset, bool backslashEscapes,
                    protocol::CharsetCodec& codec) {
  switch (token.kind) {
    case LexKind::kInteger:
      return integerConstant(token);
    case LexKind::kExpNumber:
      return doubleConstant(token);
    case LexKind::kDecimal:
      // 18 significant digits still become a parameter; 19 stay in the text.
      if (significantDigits(token.value) > kMaxExactDecimalDigits) return staysInText();
      return decimalConstant(token);
    case LexKind::kString:
      // Measured on the token's text, before escapes are resolved and the charset is applied; a
      // text of exactly the limit already stays inline.
      if (token.value.size() >= kMaxOptStringBytes) return staysInText();
      return stringConstant(token, charset, backslashEscapes, codec);
    case LexKind::kNull:
      return makeParameter(types::kNull, 0, std::nullopt);
    default:
      return staysInText();
  }
}

// Looks at the first token only, in any letter case. A statement opening with WITH or a
// parenthesis is therefore left unchanged.
bool startsWithVerb(const std::vector<LVal>& tokens) {
  if (tokens.empty() || tokens.front().kind != LexKind::kWord) return false;
  const std::string& first = tokens.front().value;
  for (std::string_view verb : {"INSERT", "SELECT", "UPDATE", "DELETE"}) {
    if (equalsIgnoreCase(first, verb)) return true;
  }
  return false;
}

}  // namespace

// Gives the raw encoded bytes, not printable digits: an INT yields four little-endian bytes. NULL
// and an empty text both come back empty; `value.bytes` tells them apart.
std::string OptParameter::text() const {
  return value.bytes ? std::string(value.bytes->begin(), value.bytes->end()) : std::string();
}

std::string resolveBackslashes(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out.push_back(value[i]);
      continue;
    }
    // Steps onto the escaped character, so a doubled backslash yields one and does not start a new
    // escape. A lone backslash at the end is dropped.
    if (++i == value.size()) break;
    switch (value[i]) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      default:
        // An unlisted escape loses only its backslash: "\%" becomes "%".
        out.push_back(value[i]);
        break;
    }
  }
  return out;
}

Result<ExecOptResult> execOpt(std::string_view sql, std::string_view charset, bool backslashEscapes,
                              protocol::CharsetCodec& codec) {
  VARN_ASSIGN_OR_RETURN(auto tokens, lex(sql, backslashEscapes));
  ExecOptResult result;
  // Lexing comes first, so a lexical error is returned for other statements too; otherwise they
  // come back as given, without parameters.
  if (!startsWithVerb(tokens)) {
    result.sql = std::string(sql);
    return result;
  }
  result.sql.reserve(sql.size());
  // One flag per token, read with the same index as `tokens`.
  const std::vector<bool> syntax = shapeLiterals(tokens);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const LVal& token = tokens[i];
    if (syntax[i]) {
      // Copied by source offsets rather than from token.value, which keeps the token's original
      // spelling.
      result.sql += sql.substr(token.begin, token.end - token.begin);
      continue;
    }
    VARN_ASSIGN_OR_RETURN(auto constant, toConstant(token, charset, backslashEscapes, codec));
    if (!constant) {
      result.sql += sql.substr(token.begin, token.end - token.begin);
      continue;
    }
    result.sql += '?';
    result.parameters.push_back(std::move(*constant));
  }
  return result;
}

}  // namespace varn::parser
