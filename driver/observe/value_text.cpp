/*
 * Renders SQL values as readable text by visiting the variant a Value stores. The visitor needs an
 * overload for every kind the variant can hold, or it does not compile. Bytes show just their
 * length, and an empty DriverValue pointer reads like a null.
 */
#include "driver/observe/value_text.h"

#include <variant>

#include <fmt/format.h>

namespace varn::driver::observe {

std::string valueText(const sql::Value& value) {
  struct Texter {
    std::string operator()(std::monostate) const { return "<nil>"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(std::uint64_t u) const { return std::to_string(u); }
    std::string operator()(double d) const { return fmt::format("{}", d); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const sql::Bytes& b) const {
      return fmt::format("[{} bytes]", b.size());
    }
    std::string operator()(const sql::Time& t) const { return t.rfc3339(); }
    std::string operator()(const std::shared_ptr<const sql::DriverValue>& d) const {
      return d ? d->text() : "<nil>";
    }
  };
  return std::visit(Texter{}, value.storage());
}

// No values give an empty text, not "[]". Strings are neither quoted nor escaped: 1, "a,b" and
// null give [1,a,b,<nil>].
std::string parametersText(std::span<const sql::Value> values) {
  if (values.empty()) return {};
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ',';
    text += valueText(values[i]);
  }
  return text + "]";
}

}  // namespace varn::driver::observe
