// The driver's value types by name, for the headers that only point at them; each type's own
// header (varn/decimal.h, varn/timestamp.h, varn/interval.h, varn/lob.h) defines it.
#pragma once

namespace varn::types {

class VarnDecimal;
struct VarnTimestamp;
struct VarnIntervalYM;
struct VarnIntervalDT;
class VarnBlob;
class VarnClob;

}  // namespace varn::types
