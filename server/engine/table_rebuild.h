// The ALTER TABLE forms SQLite has no statement for, done by rebuilding the table from its
// definition changed:
// - ALTER TABLE t MODIFY [COLUMN] c type [NULL | NOT NULL] (also MODIFY (c type ...)) and
//   ALTER TABLE t ALTER [COLUMN] c [SET DATA] TYPE type: the column's new type, with its checks;
// - ALTER TABLE t ADD [CONSTRAINT name] PRIMARY KEY | UNIQUE | FOREIGN KEY | CHECK ...;
// - ALTER TABLE t DROP CONSTRAINT name, for a constraint declared with that name.
// The rows are copied into the new table, which must take them all (a value the new type does
// not hold, a duplicate under a new key, a row breaking a new check or foreign key fails the
// statement and leaves the table as it was); its indexes and triggers are made again.
//
// A rebuild runs outside any transaction (SQLite's foreign keys can only be switched off there,
// and switched off they must be, or dropping the old table would cascade to other tables' rows);
// inside one it is refused.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "varn/result.h"

namespace varn::server {

struct TableRebuild {
  std::string table;        // the table's name as stored
  std::string script;       // the statements that rebuild it
  std::string placeholder;  // a statement that names the table as written and changes nothing
};

// The rebuild an ALTER TABLE statement asks for, or nothing for other SQL.
Result<std::optional<TableRebuild>> tableRebuild(sqlite3* db, std::string_view sql);

// Runs `rebuild` on `db`, in a transaction of its own.
Status runTableRebuild(sqlite3* db, const TableRebuild& rebuild);

}  // namespace varn::server
