#include "driver/types/varn_timestamp.h"

#include "driver/types/client_time.h"
#include "driver/types/datetime.h"
#include "driver/types/type_codes.h"
#include "varn/scan.h"

namespace varn::types {

sql::Time VarnTimestamp::toTime() const {
  return datetime::toTimeFromDT(dt, machineOffsetMinutesNow());
}

Status VarnTimestamp::scan(const sql::Value& source) {
  if (source.isNull()) {
    *this = VarnTimestamp();
    return okStatus();
  }
  const auto* time = source.get<sql::Time>();
  if (time == nullptr) return unsupportedScan();
  *this = VarnTimestamp();
  dt = datetime::toDTFromTime(*time);
  dtype = kDatetimeTz;
  scale = dt.nanos == 0 ? 0 : 9;
  valid = true;
  return okStatus();
}

const std::string& sessionPattern(const DatePatterns& patterns, std::int32_t code) {
  static const std::string kNone;
  switch (code) {
    case kDate:
      return patterns.formatDate;
    case kTime:
      return patterns.formatTime;
    case kDatetime:
    case kDatetime2:
      return patterns.formatTimestamp;
    case kTimeTz:
      return patterns.formatTimeTZ;
    case kDatetimeTz:
    case kDatetime2Tz:
      return patterns.formatTimestampTZ;
    default:
      return kNone;
  }
}

Result<VarnTimestamp> newVarnTimestampFromBytes(std::span<const std::uint8_t> bytes,
                                                const SessionSettings& session,
                                                const Column& column) {
  VarnTimestamp value;
  VARN_ASSIGN_OR_RETURN(value.dt, datetime::decode(bytes, column.isBdta, session.localTimezone,
                                                   session.dbTimezone, column));
  value.dtype = column.colType;
  value.scale = column.scale;
  value.oracleFormatPattern = sessionPattern(session.patterns, column.colType);
  value.oracleDateLanguage = session.patterns.oracleDateLanguage;
  value.valid = true;
  return value;
}

}  // namespace varn::types
