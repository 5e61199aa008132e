#include "shell/copy.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>

#include "shell/cell_text.h"
#include "shell/result_writer.h"
#include "shell/variables.h"
#include "varn/decimal.h"

namespace varn::shell {

namespace {

using Fields = std::vector<std::optional<std::string>>;

// A chunk is sent when it holds this many rows or this many bytes, whichever comes first.
constexpr std::size_t kChunkRows = 2000;
constexpr std::size_t kChunkBytes = 4 << 20;
// A row longer than this is a broken file (a quote never closed), not memory without end.
constexpr std::size_t kMaxRowBytes = 64 << 20;

Error copyError(std::string message) {
  return Error::of(ErrorKind::Other, std::move(message));
}

// ---- the command line ---------------------------------------------------------------------

class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}

  void skipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool done() {
    skipBlanks();
    return at_ == text_.size();
  }
  char peek() {
    skipBlanks();
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  // A name, a keyword or a bare file name; "quoted" parts keep their quotes.
  std::string word() {
    skipBlanks();
    std::string w;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == ',') break;
      if (c == '"') {
        const std::size_t close = text_.find('"', at_ + 1);
        const std::size_t end = close == std::string_view::npos ? text_.size() : close + 1;
        w.append(text_.substr(at_, end - at_));
        at_ = end;
        continue;
      }
      w += c;
      ++at_;
    }
    return w;
  }
  // 'text' with '' for a quote; nothing when the next word is not quoted.
  std::optional<std::string> quoted() {
    if (peek() != '\'') return std::nullopt;
    std::string value;
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] == '\'') {
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '\'') {
          value += '\'';
          ++at_;
          continue;
        }
        ++at_;
        return value;
      }
      value += text_[at_];
    }
    return std::nullopt;
  }
  // The text up to the ')' that closes the '(' just taken, quotes respected.
  std::optional<std::string> parenthesized() {
    int depth = 1;
    const std::size_t start = at_;
    char quote = '\0';
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (quote != '\0') {
        if (c == quote) quote = '\0';
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return std::string(text_.substr(start, at_++ - start));
      }
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// ---- reading rows ---------------------------------------------------------------------------

// Rows of a text or CSV file, a buffer at a time.
class RowReader {
 public:
  RowReader(std::FILE* in, const CopyCommand& format) : in_(in), format_(format) {}

  // The next row, or nothing at the end; `line` is where it began. A row is fields apart by the
  // delimiter either way; the format says what a backslash (text) or a quote (CSV) begins.
  // `literal` marks a field whose text was escaped or quoted: only a bare field that reads as the
  // NULL marker is NULL.
  Result<std::optional<Fields>> next() {
    line_ = nextLine_;
    Fields fields;
    std::string field;
    bool literal = false;
    std::size_t rowBytes = 0;
    int c = get();
    if (c == EOF) return std::optional<Fields>();
    if (c == '\\') {
      bool end = false;
      if (std::optional<std::string> begun = endMarker(end)) {
        field = *begun;
        literal = !format_.csv;
        c = get();
      }
      if (end) return std::optional<Fields>();
    }
    auto endField = [&] {
      if (!literal && field == format_.nullText) {
        fields.emplace_back();
      } else {
        fields.emplace_back(std::move(field));
      }
      field.clear();
      literal = false;
    };
    for (;; c = get()) {
      if (++rowBytes > kMaxRowBytes) return tooLong();
      if (c == EOF || c == '\n') {
        // A quoted CSV field keeps a carriage return at its end: it may be the field's own.
        const bool keepReturn = format_.csv && literal;
        if (!keepReturn && !field.empty() && field.back() == '\r') field.pop_back();
        endField();
        ++nextLine_;
        break;
      }
      if (c == format_.delimiter) {
        endField();
        continue;
      }
      if (!format_.csv && c == '\\') {
        VARN_TRY(escape(field, literal));
        continue;
      }
      if (format_.csv && c == '"') {
        literal = true;
        VARN_TRY(quotedPart(field, rowBytes));
        continue;
      }
      field += static_cast<char>(c);
    }
    return std::optional<Fields>(std::move(fields));
  }
  std::int64_t line() const { return line_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  int get() {
    if (at_ == size_) {
      size_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
      at_ = 0;
      if (size_ == 0) return EOF;
    }
    ++bytes_;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  int peekByte() {
    const int c = get();
    if (c != EOF) {
      --at_;
      --bytes_;
    }
    return c;
  }
  // psql's end of data: a line that is "\." alone. Called at a row's first byte, a backslash;
  // true when the line is the marker (taken), else the text the backslash began, for the row.
  std::optional<std::string> endMarker(bool& end) {
    end = false;
    if (peekByte() != '.') return std::nullopt;
    get();
    const int next = peekByte();
    if (next == EOF || next == '\n' || next == '\r') {
      if (next == '\r') get();
      if (peekByte() == '\n') get();
      end = true;
      return std::nullopt;
    }
    return std::string(format_.csv ? "\\." : ".");
  }
  Error tooLong() const {
    return copyError(fmt::format("line {}: the row is longer than {} bytes", line_, kMaxRowBytes));
  }

  // Text: what follows a backslash.
  Status escape(std::string& field, bool& literal) {
    const int e = get();
    if (e == EOF) return copyError(fmt::format("line {}: a backslash ends the file", line_));
    if (e == 'N' && field.empty() && format_.nullText == "\\N") {
      field = "\\N";  // the marker itself, read as NULL at the field's end
      return okStatus();
    }
    literal = true;
    switch (e) {
      case 'n':
        field += '\n';
        break;
      case 'r':
        field += '\r';
        break;
      case 't':
        field += '\t';
        break;
      case 'b':
        field += '\b';
        break;
      case 'f':
        field += '\f';
        break;
      case 'v':
        field += '\v';
        break;
      default:
        field += static_cast<char>(e);
    }
    return okStatus();
  }

  // CSV: the text up to the closing quote, its doubled quotes single.
  Status quotedPart(std::string& field, std::size_t& rowBytes) {
    for (;;) {
      const int q = get();
      if (++rowBytes > kMaxRowBytes) return tooLong();
      if (q == EOF) return copyError(fmt::format("line {}: a quote is never closed", line_));
      if (q == '"') {
        if (peekByte() != '"') return okStatus();
        get();
        field += '"';
        continue;
      }
      if (q == '\n') ++nextLine_;
      field += static_cast<char>(q);
    }
  }

  std::FILE* in_;
  const CopyCommand& format_;
  std::array<char, 1 << 16> buffer_;
  std::size_t at_ = 0, size_ = 0;
  std::uint64_t bytes_ = 0;
  std::int64_t line_ = 1, nextLine_ = 1;
};

// ---- writing rows ---------------------------------------------------------------------------

void appendField(std::string& line, const std::optional<std::string>& field,
                 const CopyCommand& format) {
  if (!field) {
    line += format.nullText;
    return;
  }
  if (format.csv) {
    // "\." alone would read back as the end of the data.
    appendCsvField(line, *field, format.delimiter,
                   field->empty() || *field == format.nullText || *field == "\\.");
    return;
  }
  for (char c : *field) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\t':
        line += "\\t";
        break;
      default:
        if (c == format.delimiter) line += '\\';
        line += c;
    }
  }
}

// ---- progress -------------------------------------------------------------------------------

class Progress {
 public:
  Progress(std::FILE* terminal, std::optional<std::uint64_t> total)
      : terminal_(terminal), total_(total), started_(std::chrono::steady_clock::now()) {}
  ~Progress() {
    if (shown_) {
      std::fputs("\r\x1b[K", terminal_);
      std::fflush(terminal_);
    }
  }

  // Drawn once the work has run a second, then ten times a second at most.
  void update(std::int64_t rows, std::uint64_t bytes) {
    if (terminal_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> elapsed = now - started_;
    if (elapsed.count() < 1.0 || now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    shown_ = true;
    const double rate = static_cast<double>(bytes) / elapsed.count();
    std::string line = fmt::format("\r{} rows  {:.1f} MB  {:.1f} MB/s  {:.0f} rows/s", rows,
                                   static_cast<double>(bytes) / 1e6, rate / 1e6,
                                   static_cast<double>(rows) / elapsed.count());
    if (total_ && *total_ > 0 && rate > 0) {
      const double fraction = std::min(1.0, static_cast<double>(bytes) / *total_);
      const auto left = static_cast<long>(std::max(0.0, (*total_ - bytes) / rate));
      constexpr int kBar = 20;
      const int filled = static_cast<int>(fraction * kBar);
      line += fmt::format("  [{}{}] {:3.0f}%  ETA {}:{:02}", std::string(filled, '#'),
                          std::string(kBar - filled, ' '), fraction * 100, left / 60, left % 60);
    }
    std::fputs((line + "\x1b[K").c_str(), terminal_);
    std::fflush(terminal_);
  }

 private:
  std::FILE* terminal_;
  std::optional<std::uint64_t> total_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point drawn_{};
  bool shown_ = false;
};

// ---- values ---------------------------------------------------------------------------------

bool typeIs(const std::string& type, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), type) != names.end();
}

// A field as the column's type reads it: integers and decimals checked here, exactly, so a row
// at fault is found by its line; other text goes to the server as written.
Result<sql::Value> fieldValue(const std::optional<std::string>& field, const sql::ColumnType& type,
                              std::int64_t line) {
  if (!field) return sql::Value();
  const std::string& text = *field;
  const std::string& name = type.databaseTypeName;
  auto wrong = [&](std::string_view what) {
    return copyError(fmt::format("line {}: column {}: \"{}\" is not {}", line, type.name,
                                 text.substr(0, 64), what));
  };
  if (typeIs(name, {"TINYINT", "BYTE", "SMALLINT", "INT", "INTEGER", "BIGINT"})) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return wrong("an integer");
    return sql::Value(value);
  }
  if (typeIs(name, {"DECIMAL", "DEC", "NUMERIC", "NUMBER"})) {
    if (!types::VarnDecimal::fromString(text).ok()) return wrong("a decimal number");
    return sql::Value(text);  // the server reads the digits as they are
  }
  if (typeIs(name, {"REAL", "FLOAT", "DOUBLE", "DOUBLE PRECISION"})) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return wrong("a number");
    return sql::Value(value);
  }
  if (typeIs(name, {"BLOB", "BINARY", "VARBINARY", "IMAGE", "LONGVARBINARY"}) &&
      text.starts_with("0x")) {
    sql::Bytes bytes;
    if (text.size() % 2 != 0) return wrong("hexadecimal bytes");
    for (std::size_t i = 2; i < text.size(); i += 2) {
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
      if (ec != std::errc() || end != text.data() + i + 2) return wrong("hexadecimal bytes");
      bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return sql::Value(std::move(bytes));
  }
  return sql::Value(text);
}

std::string columnList(const std::vector<std::string>& columns) {
  std::string list;
  for (const std::string& c : columns) list += (list.empty() ? "" : ", ") + c;
  return list;
}

Result<std::vector<sql::ColumnType>> targetColumns(const CopyCommand& command,
                                                   const sql::Querier& querier,
                                                   const Context& ctx) {
  const std::string select = command.columns.empty() ? "*" : columnList(command.columns);
  VARN_ASSIGN_OR_RETURN(sql::Rows rows, querier.query(ctx, "SELECT " + select + " FROM " +
                                                               command.table + " WHERE 1 = 0"));
  Result<std::vector<sql::ColumnType>> types = rows.columnTypes();
  (void)rows.close();
  return types;
}

Result<std::int64_t> copyIn(const CopyCommand& command, const sql::Querier& querier,
                            const Context& ctx, const CopyStreams& streams) {
  VARN_ASSIGN_OR_RETURN(std::vector<sql::ColumnType> types, targetColumns(command, querier, ctx));
  std::vector<std::string> names;
  for (const sql::ColumnType& t : types) names.push_back(quotedIdentifier(t.name));
  std::string marks;
  for (std::size_t i = 0; i < types.size(); ++i) marks += i == 0 ? "?" : ", ?";
  VARN_ASSIGN_OR_RETURN(sql::Stmt insert,
                        querier.prepare(ctx, "INSERT INTO " + command.table + " (" +
                                                 columnList(names) + ") VALUES (" + marks + ")"));
  RowReader reader(streams.data, command);
  Progress progress(streams.progress, streams.total);
  std::vector<std::vector<sql::Value>> chunk;
  std::vector<std::int64_t> lines;
  std::size_t chunkBytes = 0;
  std::int64_t loaded = 0;
  auto send = [&]() -> Status {
    if (chunk.empty()) return okStatus();
    if (ctx.done()) return Error::of(ErrorKind::Canceled, "copy canceled");
    Result<sql::BatchResult> batch = insert.execBatch(ctx, chunk);
    if (!batch.ok()) {
      // The batch failed whole and does not say which row: they run again one by one, to find
      // it. The caller's transaction rolls back what ran, so nothing is loaded twice.
      if (batch.error().kind() == ErrorKind::Canceled || ctx.done()) return batch.error();
      for (std::size_t i = 0; i < chunk.size(); ++i) {
        Result<sql::ExecResult> one = insert.exec(ctx, chunk[i]);
        if (!one.ok())
          return copyError(fmt::format("line {}: {}", lines[i], one.error().message()));
      }
      return batch.error();
    }
    const sql::BatchResult& result = *batch;
    if (result.failure) {
      const auto failedRow =
          std::find(result.rowCounts.begin(), result.rowCounts.end(), sql::BatchResult::kRowFailed);
      const std::size_t index =
          failedRow == result.rowCounts.end() ? 0 : failedRow - result.rowCounts.begin();
      return copyError(fmt::format("line {}: {}", lines[std::min(index, lines.size() - 1)],
                                   result.failure->message()));
    }
    loaded += static_cast<std::int64_t>(chunk.size());
    chunk.clear();
    lines.clear();
    chunkBytes = 0;
    progress.update(loaded, reader.bytes());
    return okStatus();
  };
  bool first = true;
  for (;;) {
    const std::uint64_t before = reader.bytes();
    VARN_ASSIGN_OR_RETURN(std::optional<Fields> fields, reader.next());
    if (!fields) break;
    if (first && command.header) {
      first = false;
      continue;
    }
    first = false;
    if (fields->size() != types.size()) {
      return copyError(fmt::format("line {}: {} fields where the table takes {}", reader.line(),
                                   fields->size(), types.size()));
    }
    std::vector<sql::Value> values;
    values.reserve(types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
      VARN_ASSIGN_OR_RETURN(sql::Value value, fieldValue((*fields)[i], types[i], reader.line()));
      values.push_back(std::move(value));
    }
    chunk.push_back(std::move(values));
    lines.push_back(reader.line());
    chunkBytes += reader.bytes() - before;
    if (chunk.size() >= kChunkRows || chunkBytes >= kChunkBytes) VARN_TRY(send());
  }
  if (std::ferror(streams.data)) return copyError("the rows cannot be read");
  VARN_TRY(send());
  return loaded;
}

Result<std::int64_t> copyOut(const CopyCommand& command, const sql::Querier& querier,
                             const Context& ctx, const CopyStreams& streams) {
  const std::string sql =
      !command.query.empty()
          ? command.query
          : "SELECT " + (command.columns.empty() ? std::string("*") : columnList(command.columns)) +
                " FROM " + command.table;
  VARN_ASSIGN_OR_RETURN(sql::Rows rows, querier.query(ctx, sql));
  VARN_ASSIGN_OR_RETURN(std::vector<sql::ColumnType> types, rows.columnTypes());
  Progress progress(streams.progress, std::nullopt);
  std::string line;
  std::uint64_t bytes = 0;
  auto writeLine = [&]() -> Status {
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), streams.data) != line.size()) {
      return copyError("the rows cannot be written");
    }
    bytes += line.size();
    line.clear();
    return okStatus();
  };
  if (command.header) {
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (i > 0) line += command.delimiter;
      appendField(line, types[i].name, command);
    }
    VARN_TRY(writeLine());
  }
  CellReader reader(types);
  std::int64_t written = 0;
  while (rows.next()) {
    VARN_ASSIGN_OR_RETURN(std::vector<std::optional<std::string>> cells, reader.read(rows));
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += command.delimiter;
      appendField(line, cells[i], command);
    }
    VARN_TRY(writeLine());
    if (++written % 1000 == 0) progress.update(written, bytes);
  }
  if (std::optional<Error> failed = rows.err()) return *failed;
  if (std::fflush(streams.data) != 0) return copyError("the rows cannot be written");
  return written;
}

}  // namespace

Result<CopyCommand> parseCopy(std::string_view text) {
  CopyCommand command;
  Words words(text);
  auto wrong = [](std::string what) { return copyError("\\copy: " + what); };
  if (words.take('(')) {
    std::optional<std::string> query = words.parenthesized();
    if (!query) return wrong("the query's '(' is never closed");
    command.query = *query;
  } else {
    command.table = words.word();
    if (command.table.empty()) return wrong("names no table");
  }
  if (words.take('(')) {
    std::optional<std::string> list = words.parenthesized();
    if (!list) return wrong("the column list's '(' is never closed");
    Words columns(*list);
    while (!columns.done()) {
      std::string column = columns.word();
      if (column.empty()) return wrong("a column list holds names apart by commas");
      command.columns.push_back(std::move(column));
      if (!columns.done() && !columns.take(',')) {
        return wrong("a column list holds names apart by commas");
      }
    }
  }
  const std::string direction = upper(words.word());
  if (direction != "FROM" && direction != "TO") return wrong("takes FROM or TO after the table");
  command.from = direction == "FROM";
  if (command.from && !command.query.empty()) return wrong("a query is copied TO, not FROM");
  if (std::optional<std::string> file = words.quoted()) {
    command.file = *file;
  } else {
    const std::string target = words.word();
    const std::string named = upper(target);
    if (target.empty()) return wrong("names no file");
    if (named == "STDIN" || named == "STDOUT" || named == "PSTDIN" || named == "PSTDOUT") {
      if ((named.find("IN") != std::string::npos) != command.from) {
        return wrong(command.from ? "reads FROM STDIN" : "writes TO STDOUT");
      }
    } else {
      command.file = target;
    }
  }
  if (Words probe = words; upper(probe.word()) == "WITH") words = probe;
  const bool listed = words.take('(');
  std::optional<char> delimiter;
  std::optional<std::string> nullText;
  while (!words.done() && !(listed && words.peek() == ')')) {
    if (words.take(',')) continue;
    const std::string option = upper(words.word());
    auto value = [&]() -> std::optional<std::string> {
      Words probe = words;
      if (upper(probe.word()) == "AS") words = probe;
      if (std::optional<std::string> q = words.quoted()) return q;
      std::string bare = words.word();
      if (bare.empty()) return std::nullopt;
      return bare;
    };
    if (option == "CSV") {
      command.csv = true;
    } else if (option == "HEADER") {
      Words probe = words;
      const std::string flag = upper(probe.word());
      if (flag == "TRUE" || flag == "ON" || flag == "FALSE" || flag == "OFF") {
        words = probe;
        command.header = flag == "TRUE" || flag == "ON";
      } else {
        command.header = true;
      }
    } else if (option == "FORMAT") {
      const std::string format = upper(value().value_or(""));
      if (format != "CSV" && format != "TEXT") return wrong("FORMAT takes CSV or TEXT");
      command.csv = format == "CSV";
    } else if (option == "DELIMITER") {
      std::optional<std::string> d = value();
      if (!d || d->size() != 1 || *d == "\n" || *d == "\r" || *d == "\\") {
        return wrong("DELIMITER takes one character");
      }
      delimiter = (*d)[0];
    } else if (option == "NULL") {
      nullText = value();
      if (!nullText) return wrong("NULL takes a text");
    } else {
      return wrong("unknown option " + option);
    }
  }
  if (listed && !words.take(')')) return wrong("the options' '(' is never closed");
  if (!words.done()) return wrong("unexpected text at the end");
  command.delimiter = delimiter.value_or(command.csv ? ',' : '\t');
  command.nullText = nullText.value_or(command.csv ? "" : "\\N");
  if (command.csv && command.delimiter == '"') return wrong("the delimiter cannot be the quote");
  if (command.header && !command.csv) return wrong("HEADER needs CSV");
  return command;
}

Result<std::int64_t> runCopy(const CopyCommand& command, const sql::Querier& querier,
                             const Context& ctx, const CopyStreams& streams) {
  return command.from ? copyIn(command, querier, ctx, streams)
                      : copyOut(command, querier, ctx, streams);
}

Result<std::vector<Fields>> readCopyRows(const CopyCommand& format, std::string_view text) {
  if (text.empty()) return std::vector<Fields>();
  std::string copy(text);
  std::FILE* in = ::fmemopen(copy.data(), copy.size(), "r");
  if (in == nullptr) return copyError("no memory stream");
  RowReader reader(in, format);
  std::vector<Fields> rows;
  for (;;) {
    Result<std::optional<Fields>> row = reader.next();
    if (!row.ok()) {
      std::fclose(in);
      return std::move(row).error();
    }
    if (!*row) break;
    rows.push_back(std::move(**row));
  }
  std::fclose(in);
  return rows;
}

}  // namespace varn::shell
