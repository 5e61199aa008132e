// Row data pages: the rows inside execute, more-results and fetch replies, in the row layout (a
// length before every value) or the batch column layout (column after column, fixed-width values
// and null flags), and the table-version trailer that may follow a page. Both layouts decode into
// a RowData, slot 0 the row id and slot k column k, the values copied out of the message buffer,
// which the next request reuses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/exec_ret_info.h"
#include "driver/protocol/row_data.h"
#include "varn/result.h"

namespace varn::protocol {

struct RowPage {
  RowData rows;
  std::int64_t byteSize = 0;  // message bytes the page occupied
};

// Reads a page of `rowCount` rows of `columnCount` columns at the cursor. `rowIdColumn` is the
// position of the row-id column in a batch page (-1 for none). Any length that runs past the
// buffer fails with RUZE_MSG_CHECK_ERROR and nothing is delivered. The page is read into
// `storage`, a page that is no longer needed, whose allocations it takes over.
Result<RowPage> readRowPage(ByteBuffer& buffer, std::uint32_t columnCount, std::uint32_t rowCount,
                            bool batchLayout, std::int32_t rowIdColumn, RowData storage = {});

// A value behind a 2-byte length with the NULL (65534) and long-length (65535) markers: in place
// (valid until the buffer is next written), or copied.
Result<std::optional<std::span<const std::uint8_t>>> readMarkedSpan(ByteBuffer& buffer);
Result<WireValue> readMarkedValue(ByteBuffer& buffer);

// The table ids and version stamps a cacheable result depends on.
Status readTableVersions(ByteBuffer& buffer, std::vector<std::int32_t>& tableIds,
                         std::vector<std::int64_t>& stamps);

// The bytes a batch page keeps for a value of `columnType`, and how the wire carries it.
enum class BatchValueForm { Padded, Fixed, LengthPrefixed, None };
BatchValueForm batchValueForm(std::int32_t columnType, std::size_t& fixedWidth);
// Whether a batch page has a value of `columnType` at all: for any other type (composites, codes
// outside the layout) it keeps an empty value.
bool batchLayoutCarries(std::int32_t columnType);

}  // namespace varn::protocol
