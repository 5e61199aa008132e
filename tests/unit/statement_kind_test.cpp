// What the first word of a statement tells the routing and the retry of a failed call.
#include <gtest/gtest.h>

#include "driver/parser/statement_kind.h"

namespace varn::parser {
namespace {

TEST(StatementKindTest, WritesReadsAndCertainReads) {
  struct Case {
    const char* sql;
    bool routesAsWrite;
    bool certainlyReadOnly;
  };
  const Case cases[] = {
      {"  insert into t values(1)", true, false},
      {"Update t set a = 1", true, false},
      {"DELETE FROM t", true, false},
      {"truncate table t", true, false},
      {"create table t(a int)", true, false},
      {"drop table t", true, false},
      {"alter table t add b int", true, false},
      {"\tselect * from t", false, true},
      {"select*from t", false, true},
      {"SELECT(1)", false, true},
      {"selection", false, false},
      // Reads to the router, but they may change data: never run twice.
      {"call SP_ADD(?, ?, ?)", false, false},
      {"SP_SET_SESSION_READONLY(1)", false, false},
      {"merge into t using u on (1 = 1)", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(routesAsWrite(c.sql), c.routesAsWrite) << c.sql;
    EXPECT_EQ(certainlyReadOnly(c.sql), c.certainlyReadOnly) << c.sql;
  }
}

}  // namespace
}  // namespace varn::parser
