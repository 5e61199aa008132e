// What varnsql prints: cells made from the driver's values, the aligned table and CSV.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "shell/cell_text.h"
#include "shell/credentials.h"
#include "shell/result_writer.h"
#include "shell/terminal_text.h"

namespace varn::shell {
namespace {

// Everything a writer wrote, through a memory stream.
class Captured {
 public:
  // open_memstream keeps the addresses of data_ and size_ and updates them as it writes, so the
  // object must stay where it was built while the stream is open.
  Captured() : file_(::open_memstream(&data_, &size_)) {}
  // Closing comes before freeing, because fclose flushes and may still move the buffer. The buffer
  // itself belongs to the caller, hence the free.
  ~Captured() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    // data_ and size_ are current only after a flush. It also lets a test read the text and write
    // on.
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  // Declared last so that it is initialised last. Placed above data_ and size_, their initialisers
  // would wipe what open_memstream had stored.
  std::FILE* file_;
};

sql::ColumnType column(std::string name, std::string type) {
  sql::ColumnType c;
  c.name = std::move(name);
  c.databaseTypeName = std::move(type);
  return c;
}

TEST(VarnsqlOutput, TableAlignsNumbersShowsNullAndEscapesControls) {
  Captured out;
  auto writer = tableWriter(out.file());
  writer->begin({column("ID", "INT"), column("NAME", "VARCHAR"), column("中文", "VARCHAR")});
  // Widths are measured on the escaped text: the ESC byte prints as four characters, which makes
  // this cell 9 columns wide and its rule 11 dashes with the padding. In the third column the null
  // text, at 6, is wider than the heading's 4.
  writer->row({"7", "a\x1b[2Jb", std::nullopt});
  writer->row({"12345", "", "宽"});
  writer->end(2);
  writer->note("1 row inserted");
  EXPECT_EQ(out.text(),
            " ID    | NAME      | 中文\n"
            "-------+-----------+--------\n"
            "     7 | a\\x1b[2Jb | <null>\n"
            " 12345 |           | 宽\n"
            "(2 rows)\n"
            "\n"
            "1 row inserted\n");
}

TEST(VarnsqlOutput, CsvQuotesAsRfc4180AndKeepsNullApartFromEmpty) {
  Captured out, notes;
  auto writer = csvWriter(out.file(), notes.file());
  writer->begin({column("A", "VARCHAR"), column("B,C", "VARCHAR")});
  writer->row({"plain", "say \"hi\""});
  // Null is written as nothing and an empty string as a quoted pair, so a reader can tell them
  // apart.
  writer->row({std::nullopt, ""});
  writer->row({"two\nlines", "cr\r"});
  writer->end(3);
  // Notes go to their own stream, and end() adds no row count, so the CSV holds nothing but the
  // heading and records.
  writer->note("Time: 1.000 ms");
  EXPECT_EQ(out.text(),
            "A,\"B,C\"\n"
            "plain,\"say \"\"hi\"\"\"\n"
            ",\"\"\n"
            "\"two\nlines\",\"cr\r\"\n");
  EXPECT_EQ(notes.text(), "Time: 1.000 ms\n");
}

TEST(VarnsqlOutput, EveryFormatAsPsqlPrintsItExpandedOrNot) {
  const std::vector<sql::ColumnType> columns = {column("ID", "INT"), column("NAME", "VARCHAR")};
  struct Case {
    OutputFormat format;
    Expanded expanded;
    bool tuplesOnly;
    const char* text;
  };
  // The value a|b contains the separator: aligned and unaligned output leave it bare, while
  // Markdown must escape it to keep its cells apart. Null shows as <null> only in the aligned
  // cases and is empty in the others.
  const Case cases[] = {
      {OutputFormat::Aligned, Expanded::On, false,
       "-[ RECORD 1 ]-\nID   | 1\nNAME | a|b\n-[ RECORD 2 ]-\nID   | 22\nNAME | <null>\n\n"},
      {OutputFormat::Aligned, Expanded::Off, true, "  1 | a|b\n 22 | <null>\n\n"},
      {OutputFormat::Aligned, Expanded::On, true,
       "ID   | 1\nNAME | a|b\n\nID   | 22\nNAME | <null>\n"},
      {OutputFormat::Unaligned, Expanded::Off, false, "ID|NAME\n1|a|b\n22|\n(2 rows)\n"},
      {OutputFormat::Unaligned, Expanded::On, false, "ID|1\nNAME|a|b\n\nID|22\nNAME|\n"},
      {OutputFormat::Csv, Expanded::Off, true, "1,a|b\n22,\n"},
      {OutputFormat::Markdown, Expanded::Off, false,
       "| ID | NAME |\n| --- | --- |\n| 1 | a\\|b |\n| 22 |  |\n\n(2 rows)\n\n"},
      {OutputFormat::Html, Expanded::Off, true,
       "<table border=\"1\">\n  <tr>\n    <td align=\"left\">1</td>\n    <td "
       "align=\"left\">a|b</td>\n  </tr>\n  <tr>\n    <td align=\"left\">22</td>\n    <td "
       "align=\"left\"></td>\n  </tr>\n</table>\n"},
  };
  for (const Case& c : cases) {
    // The expected text names the failing case.
    SCOPED_TRACE(c.text);
    Captured out;
    PrintSettings settings;
    settings.format = c.format;
    settings.expanded = c.expanded;
    settings.tuplesOnly = c.tuplesOnly;
    auto writer = resultWriter(settings, out.file(), out.file(), 0);
    writer->begin(columns);
    writer->row({"1", "a|b"});
    writer->row({"22", std::nullopt});
    writer->end(2);
    EXPECT_EQ(out.text(), c.text);
  }

  // Auto: a table wider than the terminal goes into blocks; the null text is the user's.
  Captured narrow;
  PrintSettings automatic;
  automatic.expanded = Expanded::Auto;
  automatic.nullText = "(none)";
  // As a table this would need 4 + 1 + 13 = 18 columns, more than the 10 given, so blocks are
  // chosen. Their heading line is also 18 wide: 4 for the name, 3 for the bar, 11 for the longest
  // value.
  auto writer = tableWriter(narrow.file(), automatic, 10);
  writer->begin(columns);
  writer->row({"1", "a long name"});
  writer->row({"2", std::nullopt});
  writer->end(2);
  EXPECT_EQ(narrow.text(),
            "-[ RECORD 1 ]-----\nID   | 1\nNAME | a long name\n-[ RECORD 2 ]-----\nID   | "
            "2\nNAME | (none)\n\n");
  Captured html;
  PrintSettings escaped;
  escaped.format = OutputFormat::Html;
  auto htmlOut = resultWriter(escaped, html.file(), html.file(), 0);
  htmlOut->begin({column("<b>", "VARCHAR")});
  htmlOut->row({"a&b"});
  htmlOut->end(1);
  EXPECT_NE(html.text().find("<th align=\"center\">&lt;b&gt;</th>"), std::string::npos);
  EXPECT_NE(html.text().find("a&amp;b"), std::string::npos);
}

TEST(VarnsqlOutput, PrintableTextAndItsWidth) {
  EXPECT_EQ(printable("tab\there\r\n"), "tab\\there\\r\\n");
  // C2 85 is valid UTF-8 for a control character, so it shows as a code point. FF never occurs in
  // UTF-8 and C0 AF is an overlong form, so those are escaped byte by byte.
  EXPECT_EQ(printable("\xc2\x85 \x7f \xff \xc0\xaf"), "\\u0085 \\x7f \\xff \\xc0\\xaf");
  EXPECT_EQ(printable("ok é 中"), "ok é 中");
  // Messages keep their line breaks and tabs, but ESC and BEL are still escaped, so the text
  // cannot set a terminal's title.
  EXPECT_EQ(printableMessage("Error -1: bad\n\tdetail\x1b]0;x\x07"),
            "Error -1: bad\n\tdetail\\x1b]0;x\\x07");
  EXPECT_EQ(displayWidth("中文ab"), 6u);
  EXPECT_EQ(displayWidth("e\xcc\x81"), 1u);  // a combining accent takes no column
}

TEST(VarnsqlOutput, CellsReadAsTheServerWouldWriteThem) {
  struct Case {
    sql::Value value;
    const char* type;
    std::optional<std::string> text;
  };
  // The offset is in minutes, 480 being +08:00, and the last field is nanoseconds, printed as .25
  // without trailing zeros. The column's type name decides which parts appear.
  const sql::Time noon = sql::Time::fromCivil({2026, 12, 15, 12, 30, 5, 250000000}, 480);
  // The REAL case widens a float to about 0.10000000149, so the type must be used to get back to
  // 0.1.
  const Case cases[] = {
      {sql::Value(), "INT", std::nullopt},
      {sql::Value(std::int64_t{-42}), "BIGINT", "-42"},
      {sql::Value(0.1), "DOUBLE", "0.1"},
      {sql::Value(static_cast<double>(0.1f)), "REAL", "0.1"},
      {sql::Value(true), "BIT", "true"},
      {sql::Value(sql::Bytes{0x00, 0xAB}), "VARBINARY", "0x00AB"},
      {sql::Value(noon), "DATETIME", "2026-12-15 12:30:05.25"},
      {sql::Value(noon), "DATETIME WITH TIME ZONE", "2026-12-15 12:30:05.25 +08:00"},
      {sql::Value(noon), "DATE", "2026-12-15"},
      {sql::Value(noon), "TIME", "12:30:05.25"},
      // The sign is no digit of the year's four.
      {sql::Value(sql::Time::fromCivil({-44, 3, 15, 0, 0, 0, 0})), "DATE", "-0044-03-15"},
  };
  for (const Case& c : cases) {
    auto text = cellText(c.value, column("C", c.type));
    // Stops here on failure, since the next line dereferences the result.
    ASSERT_TRUE(text.ok()) << c.type;
    EXPECT_EQ(*text, c.text) << c.type;
  }
}

}  // namespace
}  // namespace varn::shell
