/*
 * Renders a report as one line of fields separated by '|', with a placeholder for each unknown
 * value. The two layouts differ in more than the third field: the tablespace name is ninth after
 * an error and tenth otherwise.
 */
#include "probe/formats.h"
#include "probe/text.h"

namespace varn::probe {

namespace {

constexpr std::string_view kNotAvailable = "N/A";

// The views point at strings built in the caller's expression, which live until the call is over,
// so they must not be stored.
std::string line(std::initializer_list<std::string_view> fields) {
  std::string out;
  for (std::string_view field : fields) {
    // The separator depends on text already being there, so the first field must not be empty;
    // renderLine() passes the address, which has at least a colon.
    if (!out.empty()) out += '|';
    out += fieldText(field);
  }
  return out + '\n';
}

template <typename T, typename F>
std::string orNotAvailable(const std::optional<T>& value, F print) {
  return value ? print(*value) : std::string(kNotAvailable);
}

// Lets text go through orNotAvailable() the same way as numbers.
std::string text(const std::string& s) {
  return s;
}
std::string count(double v) {
  return fixed(v, 0);
}

}  // namespace

std::string renderLine(const Report& r) {
  const std::string address = r.host + ":" + r.port;
  // Checked first because a probe cut short may hold some measurements; none of them are printed.
  if (r.error) {
    return line({address, r.user, "错误:" + *r.error, kNotAvailable, kNotAvailable, kNotAvailable,
                 kNotAvailable, kNotAvailable, r.tablespace, kNotAvailable, kNotAvailable,
                 kNotAvailable, kNotAvailable});
  }
  const Measurements& v = r.values;
  return line({address, r.user, "ok", v.statistics, orNotAvailable(v.caseSensitive, text),
               orNotAvailable(v.charset, text), orNotAvailable(v.sessionLimit, count),
               orNotAvailable(v.sessions, count), orNotAvailable(v.sessionUsePercent, percent),
               r.tablespace, orNotAvailable(v.tablespaceTotalMb, fmt1),
               orNotAvailable(v.tablespaceUsedMb, fmt1),
               orNotAvailable(v.tablespaceUsedPercent, percent),
               orNotAvailable(v.autoExtend, text)});
}

}  // namespace varn::probe
