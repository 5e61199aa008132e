// Statements of the dialect that SQLite lacks, as SQLite statements:
// - TRUNCATE TABLE t                       -> DELETE FROM t
// - COMMENT ON TABLE t IS 'text', COMMENT ON COLUMN t.c IS 'text' -> a row of VARNLITE_COMMENTS
// - CREATE OR REPLACE VIEW v AS ...        -> DROP VIEW IF EXISTS v, then CREATE VIEW v AS ...
// - MERGE INTO t USING s ON (cond) WHEN MATCHED THEN UPDATE SET ... WHEN NOT MATCHED THEN
//   INSERT (...) VALUES (...)              -> UPDATE t SET ... FROM s WHERE cond, then INSERT INTO
//                                             t SELECT ... FROM s WHERE NOT EXISTS (cond)
// and the constructs this server does not serve, refused with an error that names them
// (CREATE SCHEMA, CREATE OR REPLACE of anything but a view, MERGE forms).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "varn/result.h"

namespace varn::server {

// A statement run as two, in one savepoint: `first`, then `then` (empty: none).
struct DialectStatement {
  std::string first;
  std::string then;
  // COMMENT ON: the table or view whose comments the server records.
  std::string annotates = {};
};

// The SQLite form of a dialect statement, or nothing for other SQL.
Result<std::optional<DialectStatement>> dialectStatement(std::string_view sql);

}  // namespace varn::server
