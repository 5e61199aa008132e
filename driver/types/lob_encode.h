// Large objects and readers as parameter values: what stays in the row and what is streamed
// (see off_row.h). A value of 2,048 bytes (characters for a VarnClob) or fewer goes in the row.
#pragma once

#include "driver/types/column.h"
#include "driver/types/value_encode.h"
#include "varn/byte_stream.h"
#include "varn/lob.h"
#include "varn/result.h"

namespace varn::types {

// BLOB or CLOB: streamed from the value when longer than 2,048 bytes (or bound back as its
// control block on its own session), else its bytes; BINARY and VARBINARY: its bytes; a
// composite type: NULL; anything else RUZE_DATA_CONVERTION_ERROR.
Result<EncodedValue> fromBlob(const VarnBlob& blob, const Column& column, EncodeSession session);
// CLOB: streamed when longer than 2,048 characters, else its text; character types: its text;
// anything else RUZE_DATA_CONVERTION_ERROR.
Result<EncodedValue> fromClob(const VarnClob& clob, const Column& column, EncodeSession session);
// BLOB or CLOB: streamed unless the reader ends within 2,048 bytes, its bytes as they are;
// character types: everything read, as text; BINARY and VARBINARY: everything read, from
// hexadecimal text; anything else RUZE_DATA_CONVERTION_ERROR.
Result<EncodedValue> fromReader(protocol::ByteSource& reader, const Column& column,
                                EncodeSession session);

}  // namespace varn::types
