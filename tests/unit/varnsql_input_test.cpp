// How varnsql reads what it is given: statements and backslash commands cut from lines, variables,
// their first words, secrets kept out of the history, the command line, \copy's command and rows,
// and psql's name patterns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "shell/command_words.h"
#include "shell/copy.h"
#include "shell/describe.h"
#include "shell/line_source.h"
#include "shell/options.h"
#include "shell/sql_words.h"
#include "shell/statement_splitter.h"
#include "shell/variables.h"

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

TEST(VarnsqlSplitter, KeepsATriggersBodyWhole) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{"create trigger TR after insert on T begin", "  insert into L values (1);",
        "  update C set n = n + 1;", "end; select 1;"},
       {"create trigger TR after insert on T begin\n  insert into L values (1);\n  update C set "
        "n = n + 1;\nend",
        "select 1"}},
      {{"CREATE OR REPLACE TEMP TRIGGER TR BEFORE DELETE ON T BEGIN DELETE FROM L; END;"},
       {"CREATE OR REPLACE TEMP TRIGGER TR BEFORE DELETE ON T BEGIN DELETE FROM L; END"}},
      // CASE ... END inside the body, and a trigger's words in quotes and comments.
      {{"create trigger TR after update on T begin",
        "  insert into L values (case when new.A > 0 then 'end;' else 'x' end); -- end;",
        "  /* begin */ update C set n = n + 1; end;", "select 2;"},
       {"create trigger TR after update on T begin\n  insert into L values (case when new.A > 0 "
        "then 'end;' else 'x' end); \n  /* begin */ update C set n = n + 1; end",
        "select 2"}},
      // Blocks a procedural body may hold: END IF and END LOOP close what BEGIN did not open.
      {{"create or replace trigger TR before insert on T for each row begin",
        "  if :new.A is null then :new.A := 0; end if;",
        "  case :new.B when 1 then null; end case;", "end;"},
       {"create or replace trigger TR before insert on T for each row begin\n  if :new.A is null "
        "then :new.A := 0; end if;\n  case :new.B when 1 then null; end case;\nend"}},
      // Names that only look like the words, and other statements with BEGIN and CASE.
      {{"create trigger BEGINS after insert on T begin insert into ENDS values (1); end;"},
       {"create trigger BEGINS after insert on T begin insert into ENDS values (1); end"}},
      {{"begin; select case when 1 = 1 then 2 end; commit;"},
       {"begin", "select case when 1 = 1 then 2 end", "commit"}},
      {{"create table TRIGGER_LOG (A int); create view V as select 1 as TRIGGER; select 3;"},
       {"create table TRIGGER_LOG (A int)", "create view V as select 1 as TRIGGER", "select 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    std::vector<std::string> texts;
    for (const Statement& s : splitAll(c.lines)) texts.push_back(s.text);
    EXPECT_EQ(texts, c.texts);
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
  const ParsedCommandLine full =
      parse({"--csv", "-c", "select 1", "varn://U:P@h:1", "--timing", "-k", "-f", "s.sql", "-v",
             "n=a=b", "-qAtx", "-F;", "-o", "out.txt", "-X", "-1", "-w"});
  ASSERT_EQ(full.action, Action::Run) << full.error;
  ASSERT_EQ(full.options.inputs.size(), 2u);  // in their order
  EXPECT_FALSE(full.options.inputs[0].isFile);
  EXPECT_EQ(full.options.inputs[0].text, "select 1");
  EXPECT_TRUE(full.options.inputs[1].isFile);
  EXPECT_EQ(full.options.dsn, "varn://U:P@h:1");
  EXPECT_EQ(full.options.format, OutputFormat::Unaligned);  // -A came after --csv
  EXPECT_TRUE(full.options.timing && full.options.keepGoing && full.options.quiet &&
              full.options.tuplesOnly && full.options.expanded && full.options.singleTransaction);
  EXPECT_FALSE(full.options.readRcFile);
  EXPECT_EQ(full.options.passwordPrompt, PasswordPrompt::Never);
  EXPECT_EQ(full.options.variables,
            (std::vector<std::pair<std::string, std::string>>{{"n", "a=b"}}));
  EXPECT_EQ(full.options.fieldSeparator, ";");
  EXPECT_EQ(full.options.outputFile, "out.txt");
  EXPECT_EQ(parse({"--file=s.sql"}).options.inputs.at(0).text, "s.sql");
  EXPECT_EQ(parse({"--help"}).action, Action::Help);
  EXPECT_EQ(parse({"-?"}).action, Action::Help);
  EXPECT_EQ(parse({"-V"}).action, Action::Version);

  // -h is the host, as in psql; the parts given beside a DSN replace its own.
  const ParsedCommandLine parts =
      parse({"-h", "db1", "-p", "7000", "-U", "APP", "-d", "SALES", "varn://U:P@h:1/S?x=1"});
  ASSERT_EQ(parts.action, Action::Run) << parts.error;
  EXPECT_EQ(effectiveDsn(parts.options), "varn://APP@db1:7000/SALES?x=1");
  EXPECT_EQ(effectiveDsn(parse({"-d", "varn://U:P@h:1", "-p", "2"}).options), "varn://U:P@h:2?");
  EXPECT_EQ(effectiveDsn(parse({"-h", "::1"}).options), "varn://SYSDBA@[::1]:5236");

  struct Mistake {
    std::vector<std::string> args;
    const char* error;
  };
  const Mistake mistakes[] = {
      {{"-kz"}, "unknown option -z"},
      {{"dsn", "--nope"}, "unknown option --nope"},
      {{"--csv", "-c"}, "option -c needs a value"},
      {{"--file"}, "option --file needs a value"},
      {{"-p", "99999"}, "invalid port 99999"},
      {{"-v", "=x"}, "-v takes NAME=VALUE, not =x"},
      {{"-1"}, "-1 needs -c or -f"},
      {{"-d", "varn://a@b:1", "varn://c@d:2"}, "give the DSN once, not also varn://c@d:2"},
      {{"dsn1", "dsn2"}, "unexpected argument dsn2"},
  };
  for (const Mistake& m : mistakes) {
    const ParsedCommandLine failed = parse(m.args);
    EXPECT_EQ(failed.action, Action::Fail) << m.error;
    EXPECT_EQ(failed.error, m.error);
  }
}

TEST(VarnsqlOptions, EnvironmentGivesTheDefaultsAndTheOptionsWin) {
  ::setenv("VARN_HOST", "envhost", 1);
  ::setenv("VARN_PORT", "6000", 1);
  ::setenv("VARN_USER", "ENVUSER", 1);
  ::setenv("VARN_SCHEMA", "ENVSCHEMA", 1);
  EXPECT_EQ(effectiveDsn(parse({}).options), "varn://ENVUSER@envhost:6000/ENVSCHEMA");
  EXPECT_EQ(effectiveDsn(parse({"-U", "OPT"}).options), "varn://OPT@envhost:6000/ENVSCHEMA");
  // A DSN given is whole: the environment fills nothing in.
  EXPECT_EQ(effectiveDsn(parse({"varn://U@h:1"}).options), "varn://U@h:1");
  for (const char* name : {"VARN_HOST", "VARN_PORT", "VARN_USER", "VARN_SCHEMA"}) {
    ::unsetenv(name);
  }
  EXPECT_EQ(effectiveDsn(parse({}).options), ShellOptions::kDefaultDsn);
}

TEST(VarnsqlSplitter, BackslashCommandsFollowStatementsAndVariablesAreInterpolated) {
  Variables variables;
  variables.set("t", "T1");
  variables.set("who", "O'Brien");
  variables.set("col", "a\"b");
  StatementSplitter splitter;
  const std::vector<Statement> pieces = splitter.feed(
      "select :t, :'who', :\"col\", x::int, ':t', :nope; \\timing on", 1, variables.lookup());
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].text, "select T1, 'O''Brien', \"a\"\"b\", x::int, ':t', :nope");
  EXPECT_FALSE(pieces[0].command);
  EXPECT_EQ(pieces[1].text, "\\timing on");
  EXPECT_TRUE(pieces[1].command);

  // A command after a statement without its ';' leaves the statement pending, for \g.
  const std::vector<Statement> held = splitter.feed("select 1 \\g", 2);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(held[0].command);
  EXPECT_EQ(splitter.peekPending()->text, "select 1");
  EXPECT_EQ(splitter.takePending()->text, "select 1");
  EXPECT_FALSE(splitter.pending());
  // A backslash in a literal is the literal's.
  EXPECT_EQ(splitter.feed("select 'a\\b';", 3).at(0).text, "select 'a\\b'");
}

TEST(VarnsqlVariables, BooleansQuotingAndCommandWords) {
  struct Case {
    const char* text;
    std::optional<bool> value;
  };
  const Case cases[] = {{"on", true},  {"OFF", false}, {"t", true}, {"fal", false},
                        {"yes", true}, {"n", false},   {"1", true}, {"0", false},
                        {"o", {}},     {"maybe", {}},  {"", {}},    {"10", {}}};
  for (const Case& c : cases) EXPECT_EQ(parseBoolean(c.text), c.value) << c.text;

  Variables variables;
  variables.set("v", "it's");
  EXPECT_EQ(
      commandArguments("a  'b c' 'x''y\\n' \"Q R\" :v :'v' pre:v", variables.lookup()),
      (std::vector<std::string>{"a", "b c", "x'y\n", "\"Q R\"", "it's", "'it''s'", "preit's"}));
  EXPECT_EQ(splitCommand("\\pset format csv").name, "pset");
  EXPECT_EQ(splitCommand("\\pset format csv").rest, " format csv");
}

TEST(VarnsqlLines, ALineOverTheLimitIsAnErrorNotMemoryWithoutEnd) {
  std::istringstream text("short\r\n" + std::string(100, 'x') + "\nnever read\n");
  const std::unique_ptr<LineSource> source = streamSource(text, "s.sql", 64);
  const InputLine first = source->read("");
  EXPECT_EQ(first.kind, InputLine::Kind::Line);
  EXPECT_EQ(first.text, "short");
  const InputLine second = source->read("");
  EXPECT_EQ(second.kind, InputLine::Kind::Failed);
  EXPECT_EQ(second.text, "line 2 is longer than 64 bytes");

  // Lines longer than the reader's buffer come whole; the last may go without its line break.
  const std::string wide(20000, 'y');
  std::istringstream long_lines(wide + "\n" + wide);
  const std::unique_ptr<LineSource> longSource = streamSource(long_lines, "l.sql");
  EXPECT_EQ(longSource->read("").text, wide);
  EXPECT_EQ(longSource->read("").text, wide);
  EXPECT_EQ(longSource->read("").kind, InputLine::Kind::End);
}

TEST(VarnsqlCopy, ReadsTheCommandAsPsqlWritesIt) {
  Result<CopyCommand> plain = parseCopy(
      " T1 (A, \"b\") from '/tmp/x y.csv' with (format csv, "
      "header, delimiter ';', null 'NULL')");
  ASSERT_TRUE(plain.ok()) << plain.error().message();
  EXPECT_EQ(plain->table, "T1");
  EXPECT_EQ(plain->columns, (std::vector<std::string>{"A", "\"b\""}));
  EXPECT_TRUE(plain->from && plain->csv && plain->header);
  EXPECT_EQ(plain->file, "/tmp/x y.csv");
  EXPECT_EQ(plain->delimiter, ';');
  EXPECT_EQ(plain->nullText, "NULL");

  Result<CopyCommand> old = parseCopy("S.T to stdout csv delimiter as '|'");
  ASSERT_TRUE(old.ok()) << old.error().message();
  EXPECT_FALSE(old->from);
  EXPECT_FALSE(old->file);
  EXPECT_EQ(old->delimiter, '|');
  EXPECT_EQ(old->nullText, "");

  Result<CopyCommand> query = parseCopy("(select ')' from T where A in (1, 2)) to out.txt");
  ASSERT_TRUE(query.ok()) << query.error().message();
  EXPECT_EQ(query->query, "select ')' from T where A in (1, 2)");
  EXPECT_EQ(query->delimiter, '\t');
  EXPECT_EQ(query->nullText, "\\N");

  const char* mistakes[] = {"",
                            "T",
                            "T into x",
                            "T from",
                            "T from stdout",
                            "(select 1) from f",
                            "T from f with (delimiter 'ab')",
                            "T from f header",
                            "T from f with (csv",
                            "T from f bogus"};
  for (const char* m : mistakes) EXPECT_FALSE(parseCopy(m).ok()) << m;
}

TEST(VarnsqlCopy, ReadsRowsOfTextAndCsv) {
  using Rows = std::vector<std::vector<std::optional<std::string>>>;
  CopyCommand text;
  // A line of "\\." alone ends the rows; one that only begins so is a row.
  Result<Rows> rows =
      readCopyRows(text, "1\ta\\tb\\\\c\t\\N\n2\t\\\\N\t\r\n\\.x\ty\tz\n\\.\nnot read\n");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  EXPECT_EQ(*rows, (Rows{{"1", "a\tb\\c", std::nullopt}, {"2", "\\N", ""}, {".x", "y", "z"}}));

  CopyCommand csv;
  csv.csv = true;
  csv.delimiter = ',';
  csv.nullText = "";
  rows = readCopyRows(csv, "1,\"two\nlines\",\"say \"\"hi\"\"\"\n2,,\"\"\n\\.\r\n3,x,y\n");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  EXPECT_EQ(*rows, (Rows{{"1", "two\nlines", "say \"hi\""}, {"2", std::nullopt, ""}}));
  Result<Rows> broken = readCopyRows(csv, "1,ok\n2,\"never closed\n3,x\n");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), "line 2: a quote is never closed");
}

TEST(VarnsqlNamePattern, PsqlPatternsBecomeLikePatterns) {
  struct Case {
    const char* pattern;
    const char* schema;
    const char* name;
  };
  const Case cases[] = {{"", "%", "%"},          {"emp*", "%", "EMP%"},
                        {"hr.e?p", "HR", "E_P"}, {"\"Mixed\".t_1", "Mixed", "T\\_1"},
                        {"\"a.b\"", "%", "a.b"}, {"*.x", "%", "X"}};
  for (const Case& c : cases) {
    const NamePattern p = namePattern(c.pattern);
    EXPECT_EQ(p.schema, c.schema) << c.pattern;
    EXPECT_EQ(p.name, c.name) << c.pattern;
  }
}

}  // namespace
}  // namespace varn::shell
