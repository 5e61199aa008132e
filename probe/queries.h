// The probe's catalogue queries, each step with its fallbacks, in the order the probe runs them.
#pragma once

#include <array>
#include <string_view>

namespace varn::probe {

// The catalogue queries, in the order the probe runs them.
namespace queries {
inline constexpr std::string_view kLastAnalyzed =
    "SELECT OWNER, TABLE_NAME, LAST_ANALYZED FROM DBA_TABLES WHERE LAST_ANALYZED IS NOT NULL ORDER "
    "BY LAST_ANALYZED DESC LIMIT 1";
inline constexpr std::string_view kLastAnalyzedRownum =
    "SELECT OWNER, TABLE_NAME, LAST_ANALYZED FROM (SELECT OWNER, TABLE_NAME, LAST_ANALYZED FROM "
    "DBA_TABLES WHERE LAST_ANALYZED IS NOT NULL ORDER BY LAST_ANALYZED DESC) T WHERE ROWNUM=1";
inline constexpr std::array<std::string_view, 3> kCaseSensitive = {
    "SELECT CASE_SENSITIVE()",
    "SELECT PARA_VALUE FROM V$VARN_INI WHERE PARA_NAME='CASE_SENSITIVE'",
    "SELECT VALUE FROM V$PARAMETER WHERE NAME='CASE_SENSITIVE'",
};
inline constexpr std::array<std::string_view, 2> kCharset = {
    "SELECT SF_GET_UNICODE_FLAG()",
    "SELECT PARA_VALUE FROM V$VARN_INI WHERE PARA_NAME='CHARSET'",
};
inline constexpr std::array<std::string_view, 2> kMaxSessions = {
    "SELECT PARA_VALUE FROM V$VARN_INI WHERE PARA_NAME='MAX_SESSIONS'",
    "SELECT VALUE FROM V$PARAMETER WHERE NAME='MAX_SESSIONS'",
};
inline constexpr std::array<std::string_view, 2> kSessions = {
    "SELECT COUNT(1) FROM V$SESSIONS",
    "SELECT COUNT(1) FROM V$SESSION",
};
// Total, free and used MB and used percent of one tablespace; the name is bound twice. A
// tablespace without free-space rows gives no row, which sends the probe to the fallbacks.
inline constexpr std::string_view kTablespaceUsage =
    "SELECT D.TOTAL_MB, F.FREE_MB, D.TOTAL_MB - F.FREE_MB, CASE WHEN D.TOTAL_MB = 0 THEN 0 ELSE "
    "ROUND((D.TOTAL_MB - F.FREE_MB) / D.TOTAL_MB, 4) * 100 END FROM (SELECT TABLESPACE_NAME, "
    "COALESCE(SUM(BYTES), 0) / 1024.0 / 1024.0 AS TOTAL_MB FROM DBA_DATA_FILES WHERE "
    "TABLESPACE_NAME = ? GROUP BY TABLESPACE_NAME) D JOIN (SELECT TABLESPACE_NAME, "
    "COALESCE(SUM(BYTES), 0) / 1024.0 / 1024.0 AS FREE_MB FROM DBA_FREE_SPACE WHERE "
    "TABLESPACE_NAME = ? GROUP BY TABLESPACE_NAME) F ON D.TABLESPACE_NAME = F.TABLESPACE_NAME";
inline constexpr std::string_view kTablespaceTotal =
    "SELECT COALESCE(SUM(BYTES), 0) / 1024.0 / 1024.0 FROM DBA_DATA_FILES WHERE TABLESPACE_NAME = "
    "?";
inline constexpr std::string_view kTablespaceFree =
    "SELECT COALESCE(SUM(BYTES), 0) / 1024.0 / 1024.0 FROM DBA_FREE_SPACE WHERE TABLESPACE_NAME = "
    "?";
inline constexpr std::array<std::string_view, 2> kAutoExtendOf = {
    "SELECT AUTOEXTENSIBLE FROM DBA_DATA_FILES WHERE TABLESPACE_NAME = ?",
    "SELECT AUTO_EXTEND FROM V$DATAFILE WHERE TABLESPACE_NAME = ?",
};
inline constexpr std::array<std::string_view, 2> kAutoExtendAny = {
    "SELECT CASE WHEN SUM(CASE WHEN AUTOEXTEND='Y' THEN 1 ELSE 0 END)>0 THEN 'Y' ELSE 'N' END FROM "
    "DBA_DATA_FILES",
    "SELECT CASE WHEN SUM(CASE WHEN AUTO_EXTEND='Y' THEN 1 ELSE 0 END)>0 THEN 'Y' ELSE 'N' END "
    "FROM "
    "V$DATAFILE",
};
// The named checks beyond the battery (live_checks.h), one query each.
namespace live {
// The archive lag column is newer than the view; without it the check is unavailable.
inline constexpr std::string_view kArchive = "SELECT ARCH_STATUS, ARCH_LAG FROM V$ARCH_STATUS";
inline constexpr std::string_view kActiveStatements =
    "SELECT LAST_RECV_TIME FROM V$SESSIONS WHERE STATE = 'ACTIVE'";
inline constexpr std::string_view kIdleInTransaction =
    "SELECT LAST_RECV_TIME FROM V$SESSIONS WHERE STATE = 'IDLE' AND TRX_ID IS NOT NULL AND "
    "TRX_ID <> 0";
inline constexpr std::string_view kSessionStates =
    "SELECT STATE, COUNT(1) FROM V$SESSIONS GROUP BY STATE";
inline constexpr std::string_view kVersion = "SELECT SVR_VERSION FROM V$INSTANCE";
inline constexpr std::string_view kStartTime = "SELECT START_TIME FROM V$INSTANCE";
}  // namespace live
}  // namespace queries

}  // namespace varn::probe
