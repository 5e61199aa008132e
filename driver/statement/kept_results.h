// The result-set cache on the direct query path. A result the server marks cacheable, whole in
// its first page, is kept under the database, user, current schema and text of the query; the same
// query later is answered from it without the server. An entry is trusted for rsRefreshFreq
// seconds after it was stored or last checked (0: never without a check); after that, and after
// any statement of this process changed data, the server is asked for the versions of the tables
// the result was read from, and an entry whose tables changed is dropped.
#pragma once

#include <memory>
#include <string>

namespace varn {
struct VarnConnection;
}

namespace varn::driver {

class VarnRows;
class VarnStatement;

// The connector of `connection` has the cache switched on (enRsCache).
bool resultCacheOn(const VarnConnection& connection);

// Rows over the kept result of the direct query `sql`, or nullptr when there is none (or it is no
// longer fresh: then it is dropped). Never fails: any trouble with the check is a miss.
std::unique_ptr<VarnRows> keptRows(VarnConnection& connection, const std::string& sql);

// Keeps the result `statement` just received for the direct query `sql`, when the server marked
// it cacheable, its first page holds every row, and it holds no large-object or cursor column
// (those are read through the session that produced them).
void keepResult(const VarnStatement& statement, const std::string& sql);

// A statement of this process may have changed data: the next use of every entry is checked
// first, so that a session always reads what it wrote.
void noteDataChange();

}  // namespace varn::driver
