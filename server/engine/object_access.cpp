/*
 * Decides what a session's account may do with each object, and keeps the tables of owners and
 * grants in step with the schema. beginStatement() refreshes the cached rights and clears what the
 * last statement left; serverStatement() turns GRANT and REVOKE into SQL and notes changes that
 * must be read from the text; authorize() answers SQLite while a statement is prepared and gathers
 * the objects it makes or drops. takeChanges() hands those over, and beforeChange() and
 * afterChange() enclose the run in a savepoint, so that a change and its ownership rows stand or
 * fall together. Cached names are in upper case, and lookups expect them so.
 */
#include "server/engine/object_access.h"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "driver/util/strings.h"
#include "server/engine/host_guard.h"
#include "server/engine/sequences.h"
#include "server/engine/server_errors.h"
#include "server/engine/sql_tokens.h"
#include "server/engine/sqlite_exec.h"
#include "server/engine/stored_cells.h"

namespace varn::server {
namespace {

// A grantee that stands for all accounts: may() looks for its grants beside the account's own.
constexpr std::string_view kPublic = "PUBLIC";

// `name` is at once the keyword GRANT reads, the PRIVILEGE value stored in a grant's row and the
// word a refusal asks for, so changing one would cut off grants already stored.
struct RightName {
  std::string_view name;
  std::string_view verb;  // how a refusal says what was tried
};
// In the order of ObjectAccess::Right.
constexpr std::array<RightName, 7> kRights = {{{"SELECT", "read"},
                                               {"INSERT", "insert into"},
                                               {"UPDATE", "update"},
                                               {"DELETE", "delete from"},
                                               {"ALTER", "alter"},
                                               {"INDEX", "index"},
                                               {"REFERENCES", "reference"}}};

// The catalogue's views of sessions and settings: who is connected from where, running what, and
// how the server is set up. Every other object of the catalogue is there for every account.
constexpr std::array<std::string_view, 4> kGuardedCatalogue = {"V$SESSIONS", "V$SESSION",
                                                               "V$PARAMETER", "V$VARN_INI"};

// The guarded names are tested first because they begin with V$ too and would pass the prefix test
// below. `name` must be in upper case.
bool publicCatalogue(const std::string& name) {
  for (std::string_view guarded : kGuardedCatalogue) {
    if (name == guarded) return false;
  }
  return name == "DUAL" || name.starts_with("DBA_") || name.starts_with("ALL_") ||
         name.starts_with("USER_") || name.starts_with("V$");
}

bool ownershipTable(const std::string& name) {
  return name == kOwnersTable || name == kGrantsTable;
}

Status exec(sqlite3* db, const std::string& sql) {
  return execSql(db, sql, "object ownership");
}

// Rows of a query with text parameters, each row's columns as upper-case texts. A query on a
// table a database lacks (a standby's older file) gives no rows.
std::vector<std::vector<std::string>> rowsOf(sqlite3* db, const std::string& sql,
                                             std::initializer_list<std::string_view> params = {}) {
  // Texts come as the query gives them: callers that need upper case ask for upper() in their SQL,
  // while storedName() depends on getting the spelling that is stored. A failing step ends the
  // rows just as the last row does.
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return rows;
  }
  int at = 1;
  for (std::string_view p : params) {
    sqlite3_bind_text64(stmt, at++, p.data(), p.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      // NULL becomes an empty text, so callers cannot tell the two apart.
      row.push_back(text != nullptr ? text : "");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return rows;
}

// The name an object is stored under, found without case; nothing when there is none of `kind`.
std::optional<std::string> storedName(sqlite3* db, const std::string& name, std::string_view kind) {
  // Sequences are rows of a server table and not known to sqlite_master, hence the two queries.
  // The other kinds are passed as TABLE, VIEW or INDEX, while sqlite_master writes types in lower
  // case.
  const std::string sql =
      kind == "SEQUENCE"
          ? fmt::format("SELECT NAME FROM {} WHERE NAME = ? COLLATE NOCASE", kSequenceTable)
          : "SELECT name FROM sqlite_master WHERE name = ? COLLATE NOCASE AND type = lower(?)";
  auto rows = kind == "SEQUENCE" ? rowsOf(db, sql, {name}) : rowsOf(db, sql, {name, kind});
  if (rows.empty()) return std::nullopt;
  return rows.front().front();
}

// Reads names the way the statements that carry them write them: a word or a quoted name,
// optionally after the server's own schema "SYS.".
struct TokenReader {
  const std::vector<Token>& tokens;
  std::size_t end;
  std::size_t at = 0;

  // The position moves only on a match. Callers can therefore try one word after another, or skip
  // an optional word by ignoring the result.
  bool word(std::string_view upper) {
    if (at < end && isWord(tokens[at], upper)) {
      ++at;
      return true;
    }
    return false;
  }
  bool punct(std::string_view text) {
    if (at < end && isPunct(tokens[at], text)) {
      ++at;
      return true;
    }
    return false;
  }
  std::optional<std::string> name() {
    // The prefix is dropped only when something follows the point, so an object named SYS can
    // still be read by itself.
    if (at + 2 < end && isWord(tokens[at], "SYS") && isPunct(tokens[at + 1], ".")) at += 2;
    if (at >= end) return std::nullopt;
    const Token& t = tokens[at];
    if (t.kind != TokenKind::Word && t.kind != TokenKind::QuotedName) return std::nullopt;
    ++at;
    return t.upper;
  }
  bool done() const { return at == end; }
};

// Views and triggers share their names, which tell whose rights they run on.
int nameTaken(const char* name) {
  return refuseStatement(kErrSql, fmt::format("{} is the name of a view or trigger already", name));
}

Error noPrivilege(std::string text) {
  return serverError(kErrNoPrivilege, "insufficient privilege: " + std::move(text));
}

}  // namespace

// The grantor is not part of the key of a grant: when the same privilege is granted again, the new
// row replaces the old one and names the latest grantor. Names compare without case in both
// tables.
Status createOwnershipTables(sqlite3* db) {
  return exec(db,
              "CREATE TABLE IF NOT EXISTS VARNLITE_OWNERS(NAME TEXT NOT NULL COLLATE NOCASE "
              "PRIMARY KEY,\n  KIND TEXT NOT NULL, OWNER TEXT NOT NULL COLLATE NOCASE);\n"
              "CREATE TABLE IF NOT EXISTS VARNLITE_GRANTS(NAME TEXT NOT NULL COLLATE NOCASE,\n"
              "  GRANTEE TEXT NOT NULL COLLATE NOCASE, PRIVILEGE TEXT NOT NULL, GRANTOR TEXT NOT "
              "NULL COLLATE NOCASE,\n  PRIMARY KEY(NAME, GRANTEE, PRIVILEGE));");
}

ObjectAccess::ObjectAccess(std::string account)
    : account_(toUpper(account)), administrator_(account_ == kAdministrator) {}

Status ObjectAccess::load(sqlite3* db) {
  // These reads go through the connection whose authorizer asks authorize(), which passes
  // everything while internal_ is set. Checked like the session's own SQL, they would be refused
  // to ordinary accounts, since may() opens the ownership tables to the administrator alone.
  Internal internal(*this);
  // Moves when another connection commits: what this one wrote itself it forgets on its own.
  auto version = rowsOf(db, "PRAGMA data_version");
  // The number is taken before the tables are read. A commit that lands in between then shows as a
  // newer number at the next call, and the tables are read again.
  const std::int64_t now = version.empty() ? -1 : parseInt64(version.front().front()).value_or(-1);
  if (loaded_ && now == dataVersion_) return okStatus();
  owners_.clear();
  grants_.clear();
  triggerTables_.clear();
  views_.clear();
  for (auto& row : rowsOf(db, "SELECT upper(NAME), upper(OWNER) FROM VARNLITE_OWNERS")) {
    owners_[row[0]] = row[1];
  }
  for (auto& row :
       rowsOf(db, "SELECT upper(NAME), upper(GRANTEE), upper(PRIVILEGE) FROM VARNLITE_GRANTS")) {
    grants_.emplace(row[0], row[1], row[2]);
  }
  for (auto& row : rowsOf(db,
                          "SELECT upper(name), upper(tbl_name), type FROM sqlite_master "
                          "WHERE type IN ('trigger', 'view')")) {
    if (row[2] == "trigger") {
      // A trigger is kept with its table, because contextOwner() lets it run on the rights of that
      // table's owner.
      triggerTables_[row[0]] = row[1];
    } else {
      views_.insert(row[0]);
    }
  }
  dataVersion_ = now;
  loaded_ = true;
  return okStatus();
}

// Must come before serverStatement() and the prepare, which both fill changes_; called after them,
// it would erase what they noted. It also loads the owners they compare with.
Status ObjectAccess::beginStatement(sqlite3* db) {
  changes_ = SchemaChanges{};
  indexedTable_.clear();
  readThroughView_.clear();
  serverRows_ = false;
  return load(db);
}

Status ObjectAccess::annotate(sqlite3* db, std::string_view object) {
  serverRows_ = true;
  if (administrator_) return okStatus();
  std::optional<std::string> stored;
  {
    Internal internal(*this);
    // The first kind that has the name wins; the later one is then not looked up.
    for (std::string_view kind : {"TABLE", "VIEW"}) {
      if (!stored) stored = storedName(db, std::string(object), kind);
    }
  }
  // An object that does not exist is no matter of rights, so it is let through here.
  if (!stored) return okStatus();
  const std::string owner = ownerOf(toUpper(*stored));
  if (owner == account_) return okStatus();
  return noPrivilege(fmt::format("{} may not record statistics or comments of {}, owned by {}",
                                 account_, toUpper(*stored), owner));
}

// Leaves an empty set behind, so a second call for the same statement reports no changes.
SchemaChanges ObjectAccess::takeChanges() {
  return std::exchange(changes_, SchemaChanges{});
}

// An object without a row belongs to the administrator. may() builds on this for the catalogue,
// whose objects are open to reading only under that owner. `object` must be in upper case.
std::string ObjectAccess::ownerOf(const std::string& object) const {
  auto found = owners_.find(object);
  return found != owners_.end() ? found->second : std::string(kAdministrator);
}

std::string ObjectAccess::contextOwner(const char* context) const {
  const std::string name = toUpper(context);
  // SQLite names the view or trigger but not which of the two it is. The lookup works because
  // authorize() refuses a view named like a trigger and a trigger named like a view.
  auto trigger = triggerTables_.find(name);
  if (trigger != triggerTables_.end()) return ownerOf(trigger->second);
  if (views_.contains(name)) return ownerOf(name);
  // Nothing of the database's own: the session's account answers for it.
  return account_;
}

bool ObjectAccess::may(const std::string& who, const std::string& object, Right right) const {
  // Comes before the administrator's general pass, so that even that account can only read these
  // tables; no grant opens them to others.
  if (ownershipTable(object)) return right == Right::Select && who == kAdministrator;
  // Names beginning with SQLITE_ have to pass because SQLite reports CREATE and DROP also as
  // writes to its own schema table.
  if (who == kAdministrator || object.starts_with("SQLITE_")) return true;
  // The table behind the sequence statements, which check their owners themselves; NEXTVAL
  // changes its rows from inside the statement that takes a value.
  if (object == kSequenceTable) return right == Right::Select || right == Right::Update;
  const std::string owner = ownerOf(object);
  if (owner == who) return true;
  const std::string privilege(kRights[static_cast<std::size_t>(right)].name);
  // A grant to the account and one to PUBLIC count the same. Revoking one therefore leaves the
  // right in place while the other exists.
  if (grants_.contains({object, who, privilege}) ||
      grants_.contains({object, std::string(kPublic), privilege})) {
    return true;
  }
  // The prefix alone is not enough. If BOB creates USER_NOTES its owner is BOB, and others need a
  // grant to read it although the name looks like the catalogue's.
  return owner == kAdministrator && right == Right::Select && publicCatalogue(object);
}

// Answers one question of the authorizer: SQLITE_OK, or SQLITE_DENY with the reason left for
// refusalError(). `context` is the view or trigger the access comes from, null for the statement
// itself.
int ObjectAccess::check(const char* object, Right right, const char* context) {
  if (object == nullptr) return SQLITE_OK;
  const std::string name = toUpper(object);
  // Building an index reads its table's columns: the INDEX privilege covers that.
  if (context == nullptr && name == indexedTable_ && right == Right::Select) return SQLITE_OK;
  // A table being defined is read for its checks before it is recorded as the account's.
  for (const auto& created : changes_.created) {
    if (context == nullptr && toUpper(created.first) == name) return SQLITE_OK;
  }
  // The administrator passes here inside views and triggers too, whatever their owners may do. The
  // ownership tables go on to may(), which judges by the view's owner: read through BOB's view,
  // they are refused even to the administrator.
  if (administrator_ && !ownershipTable(name)) return SQLITE_OK;
  // The session's own account decides at the top; inside a view or trigger, its owner.
  const std::string who = context != nullptr ? contextOwner(context) : account_;
  if (may(who, name, right)) {
    // Remembered until the next beginStatement() for the second question SQLite asks about
    // count(*) over a view; see SQLITE_READ in authorize().
    if (context != nullptr) readThroughView_.insert(name);
    return SQLITE_OK;
  }
  const RightName& r = kRights[static_cast<std::size_t>(right)];
  // This text offers no grant, since none would change the answer.
  if (ownershipTable(name)) {
    return refuseStatement(kErrNoPrivilege,
                           fmt::format("insufficient privilege: {} is kept by the server", name));
  }
  return refuseStatement(
      kErrNoPrivilege,
      context != nullptr
          ? fmt::format("insufficient privilege: {} (owner of {}) may not {} {}: it needs a "
                        "grant of {}",
                        who, toUpper(context), r.verb, name, r.name)
          : fmt::format("insufficient privilege: {} may not {} {}: it needs a grant of {}", who,
                        r.verb, name, r.name));
}

// For actions that no grant can give. With `table`, owning either the object or its table is
// enough: an index may be dropped by the account that made it or by the table's owner.
int ObjectAccess::requireOwner(const char* object, const char* table, std::string_view what) {
  if (administrator_) return SQLITE_OK;
  const std::string name = object != nullptr ? toUpper(object) : "";
  if (ownerOf(name) == account_) return SQLITE_OK;
  if (table != nullptr && ownerOf(toUpper(table)) == account_) return SQLITE_OK;
  // The refusal names the table's owner when there is a table, as the one who can always carry out
  // the action.
  const std::string owned = table != nullptr ? toUpper(table) : name;
  return refuseStatement(kErrNoPrivilege,
                         fmt::format("insufficient privilege: {} may not {} {}, owned by {}",
                                     account_, what, name, ownerOf(owned)));
}

int ObjectAccess::authorize(int action, const char* first, const char* second, const char* database,
                            const char* context) {
  if (internal_) return SQLITE_OK;
  // A view or trigger runs on its owner's rights, known by its name alone: one of a session's
  // own (temporary) could pass for another account's of the same name.
  if ((action == SQLITE_CREATE_TEMP_VIEW || action == SQLITE_CREATE_TEMP_TRIGGER) &&
      !administrator_) {
    // This test has to stand before the pass for the temp database below, which would let these
    // statements through.
    return refuseStatement(kErrNoPrivilege,
                           fmt::format("insufficient privilege: {} may not create temporary "
                                       "views or triggers",
                                       account_));
  }
  // A session's temporary tables are its own and no one else's.
  if (database != nullptr && equalsIgnoreCase(database, "temp")) return SQLITE_OK;
  switch (action) {
    case SQLITE_READ:
      // count(*) over a view is checked again on the table below it, named without its database
      // and without the view: the view's owner has already been checked for it.
      if (context == nullptr && database == nullptr && second != nullptr && *second == '\0' &&
          first != nullptr && readThroughView_.contains(toUpper(first))) {
        return SQLITE_OK;
      }
      return check(first, Right::Select, context);
    case SQLITE_INSERT:
      return check(first, Right::Insert, context);
    case SQLITE_UPDATE:
      return check(first, Right::Update, context);
    case SQLITE_DELETE:
      return check(first, Right::Delete, context);
    case SQLITE_CREATE_TABLE:
      // Any account may create a table. The name is only a candidate: IF NOT EXISTS brings it here
      // for a table that exists already, and beforeChange() sorts those out.
      changes_.created.emplace_back(first != nullptr ? first : "", "TABLE");
      return SQLITE_OK;
    case SQLITE_CREATE_VIEW:
      if (first != nullptr && triggerTables_.contains(toUpper(first))) return nameTaken(first);
      changes_.created.emplace_back(first != nullptr ? first : "", "VIEW");
      return SQLITE_OK;
    case SQLITE_CREATE_INDEX:
      changes_.created.emplace_back(first != nullptr ? first : "", "INDEX");
      // Set before SQLite asks about the indexed columns, so that check() lets those reads pass
      // for an account that has INDEX but not SELECT.
      indexedTable_ = second != nullptr ? toUpper(second) : "";
      return check(second, Right::Index, nullptr);
    case SQLITE_CREATE_TRIGGER:
      if (first != nullptr && views_.contains(toUpper(first))) return nameTaken(first);
      // Ownership is needed, not a grant, because the trigger will run on the rights of the
      // table's owner: whoever could add one would act with those rights.
      return requireOwner(second, nullptr, "create a trigger on");
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_VIEW:
      // Only the fact is kept, not the name: afterChange() looks for all rows whose object is
      // gone.
      changes_.dropped = true;
      return requireOwner(first, nullptr, "drop");
    case SQLITE_DROP_INDEX:
      changes_.dropped = true;
      return requireOwner(first, second, "drop");
    case SQLITE_DROP_TRIGGER:
      return requireOwner(second, nullptr, "drop a trigger on");
    case SQLITE_ALTER_TABLE:
      // For this action SQLite passes the database first and the table second.
      return check(second, Right::Alter, nullptr);
    case SQLITE_FUNCTION:
      // The parameter routine reads the server's settings.
      if (second != nullptr && equalsIgnoreCase(second, "SF_GET_PARA_VALUE")) {
        // Bound to the right on the view of the settings, so that the function and the view give
        // an account the same answer.
        return check("V$VARN_INI", Right::Select, context);
      }
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

Result<std::optional<std::string>> ObjectAccess::noteNamedChange(const std::vector<Token>& tokens,
                                                                 std::size_t end) {
  // Three readers, because each form is tried from the first token and a reader that has matched
  // CREATE, DROP or ALTER has moved on.
  TokenReader create{tokens, end}, drop{tokens, end}, alter{tokens, end};
  if (create.word("CREATE") && create.word("SEQUENCE")) {
    if (auto name = create.name()) {
      // The authorizer sees a sequence statement only as a change of the sequence table, so the
      // sequence's name has to be taken from the text.
      changes_.created.emplace_back(*name, "SEQUENCE");
      serverRows_ = true;
    }
  } else if (drop.word("DROP") && drop.word("SEQUENCE")) {
    if (auto name = drop.name()) {
      changes_.dropped = true;
      serverRows_ = true;
      // DROP SEQUENCE is checked here for the same reason: its owner cannot be told from the table
      // that the rewritten statement changes.
      if (!administrator_ && ownerOf(*name) != account_) {
        return noPrivilege(
            fmt::format("{} may not drop {}, owned by {}", account_, *name, ownerOf(*name)));
      }
    }
  } else if (alter.word("ALTER") && alter.word("TABLE")) {
    auto from = alter.name();
    // TO must follow RENAME directly. RENAME COLUMN A TO B, or RENAME A TO B, changes a column and
    // is not noted.
    if (from && alter.word("RENAME") && alter.word("TO")) {
      if (auto to = alter.name()) changes_.renamed.emplace(*from, *to);
    }
  }
  // name.NEXTVAL and name.CURRVAL read a sequence: its owner's, or on a grant of SELECT.
  for (std::size_t i = 2; i < end && !administrator_; ++i) {
    // The loop starts at 2 so that the name and the point before the word exist; in S.SEQ.NEXTVAL
    // this is SEQ. The check is made on the text because may() lets every account read and update
    // the sequence table, so the authorizer would not stop it.
    const Token& name = tokens[i - 2];
    if ((isWord(tokens[i], "NEXTVAL") || isWord(tokens[i], "CURRVAL")) &&
        isPunct(tokens[i - 1], ".") &&
        (name.kind == TokenKind::Word || name.kind == TokenKind::QuotedName) &&
        !may(account_, name.upper, Right::Select)) {
      return noPrivilege(fmt::format("{} may not use sequence {}: it needs a grant of SELECT",
                                     account_, name.upper));
    }
  }
  return std::optional<std::string>();
}

// Gives the SQL that carries out a GRANT or REVOKE, an error, or nothing when the statement is to
// run as it is. Rights are compared with the cached owners, so beginStatement() must have run.
Result<std::optional<std::string>> ObjectAccess::serverStatement(sqlite3* db,
                                                                 std::string_view sql) {
  const auto tokens = tokenize(sql);
  std::size_t end = tokens.size();
  if (end > 0 && isPunct(tokens[end - 1], ";")) --end;
  TokenReader in{tokens, end};
  const bool grant = in.word("GRANT");
  if (!grant && !in.word("REVOKE")) return noteNamedChange(tokens, end);

  const std::string_view statement = grant ? "GRANT" : "REVOKE";
  auto malformed = [&] {
    return serverError(kErrSyntax,
                       fmt::format("{0} takes privileges ON a name {1} accounts or PUBLIC: {0} "
                                   "SELECT, INSERT ON T {1} BOB",
                                   statement, grant ? "TO" : "FROM"));
  };
  // A set, so that a privilege named twice, or beside ALL, makes one row. Two equal rows are never
  // written for one grantee unless the grantee is repeated.
  std::set<std::string> privileges;
  do {
    if (in.word("ALL")) {
      in.word("PRIVILEGES");
      for (const RightName& r : kRights) privileges.emplace(r.name);
      // In a do-while loop this goes to the condition, so a comma after ALL is still read and the
      // list goes on.
      continue;
    }
    bool known = false;
    for (const RightName& r : kRights) {
      if (in.word(r.name)) {
        privileges.emplace(r.name);
        known = true;
        break;
      }
    }
    if (!known) return malformed();
  } while (in.punct(","));
  if (!in.word("ON")) return malformed();
  in.word("TABLE");
  std::optional<std::string> object = in.name();
  if (!object || !in.word(grant ? "TO" : "FROM")) return malformed();
  std::vector<std::string> grantees;
  do {
    std::optional<std::string> grantee = in.name();
    if (!grantee) return malformed();
    grantees.push_back(std::move(*grantee));
  } while (in.punct(","));
  if (grant && in.word("WITH")) {
    return serverError(kErrSql, "WITH GRANT OPTION is not supported on this server");
  }
  // Whatever is left over makes the statement malformed; that includes WITH after REVOKE, which
  // the test above does not take.
  if (!in.done()) return malformed();

  std::optional<std::string> stored;
  {
    Internal internal(*this);
    for (std::string_view kind : {"TABLE", "VIEW", "SEQUENCE"}) {
      // The stored spelling goes into the SQL, while the owner is looked up by the upper-case name
      // the reader gave.
      if (!stored) stored = storedName(db, *object, kind);
    }
  }
  if (!stored)
    return serverError(kErrNoObject, fmt::format("Invalid table or view \"{}\"", *object));
  const std::string owner = ownerOf(*object);
  if (!administrator_ && owner != account_) {
    return noPrivilege(fmt::format("{} may not {} privileges on {}, owned by {}", account_,
                                   grant ? "grant" : "revoke", *object, owner));
  }
  if (grant) {
    std::vector<std::string> rows;
    for (const std::string& grantee : grantees) {
      // One row for each pair: GRANT SELECT, INSERT ON T TO BOB, EVE writes four. Repeating a
      // grant replaces its row instead of failing on the key.
      for (const std::string& privilege : privileges) {
        rows.push_back(fmt::format("({}, {}, '{}', {})", quoteSqlText(*stored),
                                   quoteSqlText(grantee), privilege, quoteSqlText(account_)));
      }
    }
    return std::optional<std::string>(
        fmt::format("INSERT OR REPLACE INTO {}(NAME, GRANTEE, PRIVILEGE, GRANTOR) VALUES {}",
                    kGrantsTable, fmt::join(rows, ", ")));
  }
  // Revoking what was never granted deletes nothing and is no error. The rows go whoever granted
  // them, as the grantor is not compared.
  std::vector<std::string> names, rights;
  for (const std::string& grantee : grantees) names.push_back(quoteSqlText(grantee));
  for (const std::string& privilege : privileges) rights.push_back(quoteSqlText(privilege));
  return std::optional<std::string>(fmt::format(
      "DELETE FROM {} WHERE NAME = {} AND GRANTEE IN ({}) AND PRIVILEGE IN ({})", kGrantsTable,
      quoteSqlText(*stored), fmt::join(names, ", "), fmt::join(rights, ", ")));
}

Result<ObjectAccess::Pending> ObjectAccess::beforeChange(sqlite3* db,
                                                         const SchemaChanges& changes) {
  Internal internal(*this);
  // Opened before the statement runs and left open on success: each successful call needs one
  // afterChange(), which releases it.
  VARN_TRY(exec(db, "SAVEPOINT varnlite_owners"));
  Pending pending;
  // CREATE ... IF NOT EXISTS on an object that exists takes nothing over.
  for (const auto& [name, kind] : changes.created) {
    // This must be asked before the statement runs, for afterwards a new object and an old one
    // look the same. Without it, CREATE TABLE IF NOT EXISTS on ALICE's table would make BOB its
    // owner.
    if (!storedName(db, name, kind)) pending.newObjects.emplace_back(name, kind);
  }
  return pending;
}

// `ran` tells whether the statement succeeded. If it did not, or if its ownership rows cannot be
// written, the whole change is undone, so no new object is left without its owner.
Status ObjectAccess::afterChange(sqlite3* db, const SchemaChanges& changes, const Pending& pending,
                                 bool ran) {
  Internal internal(*this);
  // The cache has to be dropped by hand, since data_version does not move for this connection's
  // own writes.
  forget();
  Status recorded = okStatus();
  if (ran) {
    for (const auto& [name, kind] : pending.newObjects) {
      std::optional<std::string> stored = storedName(db, name, kind);
      // A statement may succeed and leave no such object, which then gets no owner. After a first
      // failure the remaining names are passed over, as everything will be rolled back.
      if (!stored || !recorded.ok()) continue;
      recorded =
          exec(db, fmt::format("INSERT OR REPLACE INTO {} VALUES({}, '{}', {})", kOwnersTable,
                               quoteSqlText(*stored), kind, quoteSqlText(account_)));
    }
    // Owner and grants follow the object to its new name. This has to come before the cleanup
    // below, which would find the old name gone and delete the rows.
    if (changes.renamed && recorded.ok()) {
      const auto& [from, to] = *changes.renamed;
      for (std::string_view table : {kOwnersTable, kGrantsTable}) {
        if (recorded.ok()) {
          recorded = exec(db, fmt::format("UPDATE {} SET NAME = {} WHERE NAME = {}", table,
                                          quoteSqlText(to), quoteSqlText(from)));
        }
      }
    }
    if ((changes.dropped || changes.renamed) && recorded.ok()) {
      // Dropping a table drops its indexes with it: whatever no longer exists loses its rows.
      const std::string gone = fmt::format(
          "NAME NOT IN (SELECT name FROM sqlite_master) AND NAME NOT IN (SELECT NAME FROM {})",
          kSequenceTable);
      // Grants left behind would apply to a later object of the same name, made perhaps by another
      // account. NAME compares without case here, so a difference in spelling does not make an
      // object look gone.
      recorded = exec(db, fmt::format("DELETE FROM {0} WHERE {2}; DELETE FROM {1} WHERE {2}",
                                      kOwnersTable, kGrantsTable, gone));
    }
  }
  if (!ran || !recorded.ok()) {
    (void)exec(db, "ROLLBACK TO varnlite_owners");
  }
  // Needed after a rollback as well: ROLLBACK TO undoes the work but leaves the savepoint open.
  Status released = exec(db, "RELEASE varnlite_owners");
  // The failure to record comes first, since it is the reason the change was undone.
  if (!recorded.ok()) return recorded;
  return released;
}

}  // namespace varn::server
