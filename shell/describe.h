// \d and its family: what the server's catalogue views (ALL_TABLES, ALL_TAB_COLUMNS, ...) say
// about the objects the session's user can see.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result_writer.h"
#include "varn/result.h"
#include "varn/sql/value.h"

namespace varn::shell {

using Table = std::vector<Cells>;
// Runs a catalogue query with its arguments and gives its rows.
using CatalogueFetch =
    std::function<Result<Table>(const std::string& sql, const std::vector<sql::Value>& args)>;

// A psql pattern as two LIKE patterns (escape '\'), for the schema and for the name:
// "SCHEMA.NAME", '*' any text, '?' one character; unquoted text is upper-cased, "quoted" kept.
// The schema's is "%" when the pattern names none.
struct NamePattern {
  std::string schema = "%";
  std::string name = "%";
};
NamePattern namePattern(std::string_view pattern);

// Whether `name` (d, dt, dv, di, ds, dn, df, dT; a '+' after it is taken) is one of the family.
bool isDescribeCommand(std::string_view name);

// Runs the command: a list of objects as a table, or, for \d with a pattern, each object it
// matches described (columns with their types, nullability and defaults, indexes, keys). Titles
// and footers go out as notes.
Status describe(std::string_view name, const std::optional<std::string>& pattern,
                const CatalogueFetch& fetch, ResultWriter& out);

}  // namespace varn::shell
