/*
 * Builds the table of built-in procedures and matches the text of a call against it. The table is
 * data: each entry pairs typed parameters with a query, and nothing here runs that query.
 * matchCall reads the text from left to right, shortening one view as it goes, first the opening
 * word, then the name, then the markers and the ending. It answers with nothing, with an entry of
 * the table, or with an error text, and callers have to tell the three apart.
 */
#include "server/engine/procedures.h"

#include <cctype>

#include "driver/types/type_codes.h"
#include "driver/util/strings.h"
#include "server/engine/composite_types.h"

namespace varn::server {
namespace {

ParameterInfo param(std::string name, std::string_view declared, std::int8_t ioType) {
  return {std::move(name), mapDeclaredType(declared), ioType};
}

// The first text ends the procedure's name and the second is the declared type. They differ where
// the type has a length or spaces, because matchCall reads only letters, digits and '_' as a name.
constexpr const char* kEchoTypes[][2] = {{"TINYINT", "TINYINT"},
                                         {"SMALLINT", "SMALLINT"},
                                         {"INT", "INT"},
                                         {"BIGINT", "BIGINT"},
                                         {"DECIMAL", "DECIMAL(20,4)"},
                                         {"REAL", "REAL"},
                                         {"DOUBLE", "DOUBLE"},
                                         {"CHAR", "CHAR(10)"},
                                         {"VARCHAR", "VARCHAR(8188)"},
                                         {"VARBINARY", "VARBINARY(16)"},
                                         {"DATE", "DATE"},
                                         {"TIME", "TIME(3)"},
                                         {"TIMESTAMP", "TIMESTAMP(6)"},
                                         {"TIMESTAMP_TZ", "TIMESTAMP(6) WITH TIME ZONE"},
                                         {"BIT", "BIT"},
                                         {"BOOLEAN", "BOOLEAN"},
                                         {"BLOB", "BLOB"},
                                         {"CLOB", "CLOB"}};

std::vector<Procedure> makeBuiltins() {
  std::vector<Procedure> procedures;
  // The row has a column for B and then one for C, none for the input A: with 2 and 3 it is 5 and
  // 'sum 5'.
  procedures.push_back({"SP_ADD",
                        {param("A", "BIGINT", kParamIn), param("B", "BIGINT", kParamInOut),
                         param("C", "VARCHAR(60)", kParamOut)},
                        "SELECT ?1 + ?2, 'sum ' || (?1 + ?2)",
                        ""});
  Procedure typed{"SP_TYPES", {}, {}, {}};
  // The order here is tied to the values of the body below and to the index 11 used for BO; a new
  // entry has to keep all three in step.
  const char* const declared[][2] = {{"TI", "TINYINT"},
                                     {"SI", "SMALLINT"},
                                     {"I", "INT"},
                                     {"BI", "BIGINT"},
                                     {"D", "DECIMAL(10,2)"},
                                     {"R", "REAL"},
                                     {"F", "DOUBLE"},
                                     {"V", "VARCHAR(20)"},
                                     {"DT", "DATE"},
                                     {"TS", "TIMESTAMP(6)"},
                                     {"BIN", "VARBINARY(8)"},
                                     {"BO", "BIT"},
                                     {"BL", "BOOLEAN"},
                                     {"N", "INT"}};
  for (const auto& [name, type] : declared) typed.params.push_back(param(name, type, kParamOut));
  // Only the type's name changes; everything else stays as mapped from BIT.
  typed.params[11].type.typeName = "boolean";
  // One value for each declared parameter, in the same order. The decimal is given as text because
  // SQLite would print the number -1234.50 without its last zero.
  typed.body =
      "SELECT 5, -300, 70000, -9000000000, '-1234.50', 1.5, -2.25, 'héllo', '2024-02-29', "
      "'2024-02-29 23:59:59.123456', X'00FF10', 1, 1, NULL";
  procedures.push_back(std::move(typed));
  for (const auto& [suffix, type] : kEchoTypes) {
    procedures.push_back({std::string("SP_ECHO_") + suffix,
                          {param("X", type, kParamIn), param("Y", type, kParamOut)},
                          "SELECT ?1",
                          ""});
  }
  // The body hands N back as the column for C, so a NULL N leaves the cursor NULL. In the cursor
  // query N = 3 gives 1, 2, 3, and the test ?1 >= 1 on the first row is what makes N = 0 give
  // none.
  Procedure openRows{
      "SP_OPEN_ROWS",
      {param("N", "INT", kParamIn), {"C", ColumnType{types::kCursor, 0, 0, "CURSOR"}, kParamOut}},
      "SELECT ?1",
      "WITH RECURSIVE r(n) AS (SELECT 1 WHERE ?1 >= 1 "
      "UNION ALL SELECT n + 1 FROM r WHERE n < ?1) SELECT n AS N FROM r"};
  procedures.push_back(std::move(openRows));
  for (const CompositeType& type : builtinCompositeTypes()) {
    procedures.push_back({"SP_ECHO_" + type.name,
                          {param("X", type.name, kParamIn), param("Y", type.name, kParamOut)},
                          "SELECT ?1",
                          ""});
  }
  // The result takes the first place, so the argument is ?2. The body calls an SQL function of the
  // same name, which the connection must have registered.
  procedures.push_back(
      {"SF_DESCRIBE_TYPE",
       {param("RESULT", "BLOB", kParamOut), param("NAME", "VARCHAR(128)", kParamIn)},
       "SELECT SF_DESCRIBE_TYPE(?2)",
       "",
       /*function=*/true});
  return procedures;
}

void skipSpaces(std::string_view& s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
}

// Takes `word` (any case) when it starts `s` and no letter, digit or '_' follows it.
bool takeWord(std::string_view& s, std::string_view word) {
  // On false the view is left as it was, so matchCall can try CALL after BEGIN has failed.
  if (s.size() < word.size() || !equalsIgnoreCase(s.substr(0, word.size()), word)) return false;
  if (s.size() > word.size()) {
    const auto next = static_cast<unsigned char>(s[word.size()]);
    if (std::isalnum(next) || next == '_') return false;
  }
  s.remove_prefix(word.size());
  return true;
}

}  // namespace

std::span<const Procedure> builtinProcedures() {
  // Built once, on the first call, and kept until the program ends, so the pointers matchCall
  // gives out stay valid.
  static const std::vector<Procedure> procedures = makeBuiltins();
  return procedures;
}

std::optional<CallMatch> matchCall(std::string_view sql) {
  std::string_view s = sql;
  skipSpaces(s);
  const bool function = takeWord(s, "BEGIN");
  if (function) {
    // "? =" before the function's name: its result is the first parameter.
    skipSpaces(s);
    // An ordinary BEGIN that starts a transaction leaves here as no match.
    if (s.empty() || s.front() != '?') return std::nullopt;
    s.remove_prefix(1);
    skipSpaces(s);
    if (s.empty() || s.front() != '=') return std::nullopt;
    s.remove_prefix(1);
  } else if (!takeWord(s, "CALL")) {
    return std::nullopt;
  }
  skipSpaces(s);
  std::size_t nameEnd = 0;
  while (nameEnd < s.size() &&
         (std::isalnum(static_cast<unsigned char>(s[nameEnd])) || s[nameEnd] == '_')) {
    ++nameEnd;
  }
  const std::string_view name = s.substr(0, nameEnd);
  const Procedure* found = nullptr;
  for (const Procedure& procedure : builtinProcedures()) {
    // The form has to fit as well as the name: CALL with the name of a function finds nothing.
    if (equalsIgnoreCase(procedure.name, name) && procedure.function == function) {
      found = &procedure;
    }
  }
  if (found == nullptr) return std::nullopt;
  s.remove_prefix(nameEnd);
  // The rest must be "(?, ?, ...)" with one marker per parameter, and nothing after it.
  std::size_t markers = function ? 1 : 0;
  // The name is now known to be a built-in's, so a bad form from here on gives an error text
  // instead of no match.
  bool wellFormed = true;
  skipSpaces(s);
  if (s.empty() || s.front() != '(') wellFormed = false;
  if (wellFormed) s.remove_prefix(1);
  bool expectMarker = true;
  // A marker is expected at the start and after each comma. A closing parenthesis is taken after a
  // marker or right after the opening one, so "()" passes to the count check below while "(?,)"
  // fails.
  while (wellFormed) {
    skipSpaces(s);
    if (s.empty()) {
      wellFormed = false;
    } else if (s.front() == ')' && (markers == (function ? 1u : 0u) || !expectMarker)) {
      s.remove_prefix(1);
      break;
    } else if (expectMarker && s.front() == '?') {
      ++markers;
      expectMarker = false;
      s.remove_prefix(1);
    } else if (!expectMarker && s.front() == ',') {
      expectMarker = true;
      s.remove_prefix(1);
    } else {
      wellFormed = false;
    }
  }
  skipSpaces(s);
  while (!s.empty() && s.front() == ';') s.remove_prefix(1);
  skipSpaces(s);
  // The semicolon before END may be left out, since the loop above also accepts none.
  if (function) {
    wellFormed = wellFormed && takeWord(s, "END");
    skipSpaces(s);
    while (!s.empty() && s.front() == ';') s.remove_prefix(1);
    skipSpaces(s);
  }
  CallMatch match;
  // The count for a function began at 1 for its result: BEGIN ? = SF_DESCRIBE_TYPE(?); END;
  // reaches 2, the size of its parameter list. Text left over after the ending is an error too.
  if (!wellFormed || !s.empty() || markers != found->params.size()) {
    // The procedure pointer stays null beside an error, and the number named includes a function's
    // result.
    match.error = found->name + " takes " + std::to_string(found->params.size()) +
                  " parameters, each a ? marker";
    return match;
  }
  match.procedure = found;
  return match;
}

}  // namespace varn::server
