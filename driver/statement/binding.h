// Parameter binding without a connection: the argument check, named arguments, the choice of
// each parameter's type from the server's description and the client value, the encoding loop
// and the final consistency pass. A statement calls these with its two parameter lists: as the
// prepare reply describes the parameters (server) and as the driver sends them (bind).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/types/bind_value.h"
#include "driver/types/composite/type_descriptor.h"
#include "driver/types/parameter.h"
#include "driver/types/value_encode.h"
#include "varn/result.h"
#include "varn/sql/value.h"

namespace varn::driver {

// Texts and byte strings this long or longer bind as CLOB and BLOB instead of VARCHAR and
// VARBINARY; character values longer than it are cut by the server.
inline constexpr std::size_t kMaxInlineLength = 8188;

// One argument as the caller passed it; an empty name is matched by position only.
struct NamedArgument {
  std::string name;
  types::BindValue value;
};

// The argument check the access layer runs on each argument: the kinds binding encodes pass,
// numbers at the width the caller gave them (sql::Value::width), unsigned integers of 2^63 and
// more become decimals, a VarnArgument gives up its value and a FailedArgument its error. Other
// driver values pass unchanged and are refused when they are encoded.
Result<types::BindValue> convertValue(const sql::Value& value);

// The arguments of one row for `serverParams`: each converted, and placed by name when any
// argument has one (sql::named), else by position. An output destination (sql::out, sql::inOut)
// stays in its place for the statement to deliver into after the execution.
Result<std::vector<types::BindValue>> bindValues(std::span<const types::Parameter> serverParams,
                                                 std::span<const sql::Value> args);

// The bind list a statement starts every execution from: the server's descriptions, none of
// them bound yet.
std::vector<types::Parameter> unboundParameters(std::span<const types::Parameter> serverParams);

// One value per parameter: the first argument whose name matches the parameter's name without
// regard to case, else the argument at the parameter's position, else NULL. Arguments whose
// name matches no parameter are ignored.
std::vector<types::BindValue> namedValueToValue(std::span<const types::Parameter> serverParams,
                                                std::span<const NamedArgument> args);

// NULL, and the NULL forms of decimals and timestamps.
bool checkNull(const types::BindValue& value);

// Chooses `bind`'s type, on the first row only (in a batch, row 0 decides for all rows): the
// server's type when it fixes it, when the value is NULL or when a mask marks a special kind;
// otherwise `clientType` with its default precision and scale.
void bindInParam(const types::Parameter& server, types::Parameter& bind, std::int32_t clientType,
                 bool isNull, bool firstRow);

// Encodes one row of arguments, choosing the types on the first row, then runs
// checkBindParameters. The result holds one value per parameter. More arguments than
// parameters fail with INVALID_PARAMETER_NUMBER; a kind no type is chosen for with
// RUZE_UNSUPPORTED_INPARAM_TYPE; the first encoder error is returned as it is. A CURSOR parameter
// is bound as an input-output NULL: the statement supplies the statement that fetches it. An
// output destination binds its current value when it is also an input, and nothing otherwise.
// A VarnArray or VarnStruct is bound to the type its name resolves to through `resolver` (one
// read from the server keeps its own type), and the parameter sends that type's descriptor.
Result<std::vector<types::EncodedValue>> encodeArgs(std::span<const types::Parameter> serverParams,
                                                    std::span<types::Parameter> bindParams,
                                                    std::span<const types::BindValue> args,
                                                    bool firstRow, types::EncodeSession session,
                                                    types::TypeResolver* resolver = nullptr);

// Parameters never bound fail with RUZE_UNBINDED_PARAMETER unless the server says they are
// output only, which send NULL. Input character values longer than kMaxInlineLength fail with
// RUZE_STRING_CUT; shorter ones raise the parameter's precision to the next step that holds
// them (see characterPrecision). `values` has one entry per parameter.
Status checkBindParameters(std::span<const types::Parameter> serverParams,
                           std::span<types::Parameter> bindParams,
                           std::span<types::EncodedValue> values);

// The precision step a character value of `length` bytes is sent with: 2047, 4094, 6141, 8188.
std::int32_t characterPrecision(std::int64_t length);

// The value check of connections and statements: refuses an empty driver value; the conversion of
// each kind to its wire form comes with binding.
Status convertNamedValue(sql::Value& value);

}  // namespace varn::driver
