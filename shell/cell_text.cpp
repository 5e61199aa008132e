#include "shell/cell_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "varn/lob.h"

namespace varn::shell {

namespace {

bool hasWord(std::string_view typeName, std::string_view word) {
  return typeName.find(word) != std::string_view::npos;
}

// Two upper-case digits per byte after the prefix: bytes 0 and 255 give 0x00FF, and an empty value
// gives just 0x.
std::string hexText(const sql::Bytes& bytes) {
  std::string text = "0x";
  text.reserve(2 + 2 * bytes.size());
  for (std::uint8_t b : bytes) fmt::format_to(std::back_inserter(text), "{:02X}", b);
  return text;
}

// The shortest text that reads back as the same number.
template <typename Floating>
std::string floatingText(Floating value) {
  // 64 characters are ample for the shortest form of a float or double; the fallback covers a
  // failed conversion all the same.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : fmt::format("{}", value);
}

std::string timeText(const sql::Time& time, const std::string& typeName) {
  const sql::Time::Civil c = time.civil();
  std::string fraction;
  if (c.nanos != 0) {
    fraction = fmt::format(".{:09}", c.nanos);
    fraction.erase(fraction.find_last_not_of('0') + 1);
  }
  // The year's four digits come after its sign: -0044, not -044.
  const std::string date =
      fmt::format("{}{:04}-{:02}-{:02}", c.year < 0 ? "-" : "", std::abs(c.year), c.month, c.day);
  const std::string clock =
      fmt::format("{:02}:{:02}:{:02}{}", c.hour, c.minute, c.second, fraction);
  std::string text;
  if (typeName == "DATE") {
    text = date;
  } else if (typeName.starts_with("TIME") && !typeName.starts_with("TIMESTAMP")) {
    text = clock;
  } else {
    text = date + " " + clock;
  }
  if (hasWord(typeName, "TIME ZONE")) {
    const std::int32_t offset = time.offsetMinutes;
    text += fmt::format(" {}{:02}:{:02}", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                        std::abs(offset) % 60);
  }
  return text;
}

// Nothing for a large object that is NULL.
Result<std::optional<std::string>> driverValueText(const sql::DriverValue& value) {
  // A BLOB is loaded as bytes to be shown in hex. A CLOB needs only the NULL check here and then
  // takes the general load() path with the other driver values.
  if (const auto* blob = dynamic_cast<const types::VarnBlob*>(&value)) {
    if (!blob->valid()) return std::optional<std::string>();
    VARN_ASSIGN_OR_RETURN(sql::Bytes bytes, blob->loadBytes());
    return std::optional<std::string>(hexText(bytes));
  }
  if (const auto* clob = dynamic_cast<const types::VarnClob*>(&value)) {
    if (!clob->valid()) return std::optional<std::string>();
  }
  VARN_ASSIGN_OR_RETURN(std::string text, value.load());
  return std::optional<std::string>(std::move(text));
}

bool isCursor(const sql::ColumnType& type) {
  return type.databaseTypeName == "CURSOR";
}

void appendField(std::string& text, const std::optional<std::string>& field) {
  if (!field) return;
  if (!field->empty() && field->find_first_of(",(){}\"\\ \t\r\n") == std::string::npos) {
    text += *field;
    return;
  }
  text += '"';
  for (char c : *field) {
    if (c == '"' || c == '\\') text += c;
    text += c;
  }
  text += '"';
}

// Reads the rows to their end: they are handed over once, and end when the outer rows move on.
Result<std::optional<std::string>> cursorText(sql::Rows& rows) {
  if (rows.isNull()) return std::optional<std::string>();
  VARN_ASSIGN_OR_RETURN(std::vector<sql::ColumnType> types, rows.columnTypes());
  CellReader reader(std::move(types));
  std::string text = "{";
  bool first = true;
  while (rows.next()) {
    VARN_ASSIGN_OR_RETURN(std::vector<std::optional<std::string>> cells, reader.read(rows));
    text += first ? "(" : ",(";
    first = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) text += ',';
      appendField(text, cells[i]);
    }
    text += ')';
  }
  if (std::optional<Error> failed = rows.err()) return *failed;
  text += '}';
  return std::optional<std::string>(std::move(text));
}

}  // namespace

CellReader::CellReader(std::vector<sql::ColumnType> types)
    : types_(std::move(types)), values_(types_.size()), cursors_(types_.size()) {
  targets_.reserve(types_.size());
  for (std::size_t i = 0; i < types_.size(); ++i) {
    if (isCursor(types_[i])) {
      targets_.emplace_back(&cursors_[i]);
    } else {
      targets_.emplace_back(&values_[i]);
    }
  }
}

Result<std::vector<std::optional<std::string>>> CellReader::read(sql::Rows& rows) {
  VARN_TRY(rows.scanInto(targets_));
  std::vector<std::optional<std::string>> cells;
  cells.reserve(types_.size());
  for (std::size_t i = 0; i < types_.size(); ++i) {
    if (isCursor(types_[i])) {
      VARN_ASSIGN_OR_RETURN(std::optional<std::string> text, cursorText(cursors_[i]));
      cells.push_back(std::move(text));
    } else {
      VARN_ASSIGN_OR_RETURN(std::optional<std::string> text, cellText(values_[i], types_[i]));
      cells.push_back(std::move(text));
    }
  }
  return cells;
}

// The visitor's return type is spelled out because its branches return different types, and
// std::visit needs one common type.
Result<std::optional<std::string>> cellText(const sql::Value& value, const sql::ColumnType& type) {
  return std::visit(
      [&](const auto& v) -> Result<std::optional<std::string>> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return std::optional<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
          return std::optional<std::string>(v ? "true" : "false");
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
          return std::optional<std::string>(std::to_string(v));
        } else if constexpr (std::is_same_v<T, double>) {
          // A REAL holds a float: its own shortest text, not that of the double it arrived in.
          return std::optional<std::string>(type.databaseTypeName == "REAL"
                                                ? floatingText(static_cast<float>(v))
                                                : floatingText(v));
        } else if constexpr (std::is_same_v<T, std::string>) {
          return std::optional<std::string>(v);
        } else if constexpr (std::is_same_v<T, sql::Bytes>) {
          return std::optional<std::string>(hexText(v));
        } else if constexpr (std::is_same_v<T, sql::Time>) {
          return std::optional<std::string>(timeText(v, type.databaseTypeName));
        } else {
          return driverValueText(*v);
        }
      },
      value.storage());
}

}  // namespace varn::shell
