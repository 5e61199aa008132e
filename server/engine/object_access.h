// Accounts own what they create. A session's connection checks, through SQLite's authorizer, every
// table and view a statement reads or changes and every object it defines or drops, so no path
// around the check exists (views, triggers, subqueries, statements run by routines). An account
// uses its own objects freely; another's only with a grant (GRANT ... ON name TO account|PUBLIC);
// SYSDBA may do everything.
//
// Ownership is kept in two tables inside the database file (see kOwnersTable, kGrantsTable): an
// object without a row there belongs to SYSDBA, which covers what the catalogue seed, a seed
// script and databases made before ownership existed hold. Every account reads the catalogue's
// own objects except the views of sessions and settings, which need a grant. No client statement
// writes the two tables; only SYSDBA reads them directly (the catalogue's views read them on
// SYSDBA's rights).
//
// Views and triggers run on their owner's rights: a view's owner decides what it may read, and a
// grant on the view is what a reader needs (a trigger's owner is its table's owner).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "server/engine/sql_tokens.h"
#include "varn/result.h"

namespace varn::server {

inline constexpr std::string_view kOwnersTable = "VARNLITE_OWNERS";
inline constexpr std::string_view kGrantsTable = "VARNLITE_GRANTS";
inline constexpr std::string_view kAdministrator = "SYSDBA";

// Creates the two ownership tables where they are missing.
Status createOwnershipTables(sqlite3* db);

// What a statement defines, drops or renames, found while it is prepared.
struct SchemaChanges {
  std::vector<std::pair<std::string, std::string>> created;  // name, kind
  bool dropped = false;
  std::optional<std::pair<std::string, std::string>> renamed;  // from, to
  bool empty() const { return created.empty() && !dropped && !renamed; }
};

// One session's account and what it may touch. Used on the session's thread only.
class ObjectAccess {
 public:
  explicit ObjectAccess(std::string account);

  bool administrator() const { return administrator_; }
  const std::string& account() const { return account_; }

  // Before a statement is prepared: reads the ownership tables again when another connection has
  // committed since they were read (or this one changed them), and starts collecting the
  // statement's schema changes.
  Status beginStatement(sqlite3* db);
  SchemaChanges takeChanges();
  // The ownership tables may have changed on this connection (a definition, a grant, the end of
  // a transaction): read them again before the next statement.
  void forget() { loaded_ = false; }

  // A GRANT or REVOKE statement as the SQL that records it, checked against the account's rights;
  // nothing for any other statement. `DROP SEQUENCE` and `CREATE SEQUENCE` are noted as changes
  // here too, since the dialect turns them into rows of the sequence table, and the sequences a
  // statement takes values of are checked.
  Result<std::optional<std::string>> serverStatement(sqlite3* db, std::string_view sql);
  // The statement just looked at writes rows the server keeps (a sequence's definition, a table's
  // statistics or comments), checked already: it runs as the server's own SQL.
  bool writesServerRows() const { return serverRows_; }
  // Statistics and comments are rows the server keeps of a table or view: only its owner records
  // them, as the dialect has it. What does not exist is left to the statement to report.
  Status annotate(sqlite3* db, std::string_view object);

  // The authorizer's verdict on one action (SQLite's action code and arguments).
  int authorize(int action, const char* first, const char* second, const char* database,
                const char* context);

  // Runs a statement whose changes are not empty so that its ownership rows change with it, in
  // one savepoint: the rows of what it created, and none left of what it dropped.
  struct Pending {
    std::vector<std::pair<std::string, std::string>> newObjects;
  };
  Result<Pending> beforeChange(sqlite3* db, const SchemaChanges& changes);
  Status afterChange(sqlite3* db, const SchemaChanges& changes, const Pending& pending, bool ran);

  // While alive, the server's own statements on the connection pass the authorizer unchecked.
  class Internal {
   public:
    explicit Internal(ObjectAccess& access) : access_(access), was_(access.internal_) {
      access_.internal_ = true;
    }
    ~Internal() { access_.internal_ = was_; }
    Internal(const Internal&) = delete;
    Internal& operator=(const Internal&) = delete;

   private:
    ObjectAccess& access_;
    bool was_;
  };

 private:
  enum class Right { Select, Insert, Update, Delete, Alter, Index, References };
  bool may(const std::string& who, const std::string& object, Right right) const;
  std::string ownerOf(const std::string& object) const;
  std::string contextOwner(const char* context) const;
  int check(const char* object, Right right, const char* context);
  int requireOwner(const char* object, const char* table, std::string_view what);
  Status load(sqlite3* db);
  // CREATE or DROP SEQUENCE and ALTER TABLE ... RENAME TO, which the authorizer does not name.
  Result<std::optional<std::string>> noteNamedChange(const std::vector<Token>& tokens,
                                                     std::size_t end);

  std::string account_;
  bool administrator_;
  bool internal_ = false;
  bool loaded_ = false;
  std::int64_t dataVersion_ = -1;
  std::map<std::string, std::string> owners_;                           // NAME -> OWNER, upper case
  std::set<std::tuple<std::string, std::string, std::string>> grants_;  // NAME, GRANTEE, PRIVILEGE
  std::map<std::string, std::string> triggerTables_;                    // trigger -> its table
  std::set<std::string> views_;
  SchemaChanges changes_;
  std::string indexedTable_;  // the table a CREATE INDEX being prepared builds on
  bool serverRows_ = false;
  std::set<std::string> readThroughView_;  // tables the statement reads on a view's rights
};

}  // namespace varn::server
