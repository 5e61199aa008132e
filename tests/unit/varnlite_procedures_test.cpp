/*
 * Runs statements through matchCall and folds its three answers into one string to compare: a
 * matched built-in's name, a malformed call of one, or no such call.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/engine/procedures.h"

namespace varn::server {
namespace {

TEST(VarnliteProceduresTest, CallsNameABuiltInWithOneMarkerPerParameter) {
  struct Case {
    const char* sql;
    const char* outcome;  // the procedure's name, "error", or "" for no call of a built-in
  };
  const Case cases[] = {
      {"CALL SP_ADD(?, ?, ?)", "SP_ADD"},
      {"  call sp_add ( ? ,?,? ) ; ", "SP_ADD"},
      {"CALL SP_ECHO_TIMESTAMP_TZ(?, ?)", "SP_ECHO_TIMESTAMP_TZ"},
      {"CALL SP_ADD(?, ?)", "error"},
      {"CALL SP_ADD(1, ?, ?)", "error"},
      {"CALL SP_ADD(?, ?, ?,)", "error"},
      {"CALL SP_ADD(?, ?, ?) AND MORE", "error"},
      {"CALL SP_ADD", "error"},
      {"CALL OTHER(?)", ""},
      {"CALLS SP_ADD(?, ?, ?)", ""},
      {"SELECT 1", ""},
  };
  for (const Case& c : cases) {
    std::optional<CallMatch> match = matchCall(c.sql);
    std::string outcome;
    // A match without a procedure means a built-in was named but its arguments or ending are
    // wrong; with no match at all, outcome stays empty.
    if (match) outcome = match->procedure ? match->procedure->name : "error";
    EXPECT_EQ(outcome, c.outcome) << c.sql;
  }
}

}  // namespace
}  // namespace varn::server
