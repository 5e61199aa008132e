// The statement requests as exchanges on a connection's Access: each encodes its request, waits
// for the reply under the connection's lock and decodes it, delivering a result only when the whole
// reply decoded.
#pragma once

#include <cstdint>

#include "driver/protocol/exec_ret_info.h"
#include "driver/protocol/statement_replies.h"
#include "driver/protocol/statement_requests.h"
#include "varn/result.h"

namespace varn::protocol {

class Access;

struct StatementHandle {
  std::int32_t id = 0;
  bool readBaseColName = false;  // column descriptors of this statement carry base names
};

// `currentId` is 0 for a new statement, the old handle when one is registered again.
Result<StatementHandle> allocStatement(Access& access, std::int32_t currentId);
Status freeStatement(Access& access, std::int32_t handle);
// The execute reply when executing directly, else the prepare reply.
Result<execRetInfo> prepareStatement(Access& access, std::int32_t handle,
                                     const PrepareRequest& request, ReplyContext context);
// Command 13 when the server has the newer execute, else 6.
Result<execRetInfo> executeStatement(Access& access, std::int32_t handle,
                                     const ExecuteRequest& request, bool execute2,
                                     const ReplyContext& context);
// Execute with constants (91); always asks for inserted-row ids.
Result<execRetInfo> optExecute(Access& access, std::int32_t handle,
                               const OptExecuteRequest& request, const ReplyContext& context);
// Never asks for inserted-row ids.
Result<execRetInfo> moreResults(Access& access, std::int32_t handle, std::uint16_t mode,
                                ReplyContext context);
// The fetches read their page into `storage` (see readRowPage).
Result<execRetInfo> fetchRows(Access& access, std::int32_t handle, std::int64_t start,
                              std::int16_t cursorId, std::int32_t pageBytes,
                              std::uint32_t columnCount, bool batchLayout, RowData storage = {});
// The same fetch in two steps: the request goes out now (Access::sendAhead) and its page is read
// later, so that the server prepares it while the caller works through the page it holds.
Result<std::uint64_t> sendFetchAhead(Access& access, std::int32_t handle, std::int64_t start,
                                     std::int16_t cursorId, std::int32_t pageBytes);
Result<execRetInfo> collectFetch(Access& access, std::uint64_t ticket, std::int32_t handle,
                                 std::uint32_t columnCount, bool batchLayout, RowData storage = {});

}  // namespace varn::protocol
