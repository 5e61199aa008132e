/*
 * Serves CURSOR(SELECT ...) items of a select list by turning each into a scalar subquery whose
 * aggregate packs all nested rows into one BLOB. rewriteCursorExpressions edits the SQL and notes
 * where each cursor column will stand and what its nested columns are called. The rewritten text
 * runs only on a connection where installCursorRows has registered the aggregate. Once a row is
 * fetched, cursorColumnIndex finds the packed value among the result columns and unpackCursorRows
 * turns it back into typed rows, using the names noted at the rewrite. packRow and unpackCell
 * share one byte layout and must change together.
 */
#include "server/engine/cursor_expressions.h"

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "driver/util/little_endian.h"
#include "server/engine/server_errors.h"
#include "server/engine/sql_tokens.h"
#include "server/engine/type_map.h"

namespace varn::server {
namespace {

constexpr std::string_view kAggregate = "VARN_CURSOR_ROWS";
// One cursor value is held whole, in SQLite and in the session until the client opens it.
constexpr std::size_t kMaxPackedBytes = std::size_t{64} << 20;

// The first byte of each packed cell, which tells unpackCell what follows: nothing for NULL, 8
// bytes for an integer or a float, a 4-byte length and the data for text or a blob.
enum Tag : std::uint8_t {
  kNullTag = 0,
  kIntegerTag = 1,
  kFloatTag = 2,
  kTextTag = 3,
  kBlobTag = 4
};

// The tokens [begin, end) of one list item, and its text.
struct Span {
  // Both are indices into the token vector. They are equal for an empty item, as between two
  // adjacent commas, and callers test for that before they look at tokens[end - 1].
  std::size_t begin;
  std::size_t end;
};

// The index of the ")" that closes the "(" at `open`, or tokens.size().
std::size_t closing(const std::vector<Token>& tokens, std::size_t open) {
  // Depth becomes 1 at `open` itself, so the first return to 0 is its partner; nested pairs cancel
  // out on the way.
  int depth = 0;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    if (isPunct(tokens[i], "(")) ++depth;
    if (isPunct(tokens[i], ")") && --depth == 0) return i;
  }
  return tokens.size();
}

// The items of the select list that starts after the SELECT at `select`, up to the FROM at its
// level or `end`; `from` is set to that FROM's index (or `end`).
std::vector<Span> selectItems(const std::vector<Token>& tokens, std::size_t select, std::size_t end,
                              std::size_t& from) {
  std::vector<Span> items;
  std::size_t start = select + 1;
  if (start < end && (isWord(tokens[start], "DISTINCT") || isWord(tokens[start], "ALL"))) ++start;
  int depth = 0;
  from = end;
  for (std::size_t i = start; i < end; ++i) {
    if (isPunct(tokens[i], "(")) ++depth;
    if (isPunct(tokens[i], ")")) --depth;
    // Commas and FROMs inside parentheses belong to a call or a subquery. SELECT f(a, b), (SELECT
    // c FROM u) FROM t gives two items, and `from` is the second FROM.
    if (depth != 0) continue;
    if (isWord(tokens[i], "FROM")) {
      from = i;
      break;
    }
    if (isPunct(tokens[i], ",")) {
      items.push_back({start, i});
      start = i + 1;
    }
  }
  // The last item has no comma after it, so it is added here, even when empty: the result holds at
  // least one item.
  items.push_back({start, from});
  return items;
}

bool isStar(const std::vector<Token>& tokens, Span item) {
  // Matches * and t.* alone. COUNT(*) ends in a parenthesis and a * b ends in a name, so neither
  // counts as a star.
  return item.end > item.begin && isPunct(tokens[item.end - 1], "*") &&
         (item.end - item.begin == 1 ||
          (item.end - item.begin == 3 && isPunct(tokens[item.begin + 1], ".")));
}

// A name as SQLite reports a column: a quoted name without its quotes, a word as written.
std::string nameText(std::string_view sql, const Token& t) {
  std::string_view text = sql.substr(t.begin, t.end - t.begin);
  if (t.kind != TokenKind::QuotedName || text.size() < 2) return std::string(text);
  std::string name;
  const char quote = text.front();
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    name += text[i];
    // A doubled quote inside the name stands for one: "a""b" gives a"b.
    if (text[i] == quote && text[i + 1] == quote) ++i;
  }
  return name;
}

// The source text from the first token to the last, with the spacing between them kept. The item
// must not be empty.
std::string_view textOf(std::string_view sql, const std::vector<Token>& tokens, Span item) {
  return sql.substr(tokens[item.begin].begin, tokens[item.end - 1].end - tokens[item.begin].begin);
}

// The nested query between the parentheses: `(SELECT VARN_CURSOR_ROWS(c1, ...) FROM (SELECT e1
// AS c1, ... FROM ...))`, so that its own ORDER BY, GROUP BY and LIMIT still shape its rows.
Result<std::string> packedQuery(std::string_view sql, const std::vector<Token>& tokens,
                                std::size_t open, std::size_t close,
                                std::vector<std::string>& names) {
  if (open + 1 >= close || !isWord(tokens[open + 1], "SELECT")) {
    return serverError(kErrSyntax, "CURSOR takes a query: CURSOR(SELECT ...)");
  }
  // Looks at every token between the parentheses, so a CURSOR deep inside a subquery is refused as
  // well.
  for (std::size_t i = open + 1; i + 1 < close; ++i) {
    if (isWord(tokens[i], "CURSOR") && isPunct(tokens[i + 1], "(")) {
      return serverError(kErrSql, "a CURSOR query cannot hold a CURSOR expression itself");
    }
  }
  std::size_t from = close;
  std::vector<Span> items = selectItems(tokens, open + 1, close, from);
  std::string inner = "SELECT ";
  std::string packed = std::string(kAggregate) + "(";
  for (std::size_t k = 0; k < items.size(); ++k) {
    Span item = items[k];
    if (item.begin >= item.end) return serverError(kErrSyntax, "an empty item in a CURSOR query");
    if (isStar(tokens, item)) {
      return serverError(kErrSql, "a CURSOR query names its columns: * is not served there");
    }
    Span expression = item;
    std::string name;
    // An explicit AS gives the name and is cut from the expression, because the alias made below
    // takes its place. Otherwise a plain or qualified column gives its last part (t.id gives id),
    // and any other expression its own text.
    if (item.end - item.begin >= 3 && isWord(tokens[item.end - 2], "AS") &&
        isName(tokens[item.end - 1])) {
      expression.end = item.end - 2;
      name = nameText(sql, tokens[item.end - 1]);
    } else if (isName(tokens[item.end - 1]) &&
               (item.end - item.begin == 1 ||
                (item.end - item.begin == 3 && isPunct(tokens[item.begin + 1], ".")))) {
      name = nameText(sql, tokens[item.end - 1]);
    } else {
      name = std::string(textOf(sql, tokens, item));
    }
    names.push_back(std::move(name));
    // Numbered aliases stay distinct even when two items have the same name or an expression has
    // none, so the outer SELECT can refer to each one.
    const std::string alias = fmt::format("varn_c{}", k + 1);
    if (k > 0) {
      inner += ", ";
      packed += ", ";
    }
    inner += fmt::format("{} AS {}", textOf(sql, tokens, expression), alias);
    packed += alias;
  }
  // Copies everything from FROM up to the closing parenthesis. CURSOR(SELECT 1) has no FROM and
  // becomes (SELECT VARN_CURSOR_ROWS(varn_c1) FROM (SELECT 1 AS varn_c1)).
  if (from < close) {
    inner += " ";
    inner += sql.substr(tokens[from].begin, tokens[close].begin - tokens[from].begin);
  }
  return fmt::format("(SELECT {}) FROM ({}))", packed, inner);
}

void putBytes(std::string& out, const void* data, std::size_t n) {
  out.append(static_cast<const char*>(data), n);
}

template <std::integral T>
void putInt(std::string& out, T value) {
  std::uint8_t bytes[sizeof(T)];
  protocol::storeLittleEndian<T>(bytes, value);
  putBytes(out, bytes, sizeof bytes);
}

// `name` as a quoted identifier.
std::string quoteName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + '"';
}

void packRow(sqlite3_context* context, int argc, sqlite3_value** argv) {
  // SQLite hands back the same zeroed memory for each row of a group and later frees it without
  // running destructors. It therefore holds just a pointer to a heap string, which packFinal takes
  // over and deletes.
  auto** slot =
      static_cast<std::string**>(sqlite3_aggregate_context(context, sizeof(std::string*)));
  if (slot == nullptr) return sqlite3_result_error_nomem(context);
  if (*slot == nullptr) {
    *slot = new (std::nothrow) std::string();
    if (*slot == nullptr) return sqlite3_result_error_nomem(context);
    // Written once, ahead of the first row, for unpackCursorRows to compare with its names. A
    // single row (7, 'ab', NULL) packs to 2 + 9 + 7 + 1 = 19 bytes.
    putInt(**slot, static_cast<std::uint16_t>(argc));
  }
  std::string& out = **slot;
  for (int i = 0; i < argc; ++i) {
    sqlite3_value* value = argv[i];
    switch (sqlite3_value_type(value)) {
      case SQLITE_INTEGER: {
        out += static_cast<char>(kIntegerTag);
        putInt(out, static_cast<std::int64_t>(sqlite3_value_int64(value)));
        break;
      }
      case SQLITE_FLOAT: {
        out += static_cast<char>(kFloatTag);
        // The bits of the double are stored as they are, so the value comes back exactly.
        putInt(out, std::bit_cast<std::uint64_t>(sqlite3_value_double(value)));
        break;
      }
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const bool text = sqlite3_value_type(value) == SQLITE_TEXT;
        const void* data =
            text ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value);
        // Asked for after sqlite3_value_text, which may convert the value: the length must be that
        // of the UTF-8 text just returned.
        const auto n = static_cast<std::uint32_t>(sqlite3_value_bytes(value));
        out += static_cast<char>(text ? kTextTag : kBlobTag);
        putInt(out, n);
        // SQLite returns a null pointer for an empty blob, so there is nothing to copy from then.
        if (n > 0) putBytes(out, data, n);
        break;
      }
      default:
        out += static_cast<char>(kNullTag);
    }
  }
  // Tested after each row, so a huge nested result fails early instead of growing to its end; the
  // string can pass the limit by one row at most.
  if (out.size() > kMaxPackedBytes) {
    sqlite3_result_error(context,
                         fmt::format("a CURSOR value past {} bytes", kMaxPackedBytes).c_str(), -1);
  }
}

void packFinal(sqlite3_context* context) {
  // A size of 0 allocates nothing, so the pointer is null when packRow never ran for this group.
  auto** slot = static_cast<std::string**>(sqlite3_aggregate_context(context, 0));
  std::unique_ptr<std::string> packed(slot != nullptr ? *slot : nullptr);
  // No rows: an empty value (never NULL, which would be a NULL cursor).
  if (!packed) return sqlite3_result_zeroblob(context, 0);
  if (packed->size() > kMaxPackedBytes) {
    return sqlite3_result_error(context, "a CURSOR value too large", -1);
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes before this returns, which it must, as `packed`
  // is deleted on the way out.
  sqlite3_result_blob64(context, packed->data(), packed->size(), SQLITE_TRANSIENT);
}

// Reads a packing made by packRow; every length is checked against what is left.
class Unpacker {
 public:
  explicit Unpacker(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool done() const { return at_ == bytes_.size(); }
  template <typename T>
  Result<T> take() {
    VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> b, span(sizeof(T)));
    return protocol::loadLittleEndian<T>(b.data());
  }
  Result<std::span<const std::uint8_t>> span(std::size_t n) {
    // at_ never passes the size, so the subtraction cannot wrap, while at_ + n could for a large
    // n. The span returned is a view into the packed bytes, not a copy.
    if (bytes_.size() - at_ < n) return serverError(kErrInternal, "a cursor value cut short");
    std::span<const std::uint8_t> out = bytes_.subspan(at_, n);
    at_ += n;
    return out;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

Result<Cell> unpackCell(Unpacker& in) {
  VARN_ASSIGN_OR_RETURN(std::uint8_t tag, in.take<std::uint8_t>());
  switch (tag) {
    case kNullTag:
      return Cell();
    case kIntegerTag: {
      VARN_ASSIGN_OR_RETURN(std::int64_t v, in.take<std::int64_t>());
      return Cell(v);
    }
    case kFloatTag: {
      VARN_ASSIGN_OR_RETURN(std::uint64_t v, in.take<std::uint64_t>());
      return Cell(std::bit_cast<double>(v));
    }
    case kTextTag:
    case kBlobTag: {
      VARN_ASSIGN_OR_RETURN(std::uint32_t n, in.take<std::uint32_t>());
      VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> data, in.span(n));
      if (tag == kTextTag) return Cell(std::string(data.begin(), data.end()));
      return Cell(Bytes(data.begin(), data.end()));
    }
    default:
      return serverError(kErrInternal, fmt::format("a cursor value with the tag {}", tag));
  }
}

}  // namespace

Result<std::optional<CursorRewrite>> rewriteCursorExpressions(std::string_view sql) {
  const std::vector<Token> tokens = tokenize(sql);
  // Nothing is returned for a statement that does not begin with SELECT, nor further down for one
  // without a CURSOR item.
  if (tokens.empty() || !isWord(tokens[0], "SELECT")) return std::optional<CursorRewrite>();
  std::size_t from = tokens.size();
  const std::vector<Span> items = selectItems(tokens, 0, tokens.size(), from);
  CursorRewrite rewrite;
  std::vector<Edit> edits;
  // A * expands to a number of columns not known here, so positions counted from the left hold
  // only until the first one.
  bool starBefore = false;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const Span item = items[k];
    if (isStar(tokens, item)) starBefore = true;
    if (item.end - item.begin < 2 || !isWord(tokens[item.begin], "CURSOR") ||
        !isPunct(tokens[item.begin + 1], "(")) {
      continue;
    }
    const std::size_t open = item.begin + 1;
    const std::size_t close = closing(tokens, open);
    // closing() gives tokens.size() when no partner exists, which is never below item.end.
    if (close >= item.end) return serverError(kErrSyntax, "CURSOR( without its )");
    CursorColumn column;
    VARN_ASSIGN_OR_RETURN(std::string packed, packedQuery(sql, tokens, open, close, column.names));
    // Named as written when the query gives it no name: the rewritten text is no one's business.
    if (close + 1 == item.end) {
      packed += " AS ";
      packed += quoteName(textOf(sql, tokens, {item.begin, close + 1}));
    }
    // Replaces CURSOR through its closing parenthesis only, so an alias written after it stays in
    // place and names the column.
    edits.push_back({tokens[item.begin].begin, tokens[close].end, std::move(packed)});
    if (!starBefore) {
      column.index = k;
    } else {
      for (std::size_t later = k + 1; later < items.size(); ++later) {
        if (isStar(tokens, items[later])) {
          return serverError(kErrSql, "a CURSOR column between two * items cannot be placed");
        }
      }
      // Counted from the right, past the star. In SELECT t.*, CURSOR(...), x the cursor is item 1
      // of 3, so index is 3 - 1 - 1 = 1; if t has 3 columns the result has 5, and
      // cursorColumnIndex gives 5 - 1 - 1 = 3.
      column.index = items.size() - 1 - k;
      column.fromEnd = true;
    }
    rewrite.columns.push_back(std::move(column));
  }
  if (rewrite.columns.empty()) return std::optional<CursorRewrite>();
  rewrite.sql = applyEdits(sql, std::move(edits));
  return std::optional<CursorRewrite>(std::move(rewrite));
}

Result<std::size_t> cursorColumnIndex(const CursorColumn& column, std::size_t count) {
  // Also keeps the unsigned subtraction below from wrapping around.
  if (column.index >= count) {
    return serverError(kErrInternal, "a CURSOR column outside the result's columns");
  }
  return column.fromEnd ? count - 1 - column.index : column.index;
}

Status installCursorRows(sqlite3* db) {
  // The -1 lets the aggregate take any number of arguments, one per nested column. A step and a
  // final function without a plain one are what make it an aggregate.
  const int rc = sqlite3_create_function_v2(db, std::string(kAggregate).c_str(), -1, SQLITE_UTF8,
                                            nullptr, nullptr, packRow, packFinal, nullptr);
  if (rc != SQLITE_OK) return sqliteError(db, rc);
  return okStatus();
}

Result<NestedResult> unpackCursorRows(std::span<const std::uint8_t> packed,
                                      const std::vector<std::string>& names) {
  NestedResult result;
  // The storage class found so far for each column; SQLITE_NULL means that no value other than
  // NULL has been seen yet.
  std::vector<int> classes(names.size(), SQLITE_NULL);
  // An empty value is a query without rows: the loop is skipped, and the columns are still
  // described by name below.
  if (!packed.empty()) {
    Unpacker in(packed);
    VARN_ASSIGN_OR_RETURN(std::uint16_t count, in.take<std::uint16_t>());
    if (count != names.size()) {
      return serverError(kErrInternal,
                         fmt::format("a cursor value of {} columns for {}", count, names.size()));
    }
    while (!in.done()) {
      std::vector<Cell>& row = result.rows.emplace_back();
      row.reserve(count);
      for (std::size_t c = 0; c < count; ++c) {
        VARN_ASSIGN_OR_RETURN(Cell cell, unpackCell(in));
        const int storage = storageClassOf(cell);
        int& kind = classes[c];
        // A NULL fits every class and a repeated class changes nothing. Otherwise the column
        // widens: 1 then 2.5 makes it FLOAT, and a later 'x' makes it TEXT, which it then stays.
        if (storage == SQLITE_NULL || storage == kind) {
        } else if (kind == SQLITE_NULL) {
          kind = storage;
        } else if ((kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) &&
                   (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)) {
          kind = SQLITE_FLOAT;
        } else {
          kind = SQLITE_TEXT;
        }
        row.push_back(std::move(cell));
      }
    }
  }
  for (std::size_t c = 0; c < names.size(); ++c) {
    ColumnInfo& column = result.columns.emplace_back();
    column.name = names[c];
    column.type = typeOfStorageClass(classes[c]);
  }
  // A column of mixed values goes as the type they have in common.
  for (std::vector<Cell>& row : result.rows) {
    // Needs a second pass because a column's type is settled only after its last row: the 1 read
    // before 2.5 has to become a floating value too.
    for (std::size_t c = 0; c < row.size(); ++c) VARN_TRY(convertCell(row[c], result.columns[c]));
  }
  return result;
}

}  // namespace varn::server
