// Constant extraction: the literals of a direct INSERT, SELECT, UPDATE or DELETE become "?" and
// travel as typed parameters, so the server can reuse one plan for texts that differ only in
// their constants.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/types/charset.h"
#include "driver/types/parameter.h"
#include "driver/types/value_encode.h"
#include "varn/result.h"

namespace varn::parser {

// One extracted constant: an input parameter of the literal's type (its code, precision and
// scale in `parameter.column`) and its wire bytes (none for NULL).
struct OptParameter {
  types::Parameter parameter;
  types::EncodedValue value;

  // The bytes as text, for logs.
  std::string text() const;
};

struct ExecOptResult {
  std::string sql;
  std::vector<OptParameter> parameters;
};

// Literals that go inline because they do not fit a parameter: string literals from this many
// bytes up.
inline constexpr std::size_t kMaxOptStringBytes = 32768;
inline constexpr std::int32_t kOptVarcharPrecision = 8188;

// `sql` with its literals replaced, and the constants in order. A text that does not begin with
// one of the four verbs (leading white space or a comment counts as a beginning) comes back
// unchanged with no constants. Any failure (a lexical error, a number that does not parse, text
// the character set cannot hold) is returned; the caller then runs the original text without
// constants. Strings are encoded in `charset` through `codec`; with `backslashEscapes` (the
// session's backslash flag) the literals are scanned as the server reads them and their
// backslash escapes are resolved first. Literals that are part of the statement's shape
// (`shapeLiterals`) stay in the text, and literals that stay keep their source bytes.
Result<ExecOptResult> execOpt(std::string_view sql, std::string_view charset, bool backslashEscapes,
                              protocol::CharsetCodec& codec);

// A string literal's value with \b, \f, \n, \r, \t resolved, any other escaped character kept
// without its backslash, and a final lone backslash dropped.
std::string resolveBackslashes(std::string_view value);

}  // namespace varn::parser
