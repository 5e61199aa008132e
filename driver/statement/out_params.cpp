#include "driver/statement/out_params.h"

#include <fmt/format.h>

#include <memory>
#include <type_traits>

#include "driver/errors.h"
#include "driver/types/composite/composite_decode.h"
#include "driver/types/lob_core.h"
#include "driver/types/type_codes.h"
#include "driver/types/varn_timestamp.h"
#include "driver/util/strings.h"
#include "varn/composite.h"
#include "varn/lob.h"
#include "varn/scan.h"
#include "varn/sql/args.h"
#include "varn/sql/sql.h"

namespace varn::driver {
namespace {

using types::Column;
using types::DecodeSession;
using types::ValueBytes;

Error unsupported(const Column& column) {
  return errors::RUZE_UNSUPPORTED_OUTPARAM_TYPE.raise(
      fmt::format("\tparameter {} of type {}", column.name, column.colType));
}

Error cursorWithoutRows(const Column& column) {
  return errors::RUZE_UNSUPPORTED_OUTPARAM_TYPE.raise(
      fmt::format("\tcursor parameter {} needs a rows destination", column.name));
}

Error conversionError(const Column& column, std::string_view target) {
  return errors::RUZE_DATA_CONVERTION_ERROR.raise(
      fmt::format("\tparameter {} of type {} into {}", column.name, column.colType, target));
}

// An interval from its own wire form, or from the literal text of a character value.
template <typename Interval, typename FromBytes, typename FromText>
Result<Interval> decodeInterval(ValueBytes bytes, const Column& column, DecodeSession session,
                                std::int32_t code, FromBytes fromBytes, FromText fromText) {
  if (column.colType == code) return fromBytes(bytes);
  if (!types::isCharacterType(column.colType)) return conversionError(column, "interval");
  VARN_ASSIGN_OR_RETURN(std::string text, types::toString(bytes, column, session));
  return fromText(text);
}

// The elements of an ARRAY of texts or byte strings; a NULL element is an empty string.
Result<std::vector<sql::Bytes>> byteStrings(ValueBytes bytes, const Column& column,
                                            DecodeSession session) {
  if (column.colType != types::kArray && column.colType != types::kSarray) {
    return unsupported(column);
  }
  VARN_ASSIGN_OR_RETURN(sql::Value decoded,
                        types::decodeComposite(bytes, column.typeDescriptor, session));
  std::vector<sql::Bytes> out;
  const auto* driverValue = decoded.get<std::shared_ptr<const sql::DriverValue>>();
  const auto* array =
      driverValue ? dynamic_cast<const types::VarnArray*>(driverValue->get()) : nullptr;
  if (array == nullptr) return out;
  for (const sql::Value& element : array->getArray()) {
    if (const auto* text = element.get<std::string>()) {
      out.emplace_back(text->begin(), text->end());
    } else if (const auto* raw = element.get<sql::Bytes>()) {
      out.push_back(*raw);
    } else if (element.isNull()) {
      out.emplace_back();
    } else {
      return unsupported(column);
    }
  }
  return out;
}

// The typed decoder for a destination of type T.
template <typename T>
Result<T> decodeAs(ValueBytes bytes, const Column& column, DecodeSession session) {
  if constexpr (std::is_same_v<T, std::string>) return types::toString(bytes, column, session);
  if constexpr (std::is_same_v<T, bool>) return types::toBool(bytes, column, session);
  if constexpr (std::is_same_v<T, std::int8_t>) return types::toInt8(bytes, column, session);
  if constexpr (std::is_same_v<T, std::int16_t>) return types::toInt16(bytes, column, session);
  if constexpr (std::is_same_v<T, std::int32_t>) return types::toInt32(bytes, column, session);
  if constexpr (std::is_same_v<T, std::int64_t>) return types::toInt64(bytes, column, session);
  if constexpr (std::is_same_v<T, std::uint8_t>) return types::toByte(bytes, column, session);
  if constexpr (std::is_same_v<T, std::uint16_t>) return types::toUInt16(bytes, column, session);
  if constexpr (std::is_same_v<T, std::uint32_t>) return types::toUInt32(bytes, column, session);
  if constexpr (std::is_same_v<T, std::uint64_t>) return types::toUInt64(bytes, column, session);
  if constexpr (std::is_same_v<T, float>) return types::toFloat32(bytes, column, session);
  if constexpr (std::is_same_v<T, double>) return types::toFloat64(bytes, column, session);
  if constexpr (std::is_same_v<T, sql::Time>) return types::toTime(bytes, column, session);
  if constexpr (std::is_same_v<T, sql::Bytes>) return types::toBytes(bytes, column, session);
  if constexpr (std::is_same_v<T, types::VarnDecimal>) {
    return types::toVarnDecimal(bytes, column, session);
  }
  if constexpr (std::is_same_v<T, types::VarnTimestamp>) {
    if (!types::isDateTimeType(column.colType)) return conversionError(column, "VarnTimestamp");
    return types::newVarnTimestampFromBytes(bytes, session.settings, column);
  }
  if constexpr (std::is_same_v<T, types::VarnIntervalYM>) {
    return decodeInterval<T>(bytes, column, session, types::kIntervalYm,
                             types::newVarnIntervalYMByBytes, types::newVarnIntervalYMByString);
  }
  if constexpr (std::is_same_v<T, types::VarnIntervalDT>) {
    return decodeInterval<T>(bytes, column, session, types::kIntervalDt,
                             types::newVarnIntervalDTByBytes, types::newVarnIntervalDTByString);
  }
  if constexpr (std::is_same_v<T, std::vector<sql::Bytes>>)
    return byteStrings(bytes, column, session);
}

// Writes one datum into `dest`; NULL empties an optional and zeroes a plain variable.
Status store(const sql::OutTarget& target, std::optional<ValueBytes> bytes, const Column& column,
             DecodeSession session) {
  return std::visit(
      [&](auto* dest) -> Status {
        using T = std::remove_pointer_t<decltype(dest)>;
        if constexpr (std::is_same_v<T, sql::Rows> ||
                      std::is_same_v<T, std::unique_ptr<sql::DriverRows>>) {
          // Cursors are delivered by deliverOutputs; the access layer turns Rows into the
          // driver's kind before a call reaches here.
          return unsupported(column);
        } else if constexpr (std::is_same_v<T, sql::Value>) {
          VARN_ASSIGN_OR_RETURN(*dest, outputValue(bytes, column, session));
        } else if constexpr (std::is_same_v<T, sql::Scanner>) {
          VARN_ASSIGN_OR_RETURN(sql::Value value, outputValue(bytes, column, session));
          return dest->scan(value);
        } else if constexpr (std::is_same_v<T, types::VarnBlob>) {
          // Not a large object: one held on the client, of the value's bytes or text.
          *dest = bytes ? T(std::vector<std::uint8_t>(bytes->begin(), bytes->end())) : T();
        } else if constexpr (std::is_same_v<T, types::VarnClob>) {
          if (!bytes) {
            *dest = T();
          } else {
            VARN_ASSIGN_OR_RETURN(std::string text, types::toString(*bytes, column, session));
            *dest = T(std::move(text));
          }
        } else if constexpr (types::IsOptional<T>::value) {
          if (!bytes) {
            dest->reset();
          } else {
            VARN_ASSIGN_OR_RETURN(*dest, decodeAs<typename T::value_type>(*bytes, column, session));
          }
        } else if (!bytes) {
          *dest = T{};
        } else {
          VARN_ASSIGN_OR_RETURN(*dest, decodeAs<T>(*bytes, column, session));
        }
        return okStatus();
      },
      target);
}

// A large object: its value for a Value, Scanner, VarnBlob or VarnClob destination; for any other
// its whole content, read as a character value (CLOB) or a binary one (BLOB) would be.
Status storeLob(const sql::OutTarget& target, std::optional<ValueBytes> bytes, const Column& column,
                DecodeSession session, const LobChannelMaker& lobChannel) {
  sql::Value value;
  if (bytes) {
    VARN_ASSIGN_OR_RETURN(value,
                          types::lobColumnValue(*bytes, column, lobChannel(), session.settings));
  }
  return std::visit(
      [&](auto* dest) -> Status {
        using T = std::remove_pointer_t<decltype(dest)>;
        if constexpr (std::is_same_v<T, sql::Value>) {
          *dest = std::move(value);
          return okStatus();
        } else if constexpr (std::is_same_v<T, sql::Scanner> ||
                             std::is_same_v<T, types::VarnBlob> ||
                             std::is_same_v<T, types::VarnClob>) {
          return dest->scan(value);
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, sql::Bytes> ||
                             std::is_same_v<T, std::optional<std::string>>) {
          if (value.isNull()) {
            *dest = T{};
            return okStatus();
          }
          return sql::convertAssign(value, dest);
        } else if constexpr (std::is_same_v<T, sql::Rows> ||
                             std::is_same_v<T, std::unique_ptr<sql::DriverRows>>) {
          return unsupported(column);
        } else {
          if (value.isNull()) return store(target, std::nullopt, column, session);
          sql::Bytes whole;
          if (const auto* lob = value.get<std::shared_ptr<const sql::DriverValue>>()) {
            VARN_ASSIGN_OR_RETURN(whole, (*lob)->loadBytes());
          } else if (const auto* raw = value.get<sql::Bytes>()) {
            whole = *raw;
          } else if (const auto* text = value.get<std::string>()) {
            whole.assign(text->begin(), text->end());
          }
          Column inRow = column;
          inRow.colType = column.colType == types::kClob ? types::kVarchar : types::kVarbinary;
          if (inRow.colType == types::kVarchar) {
            // The loaded text is UTF-8; the character decoders read the server's encoding.
            const std::string text(whole.begin(), whole.end());
            VARN_ASSIGN_OR_RETURN(std::string_view encoded,
                                  session.codec.encode(text, session.settings.serverEncoding));
            whole.assign(encoded.begin(), encoded.end());
          }
          return store(target, ValueBytes(whole), inRow, session);
        }
      },
      target);
}

}  // namespace

Result<sql::Value> outputValue(std::optional<ValueBytes> bytes, const Column& column,
                               DecodeSession session) {
  const std::int32_t code = column.colType;
  if (code == types::kCursor) return cursorWithoutRows(column);
  if (!bytes) return sql::Value();
  if (types::isCharacterType(code)) {
    VARN_ASSIGN_OR_RETURN(std::string text, types::toString(*bytes, column, session));
    return sql::Value(std::move(text));
  }
  if (types::isDateTimeType(code)) {
    VARN_ASSIGN_OR_RETURN(sql::Time time, types::toTime(*bytes, column, session));
    return sql::Value(time);
  }
  if (types::isBinaryType(code)) return sql::Value(types::upperHex(*bytes));
  switch (code) {
    case types::kBit:
      if (equalsIgnoreCase(column.typeName, "boolean")) {
        VARN_ASSIGN_OR_RETURN(bool flag, types::toBool(*bytes, column, session));
        return sql::Value(flag);
      }
      [[fallthrough]];
    case types::kTinyint:
    case types::kSmallint:
    case types::kInt:
    case types::kBigint: {
      VARN_ASSIGN_OR_RETURN(std::int64_t value, types::toInt64(*bytes, column, session));
      return sql::Value(value);
    }
    case types::kBoolean: {
      VARN_ASSIGN_OR_RETURN(bool flag, types::toBool(*bytes, column, session));
      return sql::Value(flag);
    }
    case types::kReal:
    case types::kDouble: {
      VARN_ASSIGN_OR_RETURN(double value, types::toFloat64(*bytes, column, session));
      return sql::Value(value);
    }
    case types::kDecimal: {
      VARN_ASSIGN_OR_RETURN(types::VarnDecimal decimal,
                            types::toVarnDecimal(*bytes, column, session));
      return types::argument(std::move(decimal));
    }
    case types::kArray:
    case types::kSarray:
    case types::kClass:
    case types::kRecord:
      return types::decodeComposite(*bytes, column.typeDescriptor, session);
    case types::kIntervalYm: {
      VARN_ASSIGN_OR_RETURN(types::VarnIntervalYM interval,
                            types::newVarnIntervalYMByBytes(*bytes));
      return types::argument(interval);
    }
    case types::kIntervalDt: {
      VARN_ASSIGN_OR_RETURN(types::VarnIntervalDT interval,
                            types::newVarnIntervalDTByBytes(*bytes));
      return types::argument(interval);
    }
    default:
      // Extension point: objects kept in a BLOB.
      return unsupported(column);
  }
}

Status deliverOutputs(std::span<const types::BindValue> args,
                      std::span<const types::Parameter> bindParams,
                      std::span<const protocol::WireValue> outDatas, DecodeSession session,
                      const CursorOpener& openCursor, const LobChannelMaker& lobChannel) {
  // Output values, bind parameters and arguments share one index. The loop ends with the shorter
  // of the first two lists, and a missing argument is treated below as NULL.
  for (std::size_t i = 0; i < outDatas.size() && i < bindParams.size(); ++i) {
    const types::Parameter& param = bindParams[i];
    // Input parameters are skipped but still take up an index, which keeps the three lists
    // aligned.
    if (param.ioType != types::IoType::kOut && param.ioType != types::IoType::kInOut) continue;
    std::optional<ValueBytes> bytes;
    // A value that is present but empty still sets `bytes`, so an empty string is not mistaken for
    // NULL.
    if (outDatas[i]) bytes = ValueBytes(*outDatas[i]);
    const types::BindValue none;
    const types::BindValue& arg = i < args.size() ? args[i] : none;
    const auto* driverValue = std::get_if<std::shared_ptr<const sql::DriverValue>>(&arg);
    // Other driver values, such as a decimal passed as input, are not an OutArg and leave `out`
    // null; they then reach the refusal at the end of the chain.
    const auto* out = driverValue ? dynamic_cast<const sql::OutArg*>(driverValue->get()) : nullptr;
    auto* const* rowsDest =
        out != nullptr ? std::get_if<std::unique_ptr<sql::DriverRows>*>(&out->dest()) : nullptr;
    if (param.column.colType == types::kCursor && out != nullptr) {
      // A cursor reads through this connection: only a rows destination can hold it.
      if (rowsDest == nullptr) return cursorWithoutRows(param.column);
      // The datum itself says nothing the more-results request does not: it is not read.
      VARN_ASSIGN_OR_RETURN(**rowsDest, openCursor(i));
    } else if (out != nullptr && types::isLargeObject(param.column)) {
      // Large objects branch off before store, because their bytes may have to be read through the
      // channel and outputValue does not accept them.
      VARN_TRY(storeLob(out->dest(), bytes, param.column, session, lobChannel));
    } else if (out != nullptr) {
      VARN_TRY(store(out->dest(), bytes, param.column, session));
    } else if (!std::holds_alternative<std::monostate>(arg)) {
      // Reached when the argument has a value but no destination. A NULL argument passes silently
      // and its output is dropped.
      return unsupported(param.column);
    }
  }
  return okStatus();
}

}  // namespace varn::driver
