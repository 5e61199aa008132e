#include "driver/statement/binding.h"

#include <fmt/format.h>

#include <limits>

#include "driver/errors.h"
#include "driver/types/composite/composite_encode.h"
#include "driver/types/lob_encode.h"
#include "driver/types/type_codes.h"
#include "driver/util/strings.h"
#include "varn/composite.h"
#include "varn/sql/args.h"

namespace varn::driver {
namespace {

using types::BindValue;
using types::Column;
using types::EncodedValue;
using types::EncodeSession;
using types::IoType;
using types::Parameter;

// The precision steps a character parameter is raised through.
constexpr std::int32_t kCharacterSteps[] = {2047, 4094, 6141, 8188};

// Merges several lambdas into one visitor. An exact match wins over a conversion, and a plain
// lambda wins over a generic one that fits equally well, so a trailing `const auto&` lambda takes
// just the alternatives without a lambda of their own.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// Server types for which an empty text means no value rather than an empty one.
bool emptyTextIsNull(std::int32_t code) {
  // The range test relies on the numeric order of the type codes: whatever lies between kTinyint
  // and kDouble counts as a number here.
  return code == types::kBit || (code >= types::kTinyint && code <= types::kDouble) ||
         code == types::kBoolean || types::isDateTimeType(code) || types::isIntervalType(code);
}

// The type a composite value is bound to: its own when it was read from the server, else the one
// its name resolves to, else the parameter's.
Result<std::shared_ptr<const types::TypeDescriptor>> compositeType(
    const types::CompositeData& value, const Parameter& server, types::TypeResolver* resolver) {
  // A value that carries a name skips this line even when bound, and is looked up by that name if
  // there is a resolver. Without a resolver it falls through to the parameter's type.
  if (value.bound() && value.typeName.empty()) return value.type;
  if (!value.typeName.empty() && resolver != nullptr) return resolver->describe(value.typeName);
  if (server.column.typeDescriptor) return server.column.typeDescriptor;
  return errors::RUZE_INVALID_COMPLEX_TYPE_NAME.raise("\ta composite argument without a type name");
}

// Binds argument `arg` of one row to `bind`: chooses the type, then encodes with it.
Result<EncodedValue> bindArgument(const BindValue& arg, const Parameter& server, Parameter& bind,
                                  bool firstRow, EncodeSession session,
                                  types::TypeResolver* resolver) {
  auto asNull = [&]() -> Result<EncodedValue> {
    bindInParam(server, bind, types::kNull, true, firstRow);
    return EncodedValue{};
  };
  // Tested before the null check, so a cursor parameter is bound as a cursor even when its
  // argument is null. No value is encoded for it.
  if (server.column.colType == types::kCursor) {
    bindInParam(server, bind, types::kCursor, false, firstRow);
    bind.ioType = IoType::kInOut;
    return EncodedValue{};
  }
  if (checkNull(arg)) return asNull();
  // The column to encode with once the argument has chosen `code`.
  auto chosen = [&](std::int32_t code) -> const Column& {
    bindInParam(server, bind, code, false, firstRow);
    return bind.column;
  };
  // A composite value goes with its own type, which the server checks against the parameter's.
  auto composite = [&](const types::CompositeData& value, auto bindTo,
                       auto encode) -> Result<EncodedValue> {
    // Type lookup and binding come before `chosen`, so if either fails the parameter has not been
    // changed yet.
    VARN_ASSIGN_OR_RETURN(auto type, compositeType(value, server, resolver));
    VARN_ASSIGN_OR_RETURN(auto bound, bindTo(value, type, session));
    chosen(type->colType);
    // Has to follow `chosen`, which on the first row copies the server's descriptor into the
    // column and would overwrite this one.
    if (firstRow) bind.column.typeDescriptor = type;
    return encode(*bound, bind.column, session);
  };
  // A parameter typed by the client takes the interval's own qualifier and precisions.
  auto interval = [&](const auto& v, std::int32_t code) {
    const Column& column = chosen(code);
    // `column` refers to bind.column, so this sees the type bindInParam settled on. If the
    // server's type was kept and differs from the interval's, or a scale is already set, the
    // column stays as it is.
    if (firstRow && column.colType == code && column.scale == 0) {
      bind.column.scale = v.scaleForSvr;
    }
    return types::fromInterval(v, bind.column, session);
  };
  // The code given to `chosen` is a proposal that bindInParam may overrule with the server's type,
  // and after the first row it has no effect. Unsigned integers propose the next wider signed
  // type: a uint8_t of 200 exceeds the 127 an int8_t can hold, so it goes as kSmallint, and a
  // uint32_t goes as kBigint for the same reason.
  return std::visit(
      Overloaded{
          [&](std::monostate) { return asNull(); },
          [&](bool v) { return types::fromBool(v, chosen(types::kTinyint), session); },
          [&](std::int8_t v) { return types::fromInt64(v, chosen(types::kTinyint), session); },
          [&](std::int16_t v) { return types::fromInt64(v, chosen(types::kSmallint), session); },
          [&](std::int32_t v) { return types::fromInt64(v, chosen(types::kInt), session); },
          [&](std::int64_t v) { return types::fromInt64(v, chosen(types::kBigint), session); },
          [&](std::uint8_t v) { return types::fromInt64(v, chosen(types::kSmallint), session); },
          [&](std::uint16_t v) { return types::fromInt64(v, chosen(types::kInt), session); },
          [&](std::uint32_t v) { return types::fromInt64(v, chosen(types::kBigint), session); },
          [&](float v) { return types::fromFloat32(v, chosen(types::kReal), session); },
          [&](double v) { return types::fromFloat64(v, chosen(types::kDouble), session); },
          [&](const std::string& v) -> Result<EncodedValue> {
            // An empty text for an integer or date parameter has nothing to parse and is sent as
            // null; for a character parameter it stays an empty text.
            if (v.empty() && emptyTextIsNull(server.column.colType)) return asNull();
            // The limit itself is excluded: a text of exactly kMaxInlineLength bytes already
            // proposes kClob.
            const std::int32_t code = v.size() < kMaxInlineLength ? types::kVarchar : types::kClob;
            return types::fromString(v, chosen(code), session);
          },
          [&](const std::vector<std::uint8_t>& v) {
            const std::int32_t code =
                v.size() < kMaxInlineLength ? types::kVarbinary : types::kBlob;
            return types::fromBytes(v, chosen(code), session);
          },
          [&](const types::ClientTime& v) {
            return types::fromTime(v, chosen(types::kDatetime), session);
          },
          [&](const types::VarnTimestamp& v) {
            return types::fromTime(v.toTime(), chosen(types::kDatetime), session);
          },
          [&](const types::VarnDecimal& v) {
            return types::fromDecimal(v, chosen(types::kDecimal), session);
          },
          [&](const types::VarnIntervalYM& v) { return interval(v, types::kIntervalYm); },
          [&](const types::VarnIntervalDT& v) { return interval(v, types::kIntervalDt); },
          [&](const std::shared_ptr<const sql::DriverValue>& v) -> Result<EncodedValue> {
            // The driver kinds are told apart by trying one cast after another. checkNull has
            // caught the null pointer by now, but not an object whose valid() is false, so the
            // kinds that have such a state test it here.
            if (const auto* out = dynamic_cast<const sql::OutArg*>(v.get())) {
              // Output only: left unbound, which the consistency pass accepts for a parameter
              // the server describes as output.
              if (!out->in()) return EncodedValue{};
              // The input half of an in/out argument goes through conversion and binding again, so
              // it follows the same type and null rules as a plain argument.
              VARN_ASSIGN_OR_RETURN(BindValue input, convertValue(out->input()));
              return bindArgument(input, server, bind, firstRow, session, resolver);
            }
            if (const auto* blob = dynamic_cast<const types::VarnBlob*>(v.get())) {
              if (!blob->valid()) return asNull();
              return types::fromBlob(*blob, chosen(types::kBlob), session);
            }
            if (const auto* clob = dynamic_cast<const types::VarnClob*>(v.get())) {
              if (!clob->valid()) return asNull();
              return types::fromClob(*clob, chosen(types::kClob), session);
            }
            if (const auto* reader = dynamic_cast<const types::VarnReader*>(v.get())) {
              return types::fromReader(reader->source(), chosen(types::kBlob), session);
            }
            if (const auto* array = dynamic_cast<const types::VarnArray*>(v.get())) {
              if (!array->valid()) return asNull();
              return composite(*array->data(), types::bindArray, types::fromArray);
            }
            if (const auto* structure = dynamic_cast<const types::VarnStruct*>(v.get())) {
              if (!structure->valid()) return asNull();
              return composite(*structure->data(), types::bindStruct, types::fromStruct);
            }
            return errors::RUZE_UNSUPPORTED_INPARAM_TYPE.raise(
                fmt::format("\targument of type {}", v->typeName()));
          },
      },
      arg);
}

// A number given in a narrow width binds with the server type of that width.
BindValue narrowed(std::int64_t v, sql::Value::Width width) {
  using W = sql::Value::Width;
  switch (width) {
    case W::kInt8:
      return static_cast<std::int8_t>(v);
    case W::kInt16:
      return static_cast<std::int16_t>(v);
    case W::kInt32:
      return static_cast<std::int32_t>(v);
    default:
      return v;
  }
}

BindValue narrowed(std::uint64_t v, sql::Value::Width width) {
  using W = sql::Value::Width;
  switch (width) {
    case W::kUInt8:
      return static_cast<std::uint8_t>(v);
    case W::kUInt16:
      return static_cast<std::uint16_t>(v);
    case W::kUInt32:
      return static_cast<std::uint32_t>(v);
    default:
      return static_cast<std::int64_t>(v);
  }
}

}  // namespace

Result<BindValue> convertValue(const sql::Value& value) {
  const sql::Value::Width width = value.width();
  return std::visit(
      Overloaded{
          [width](std::int64_t v) -> Result<BindValue> { return narrowed(v, width); },
          [width](double v) -> Result<BindValue> {
            if (width == sql::Value::Width::kFloat32) return BindValue(static_cast<float>(v));
            return BindValue(v);
          },
          [width](std::uint64_t v) -> Result<BindValue> {
            if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
              return narrowed(v, width);
            }
            static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
            VARN_ASSIGN_OR_RETURN(
                types::VarnDecimal decimal,
                types::VarnDecimal::fromBigInt(mpz_class(static_cast<unsigned long>(v))));
            return BindValue(std::move(decimal));
          },
          [](const std::shared_ptr<const sql::DriverValue>& v) -> Result<BindValue> {
            if (!v) return BindValue();
            if (const auto* argument = dynamic_cast<const types::VarnArgument*>(v.get())) {
              return argument->value();
            }
            if (const auto* failed = dynamic_cast<const types::FailedArgument*>(v.get())) {
              return failed->error();
            }
            return BindValue(v);
          },
          [](const auto& v) -> Result<BindValue> { return BindValue(v); },
      },
      value.storage());
}

Result<std::vector<BindValue>> bindValues(std::span<const Parameter> serverParams,
                                          std::span<const sql::Value> args) {
  std::vector<NamedArgument> converted(args.size());
  bool anyNamed = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const sql::Value* value = &args[i];
    if (const auto* driverValue = args[i].get<std::shared_ptr<const sql::DriverValue>>()) {
      // The name is taken off before conversion, because convertValue would pass a NamedArg on as
      // an ordinary driver value, for which bindArgument has no case.
      if (const auto* named = dynamic_cast<const sql::NamedArg*>(driverValue->get())) {
        converted[i].name = named->name();
        value = &named->value();
        anyNamed = true;
      }
    }
    VARN_ASSIGN_OR_RETURN(converted[i].value, convertValue(*value));
  }
  // A single named argument switches the whole call to matching by name, and the result then has
  // one value per parameter. Without names the values keep the order and number of the arguments.
  if (anyNamed) return namedValueToValue(serverParams, converted);
  std::vector<BindValue> values;
  values.reserve(converted.size());
  for (NamedArgument& arg : converted) values.push_back(std::move(arg.value));
  return values;
}

// kUnbound marks parameters that no argument has reached yet. checkBindParameters looks for that
// mark to find missing input, so the list must start out this way before the first row.
std::vector<Parameter> unboundParameters(std::span<const Parameter> serverParams) {
  std::vector<Parameter> params(serverParams.begin(), serverParams.end());
  for (Parameter& param : params) param.ioType = IoType::kUnbound;
  return params;
}

// Names are compared without regard to case, and the first argument with a fitting name wins. With
// parameters A and B and arguments b=1, a=2 the result is 2, 1. A name that occurs twice among the
// parameters gets the same argument both times.
std::vector<BindValue> namedValueToValue(std::span<const Parameter> serverParams,
                                         std::span<const NamedArgument> args) {
  std::vector<BindValue> values(serverParams.size());
  for (std::size_t i = 0; i < serverParams.size(); ++i) {
    const std::string wanted = toUpper(serverParams[i].column.name);
    // An unnamed parameter is matched by position only: an empty name would match the first
    // unnamed argument for every parameter.
    const NamedArgument* match = nullptr;
    if (!wanted.empty()) {
      for (const NamedArgument& arg : args) {
        if (toUpper(arg.name) == wanted) {
          match = &arg;
          break;
        }
      }
    }
    // Without a match by name the argument at the same position is used. If there is none, the
    // parameter keeps its default value.
    if (match == nullptr && i < args.size()) match = &args[i];
    if (match != nullptr) values[i] = match->value;
  }
  return values;
}

// Reports null for an absent value, a null driver pointer and the value types whose own flag says
// they hold nothing. Large objects, arrays and structures are not looked into; bindArgument tests
// those after its casts.
bool checkNull(const BindValue& value) {
  return std::visit(
      Overloaded{
          [](std::monostate) { return true; },
          [](const types::VarnDecimal& v) { return !v.valid(); },
          [](const types::VarnTimestamp& v) { return !v.valid; },
          [](const types::VarnIntervalYM& v) { return !v.valid; },
          [](const types::VarnIntervalDT& v) { return !v.valid; },
          [](const std::shared_ptr<const sql::DriverValue>& v) { return v == nullptr; },
          [](const auto&) { return false; },
      },
      value);
}

void bindInParam(const Parameter& server, Parameter& bind, std::int32_t clientType, bool isNull,
                 bool firstRow) {
  // Later rows keep the first row's type, whatever they hold: if row one bound an integer, a text
  // in row two is encoded for the integer column.
  if (!firstRow) return;
  bind.column.name = server.column.name;
  bind.column.typeDescriptor = server.column.typeDescriptor;
  bind.column.mask = server.column.mask;
  bind.typeFlag = server.typeFlag;
  // The server's type is kept in two cases: it is known and either the value is null or typeFlag
  // is kServer, or the column has a mask, which is enough by itself. Otherwise the client's type
  // applies. An int64_t for an INT parameter thus stays INT under kServer and becomes kBigint
  // under another flag.
  const bool serverDecides = (server.column.colType != types::kUnknown &&
                              (isNull || server.typeFlag == types::TypeFlag::kServer)) ||
                             server.column.mask != types::ColumnMask::kNone;
  if (serverDecides) {
    bind.column.colType = server.column.colType;
    bind.column.prec = server.column.prec;
    bind.column.scale = server.column.scale;
  } else {
    types::setParameterType(bind.column, clientType);
  }
  // A parameter already marked as output gains input instead of losing its output side. This
  // direction is provisional, as checkBindParameters later sets the one the server describes.
  const bool output = bind.ioType == IoType::kOut || bind.ioType == IoType::kInOut;
  bind.ioType = output ? IoType::kInOut : IoType::kIn;
}

Result<std::vector<EncodedValue>> encodeArgs(std::span<const Parameter> serverParams,
                                             std::span<Parameter> bindParams,
                                             std::span<const BindValue> args, bool firstRow,
                                             EncodeSession session, types::TypeResolver* resolver) {
  // Too many arguments are refused here. Too few are let through, because the parameters left over
  // may be output only, which checkBindParameters decides.
  if (args.size() > serverParams.size() || bindParams.size() != serverParams.size()) {
    return errors::INVALID_PARAMETER_NUMBER.raise(
        fmt::format("\t{} arguments for {} parameters", args.size(), serverParams.size()));
  }
  // Sized by parameters rather than arguments, so a parameter without an argument still has its
  // empty slot and the positions stay aligned.
  std::vector<EncodedValue> values(serverParams.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    VARN_ASSIGN_OR_RETURN(values[i], bindArgument(args[i], serverParams[i], bindParams[i], firstRow,
                                                  session, resolver));
  }
  VARN_TRY(checkBindParameters(serverParams, bindParams, values));
  return values;
}

// Works in two passes. The first rejects missing input and sets the final directions; the second
// reads those directions to find the character inputs whose length needs checking.
Status checkBindParameters(std::span<const Parameter> serverParams, std::span<Parameter> bindParams,
                           std::span<EncodedValue> values) {
  if (bindParams.size() != serverParams.size() || values.size() != serverParams.size()) {
    return errors::INVALID_PARAMETER_NUMBER.raise(
        fmt::format("\t{} bound and {} values for {} parameters", bindParams.size(), values.size(),
                    serverParams.size()));
  }
  for (std::size_t i = 0; i < serverParams.size(); ++i) {
    if (bindParams[i].ioType == IoType::kUnbound) {
      // Only a parameter the server describes as pure output may lack an argument; the message
      // counts parameters from 1.
      if (serverParams[i].ioType != IoType::kOut) {
        return errors::RUZE_UNBINDED_PARAMETER.raise(fmt::format("\tparameter {}", i + 1));
      }
      values[i] = EncodedValue{};
    }
    bindParams[i].ioType =
        serverParams[i].column.colType == types::kCursor ? IoType::kInOut : serverParams[i].ioType;
  }
  for (std::size_t i = 0; i < serverParams.size(); ++i) {
    Parameter& bind = bindParams[i];
    if (bind.ioType == IoType::kOut || bind.ioType == IoType::kInOut ||
        !types::isCharacterType(bind.column.colType)) {
      continue;
    }
    const std::int64_t length = values[i].length();
    // Long texts normally propose kClob, but where the server's character type was kept the
    // encoded value can still be over the limit, and it is refused rather than shortened.
    if (length > static_cast<std::int64_t>(kMaxInlineLength)) {
      return errors::RUZE_STRING_CUT.raise(
          fmt::format("\tparameter {}: {} bytes, at most {}", i + 1, length, kMaxInlineLength));
    }
    // Precision only grows, and it stays in the list for later rows. Starting from 0, a row of 100
    // bytes sets 2047, one of 3000 bytes raises it to 4094, and a following row of 10 bytes leaves
    // it there.
    if (bind.column.prec < length) bind.column.prec = characterPrecision(length);
  }
  return okStatus();
}

// Raising in steps rather than to the exact length means that rows of similar size share one
// precision. The comparison is strict: 2046 gives 2047, while 2047 already gives 4094.
std::int32_t characterPrecision(std::int64_t length) {
  for (std::int32_t step : kCharacterSteps) {
    if (length < step) return step;
  }
  // Lengths of 8188 and above all end at the last step.
  return kCharacterSteps[std::size(kCharacterSteps) - 1];
}

// Checks without changing the value. What it refuses is a driver value held as a null pointer,
// which convertValue would otherwise turn into a default BindValue; everything else passes and is
// judged during binding.
Status convertNamedValue(sql::Value& value) {
  // Only a driver value of another driver cannot be sent; this driver's own kinds come with
  // binding.
  if (const auto* own = value.get<std::shared_ptr<const sql::DriverValue>>(); own && !*own) {
    return errors::RUZE_DATA_CONVERTION_ERROR.raise("\tempty driver value");
  }
  return okStatus();
}

}  // namespace varn::driver
