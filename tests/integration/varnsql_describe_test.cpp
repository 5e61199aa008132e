// varnsql's \d family and its Tab completion of names, read from the server's catalogue views
// (ALL_TABLES, ALL_TAB_COLUMNS, ALL_INDEXES, ALL_CONSTRAINTS, ...).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe_process.h"
#include "terminal_session.h"
#include "varnlite_suite.h"

namespace varn::testing {
namespace {

using ::testing::HasSubstr;

class VarnsqlDescribe : public VarnliteSuite {
 public:
  static void SetUpTestSuite() {
    VarnliteSuite::SetUpTestSuite();
    const Outcome made = varnsql(
        {"-c",
         "create table DESC_PARENT (ID int primary key, CODE varchar(10) not null unique);"
         "create table DESC_CHILD (ID bigint not null, PARENT_ID int references "
         "DESC_PARENT(ID), AMOUNT decimal(12,2) default 0, NOTE varchar(40), constraint "
         "DESC_CHILD_PK primary key (ID), constraint DESC_AMOUNT_POSITIVE check (AMOUNT >= 0));"
         "create index DESC_CHILD_NOTE on DESC_CHILD (NOTE);"
         "create view DESC_VIEW as select ID, NOTE from DESC_CHILD;"
         "create sequence DESC_SEQ"});
    ASSERT_EQ(made.status, 0) << made.err;
  }

 protected:
  // Unaligned: the tables' cells are exact, whatever their widths.
  static Outcome varnsql(std::vector<std::string> args) {
    args.insert(args.begin(), {"-X", "-A"});
    args.push_back(dsn());
    return runProgram(VARNSQL_PATH, args, {"HOME=" + freshDir("home").string()});
  }
};

TEST_F(VarnsqlDescribe, ATableWithItsTypesNullabilityDefaultsIndexesAndKeys) {
  const Outcome o = varnsql({"-c", "\\d desc_child"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* line :
       {"Table \"SYSDBA.DESC_CHILD\"\n", "Column|Type|Nullable|Default\n", "ID|BIGINT|not null|\n",
        "PARENT_ID|INT||\n", "AMOUNT|DECIMAL(12,2)||0\n", "NOTE|VARCHAR(40)||\n", "Indexes:\n",
        "    \"DESC_CHILD_NOTE\" (NOTE)\n", "Primary key:\n",
        "    \"DESC_CHILD_PK\" PRIMARY KEY (ID)\n", "Check constraints:\n",
        "    \"DESC_AMOUNT_POSITIVE\" CHECK (", "Foreign-key constraints:\n",
        " FOREIGN KEY (PARENT_ID) REFERENCES SYSDBA.DESC_PARENT(ID)"}) {
    EXPECT_THAT(o.out, HasSubstr(line));
  }
  const Outcome view = varnsql({"-c", "\\d DESC_VIEW"});
  ASSERT_EQ(view.status, 0) << view.err;
  EXPECT_THAT(view.out, HasSubstr("View \"SYSDBA.DESC_VIEW\"\n"));
  EXPECT_THAT(view.out, HasSubstr("NOTE|VARCHAR(40)||\n"));
  EXPECT_THAT(view.out, HasSubstr("View definition:\n"));

  const Outcome missing = varnsql({"-c", "\\d NO_SUCH_THING"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("no table, view, index or sequence matches NO_SUCH_THING"));
}

TEST_F(VarnsqlDescribe, ListsWithPatterns) {
  struct Case {
    const char* command;
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {"\\dt desc_*",
       {"Schema|Name|Type|Rows\n", "SYSDBA|DESC_CHILD|table|", "SYSDBA|DESC_PARENT|table|"}},
      {"\\dv SYSDBA.DESC_?IEW", {"SYSDBA|DESC_VIEW|view\n"}},
      {"\\di DESC_CHILD_NOTE", {"SYSDBA|DESC_CHILD_NOTE|index|DESC_CHILD|nonunique\n"}},
      {"\\ds DESC_SEQ", {"SYSDBA|DESC_SEQ|sequence|1|"}},
      {"\\dn", {"SYSDBA|"}},
      {"\\d DESC_*", {"Table \"SYSDBA.DESC_CHILD\"\n", "Table \"SYSDBA.DESC_PARENT\"\n"}},
      {"\\d",
       {"SYSDBA|DESC_CHILD|table\n", "SYSDBA|DESC_VIEW|view\n", "SYSDBA|DESC_SEQ|sequence\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Outcome o = varnsql({"-c", c.command});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* line : c.lines) EXPECT_THAT(o.out, HasSubstr(line));
  }
  // A pattern with no match lists nothing; it is no failure.
  const Outcome none = varnsql({"-c", "\\dt NOTHING_LIKE_THIS*"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_THAT(none.out, HasSubstr("(0 rows)"));
}

TEST_F(VarnsqlDescribe, TabCompletesTableAndColumnNames) {
  TerminalSession shell(VARNSQL_PATH,
                        {"-X", "varn://SYSDBA:SYSDBA@" + server_->host() + ":" +
                                   std::to_string(server_->port()) + "?svcConfPath=/nonexistent"},
                        {"HOME=" + freshDir("home").string(), "TERM=xterm"});
  ASSERT_TRUE(shell.waitFor("=> ")) << shell.screen();
  // The editor writes what it puts in after the cursor moves back where the word ends.
  shell.type("select PARENT_");
  shell.type("\t");
  ASSERT_TRUE(shell.waitFor("ID ")) << shell.screen();
  shell.type("from DESC_CH");
  shell.type("\t");
  ASSERT_TRUE(shell.waitFor("ILD ")) << shell.screen();
  shell.type(";\r");
  ASSERT_TRUE(shell.waitFor("(0 rows)")) << shell.screen();
  shell.type("\\q\r");
  EXPECT_EQ(shell.wait(), 0) << shell.screen();
}

}  // namespace
}  // namespace varn::testing
