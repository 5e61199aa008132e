// How varnsql reads what it is given: statements cut from lines, their first words, secrets kept
// out of the history, and the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/options.h"
#include "shell/sql_words.h"
#include "shell/statement_splitter.h"

namespace varn::shell {
namespace {

// Statements are cut from input by feeding lines in order to a StatementSplitter, which hands back
// those completed so far and carries open text, quotes and comments over to the next line. A final
// finish call yields a last statement that had no semicolon. The other tests check leadingWords
// and holdsSecret, which look at SQL words while passing over comments, and parseCommandLine,
// which turns arguments into options, an action or an error text.
std::vector<Statement> splitAll(const std::vector<std::string>& lines) {
  StatementSplitter splitter;
  std::vector<Statement> all;
  int number = 0;
  for (const std::string& line : lines) {
    // The pre-increment numbers lines from 1, which the line checks below rely on.
    for (Statement& s : splitter.feed(line, ++number)) all.push_back(std::move(s));
  }
  for (Statement& s : splitter.finish()) all.push_back(std::move(s));
  return all;
}

TEST(VarnsqlSplitter, EndsStatementsAtSemicolonsOutsideQuotesAndComments) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{"select 1;"}, {"select 1"}},
      {{"select", "  1", ";"}, {"select\n  1"}},
      {{"select 1; select 2;;"}, {"select 1", "select 2"}},
      {{"select ';' || 'it''s;' from T;"}, {"select ';' || 'it''s;' from T"}},
      {{"select \"a;b\" from T;"}, {"select \"a;b\" from T"}},
      {{"select 1 -- the end; not yet", ";"}, {"select 1 \n"}},
      {{"-- a comment alone", "select /* ; */ 1;"}, {"select /* ; */ 1"}},
      {{"select /* a", "; b */ 1;"}, {"select /* a\n; b */ 1"}},
      {{"insert into T values ('a", "b;');"}, {"insert into T values ('a\nb;')"}},
      {{"select 1", "from T"}, {"select 1\nfrom T"}},  // the last may go without ';'
      {{"   ", ";", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    std::vector<std::string> texts;
    for (const Statement& s : splitAll(c.lines)) texts.push_back(s.text);
    std::vector<std::string> expected = c.texts;
    // Only the expected text is trimmed, so the splitter itself must drop trailing blanks. For
    // "select 1 \n" the last kept character is at index 7 and erasing starts at 8. If nothing but
    // blanks were left, npos + 1 wraps to 0 and the whole string goes.
    for (std::string& e : expected) e.erase(e.find_last_not_of(" \n") + 1);
    EXPECT_EQ(texts, expected);
  }
}

TEST(VarnsqlSplitter, KeepsLineNumbersAndAOneLineFormForTheHistory) {
  const std::vector<Statement> all = splitAll({"", "select 'x", "y',", "  2;  select 3", ";"});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].line, 2);
  // Outside the literal the line break becomes one space, which with the two spaces of indentation
  // makes three.
  EXPECT_EQ(all[0].historyText, "select 'x\ny',   2");  // the literal's line break stays
  EXPECT_EQ(all[1].line, 4);
  EXPECT_EQ(all[1].historyText, "select 3");
}

TEST(VarnsqlSplitter, TellsWhereABackslashCommandCanStartAndDiscards) {
  StatementSplitter splitter;
  EXPECT_TRUE(splitter.feed("select 'open", 1).empty());
  EXPECT_FALSE(splitter.atTopLevel());
  EXPECT_TRUE(splitter.pending());
  // Discarding must also forget the open quote; otherwise the next line would be read as part of
  // the literal and its semicolon would end nothing.
  splitter.discard();
  EXPECT_TRUE(splitter.atTopLevel());
  EXPECT_FALSE(splitter.pending());
  const std::vector<Statement> after = splitter.feed("select 2;", 2);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].text, "select 2");
}

TEST(VarnsqlWords, ReadsLeadingWordsAndFindsPasswords) {
  // Three words are asked for but two come back, because the semicolon ends the search.
  EXPECT_EQ(leadingWords("  /* c */ -- x\n begin work;", 3),
            (std::vector<std::string>{"BEGIN", "WORK"}));
  EXPECT_EQ(leadingWords("rollback to savepoint s1", 2),
            (std::vector<std::string>{"ROLLBACK", "TO"}));
  EXPECT_EQ(leadingWords("{call P(1)}", 1), std::vector<std::string>{});

  struct Case {
    const char* sql;
    bool secret;
  };
  // The two words must follow one another outside quotes, with only white space or comments
  // between them; a comma breaks the pair.
  const Case cases[] = {
      {"create user U identified by \"Pa55word\"", true},
      {"ALTER USER U IDENTIFIED\n  BY pw", true},
      {"alter user U identified /* why */ by pw", true},
      {"select 'identified by' from T", false},
      {"select IDENTIFIED, BY from T", false},
      {"select 1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(holdsSecret(c.sql), c.secret) << c.sql;
}

// The program name goes in before the pointers are collected, since inserting can move the strings
// and leave argv dangling. The count passed on leaves out the closing null pointer.
ParsedCommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "varnsql");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parseCommandLine(static_cast<int>(args.size()), argv.data());
}

TEST(VarnsqlOptions, ParsesTheCommandLine) {
  using Action = ParsedCommandLine::Action;
  // Options stand on both sides of the DSN, so its position among them must not matter.
  const ParsedCommandLine full =
      parse({"--csv", "-c", "select 1", "varn://U:P@h:1", "--timing", "-k"});
  ASSERT_EQ(full.action, Action::Run) << full.error;
  EXPECT_EQ(full.options.command, "select 1");
  EXPECT_EQ(full.options.dsn, "varn://U:P@h:1");
  EXPECT_EQ(full.options.format, OutputFormat::Csv);
  EXPECT_TRUE(full.options.timing);
  EXPECT_TRUE(full.options.keepGoing);
  EXPECT_EQ(parse({"--file=s.sql"}).options.file, "s.sql");
  EXPECT_EQ(parse({}).options.dsn, "varn://SYSDBA@localhost:5236");
  EXPECT_EQ(parse({"--help"}).action, Action::Help);
  EXPECT_EQ(parse({"-V"}).action, Action::Version);

  struct Mistake {
    std::vector<std::string> args;
    const char* error;
  };
  // In "-kx" the known k is accepted and only x is reported, so short options can share one dash.
  const Mistake mistakes[] = {
      {{"-kx"}, "unknown option -x"},
      {{"dsn", "--nope"}, "unknown option --nope"},
      {{"--csv", "-c"}, "option -c needs a value"},
      {{"--file"}, "option --file needs a value"},
      {{"-c", "a", "-f", "b"}, "give one of -c and -f, once"},
      {{"dsn1", "dsn2"}, "unexpected argument dsn2"},
  };
  for (const Mistake& m : mistakes) {
    const ParsedCommandLine failed = parse(m.args);
    EXPECT_EQ(failed.action, Action::Fail) << m.error;
    EXPECT_EQ(failed.error, m.error);
  }
}

}  // namespace
}  // namespace varn::shell
