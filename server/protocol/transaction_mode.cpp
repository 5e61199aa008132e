/*
 * Parses the statements that set a session's transaction mode, keeps that mode as a session
 * extension and turns it into engine state and reply fields. A SET TRANSACTION text goes through
 * parseModeStatement, which splits it into upper-case words and yields a new mode; applyMode then
 * stores it. openRequestedTransaction reads the stored mode before a statement runs, while
 * putTransactionStatus reports what the connection looks like afterwards. Whether a transaction is
 * open is not stored here: it is read from the connection's auto-commit state each time.
 */
#include "server/protocol/transaction_mode.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "driver/protocol/exec_ret_info.h"
#include "driver/protocol/statement_replies.h"
#include "server/engine/server_errors.h"

namespace varn::server {
namespace {

// The upper-case words of a statement; parentheses, commas and a trailing semicolon separate.
std::vector<std::string> wordsOf(std::string_view sql) {
  std::vector<std::string> words;
  std::string word;
  for (char c : sql) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so the clear is what guarantees the next
      // word starts empty.
      word.clear();
      if (!std::isspace(static_cast<unsigned char>(c)) && c != '(' && c != ')' && c != ',' &&
          c != ';') {
        words.push_back(std::string(1, c));  // anything else makes the statement no match
      }
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// A space in the name decides how many words the parser compares and consumes: two for READ
// COMMITTED, one for SERIALIZABLE.
constexpr std::array<std::pair<std::string_view, std::int16_t>, 4> kLevels = {{
    {"READ UNCOMMITTED", 0},
    {"READ COMMITTED", 1},
    {"REPEATABLE READ", 2},
    {"SERIALIZABLE", 3},
}};

// Takes `mode` by value, so parts the statement leaves out keep their current setting and a
// malformed text changes nothing. SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY gives
// eight words: i goes from 2 to 4, to 6 with level 2, then to 8 with readOnly set. A repeated part
// overrides the earlier one.
Result<TransactionMode> parseSetTransaction(const std::vector<std::string>& words,
                                            TransactionMode mode) {
  auto malformed = [] {
    return serverError(kErrSyntax,
                       "SET TRANSACTION takes ISOLATION LEVEL READ UNCOMMITTED, READ COMMITTED, "
                       "REPEATABLE READ or SERIALIZABLE, and READ ONLY or READ WRITE");
  };
  std::size_t i = 2;
  if (i == words.size()) return malformed();
  while (i < words.size()) {
    // Yields an empty word past the end, so a truncated statement fails to match instead of
    // indexing out of range. It captures i by reference and follows each advance.
    auto at = [&](std::size_t k) { return i + k < words.size() ? words[i + k] : std::string(); };
    if (at(0) == "ISOLATION" && at(1) == "LEVEL") {
      i += 2;
      bool known = false;
      for (const auto& [name, code] : kLevels) {
        const bool twoWords = name.find(' ') != std::string_view::npos;
        const std::string given = twoWords ? at(0) + " " + at(1) : at(0);
        if (given == name) {
          mode.isoLevel = code;
          i += twoWords ? 2 : 1;
          known = true;
          break;
        }
      }
      if (!known) return malformed();
    } else if (at(0) == "READ" && (at(1) == "ONLY" || at(1) == "WRITE")) {
      mode.readOnly = at(1) == "ONLY";
      i += 2;
    } else {
      return malformed();
    }
  }
  return mode;
}

}  // namespace

std::optional<Result<TransactionMode>> parseModeStatement(std::string_view sql,
                                                          const TransactionMode& current) {
  std::vector<std::string> words = wordsOf(sql);
  // Once these two words match, the text is claimed: later errors come back as a failed Result,
  // not as nullopt.
  if (words.size() >= 2 && words[0] == "SET" && words[1] == "TRANSACTION") {
    return parseSetTransaction(words, current);
  }
  return std::nullopt;
}

Status applyMode(ProtocolSession& session, Reply& reply, const TransactionMode& mode) {
  TransactionMode& held = session.extension<TransactionMode>();
  // The engine switch comes before the assignment below, so if it fails the session still holds
  // its old mode.
  if (mode.readOnly != held.readOnly) {
    VARN_TRY(session.connection->setReadOnly(mode.readOnly));
  }
  held = mode;
  using namespace protocol::execreply;
  VARN_TRY(reply.frame.putInt<std::int16_t>(kRetSqlType, protocol::sqltype::kSetTransaction));
  VARN_TRY(reply.frame.putInt<std::int64_t>(kRowId, -1));
  reply.frame.appendInt<std::int16_t>(mode.isoLevel);
  reply.frame.appendInt<std::uint8_t>(mode.readOnly ? 1 : 0);
  return okStatus();
}

Status openRequestedTransaction(ProtocolSession& session, std::uint8_t autoCommit,
                                StatementKind kind) {
  const bool writes = kind == StatementKind::Insert || kind == StatementKind::Update ||
                      kind == StatementKind::Delete || kind == StatementKind::Ddl;
  // Checked before BEGIN, so a refused write does not leave a new transaction open.
  if (writes && session.extension<TransactionMode>().readOnly) {
    return serverError(kErrReadOnly, "the session is read-only: no changes allowed");
  }
  // Auto-commit already off on the connection means a transaction is open, and SQLite rejects a
  // nested BEGIN.
  if (autoCommit != 0 || kind == StatementKind::Transaction || !session.connection->autoCommit()) {
    return okStatus();
  }
  VARN_TRY(session.connection->execute("BEGIN"));
  return okStatus();
}

Status putTransactionStatus(ProtocolSession& session, Reply& reply, std::size_t offset) {
  // The client counts 0, 32 and 64 as no transaction (none, committed, rolled back), anything
  // else as one still open.
  constexpr std::int32_t kNoTransaction = 0;
  constexpr std::int32_t kTransactionOpen = 1;
  const bool open = session.connection != nullptr && !session.connection->autoCommit();
  return reply.frame.putInt<std::int32_t>(offset, open ? kTransactionOpen : kNoTransaction);
}

bool endsNothing(ProtocolSession& session, std::string_view sql) {
  if (!session.connection->autoCommit()) return false;
  const std::vector<std::string> words = wordsOf(sql);
  // The length limit keeps ROLLBACK TO SAVEPOINT x, four words, from counting as a plain rollback.
  if (words.empty() || words.size() > 2) return false;
  const bool ends = words[0] == "COMMIT" || words[0] == "END" || words[0] == "ROLLBACK";
  return ends && (words.size() == 1 || words[1] == "WORK" || words[1] == "TRANSACTION");
}

}  // namespace varn::server
