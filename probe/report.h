// What one run of the probe found, before it is rendered in the chosen output format.
#pragma once

#include <optional>
#include <string>

#include "probe/live_checks.h"
#include "probe/options.h"
#include "varn/sql/value.h"

namespace varn::probe {

// The server's figures; each is absent where the line says N/A.
struct Measurements {
  std::string statistics;                        // the freshness text of the line
  std::optional<std::string> lastAnalyzedTable;  // "OWNER.TABLE"
  std::optional<sql::Time> lastAnalyzed;
  bool statisticsStale = false;  // analysed more than thirty days before the run
  std::optional<std::string> caseSensitive, charset;
  std::optional<double> sessionLimit, sessions;
  std::optional<double> sessionUsePercent;  // only with both figures and a limit above 0
  std::optional<double> tablespaceTotalMb, tablespaceUsedMb, tablespaceUsedPercent;
  std::optional<std::string> autoExtend;
};

struct Report {
  std::string host, port, user;  // as given on the command line
  std::uint16_t portNumber = 0;
  std::string tablespace;            // normalised; empty turns its measurements off
  std::optional<std::string> error;  // why the server's figures are missing
  Measurements values;               // meaningful only without an error
  std::vector<CheckOutcome> checks;  // the battery's timing, then each check -checks named
  sql::Time checkedAt;               // the clock when the checks began
  double durationSeconds = 0;
};

// A report that names the server, the user and the tablespace, without figures or error.
Report reportHeader(const Options& options);
// The same with the error that kept the figures away.
Report failedReport(const Options& options, std::string error);

// Seconds from the latest table analysis to the start of the checks, when known.
std::optional<double> statisticsAgeSeconds(const Report& report);

// The error text of a run whose deadline passed.
std::string deadlineText(double timeoutSeconds);

// Surrounding white space removed, then upper case.
std::string normaliseTablespace(std::string_view name);

}  // namespace varn::probe
