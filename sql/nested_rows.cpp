// CURSOR columns in the access layer: the value a driver puts in the row, and how Rows::scan
// turns it into Rows of their own.
#include <fmt/format.h>

#include "sql/pool.h"

namespace varn::sql {
namespace {

Error notText() {
  return Error::of(ErrorKind::UnsupportedScan,
                   "sql: a cursor column holds rows: scan it into sql::Rows");
}

}  // namespace

DriverRowsValue::DriverRowsValue(std::unique_ptr<DriverRows> rows) : rows_(std::move(rows)) {}

// Closes a cursor nobody scanned; after take the pointer is null, and the Rows that got the cursor
// close it.
DriverRowsValue::~DriverRowsValue() {
  if (rows_) (void)rows_->close();
}

Result<std::string> DriverRowsValue::load() const {
  return notText();
}

Result<Bytes> DriverRowsValue::loadBytes() const {
  return notText();
}

// Empties this value although it is const, so a cursor has one owner and a second take returns
// null.
std::unique_ptr<DriverRows> DriverRowsValue::take() const {
  return std::move(rows_);
}

namespace scan_detail {

Status rowsOutsideScan(const Value&, void*) {
  return Error::of(ErrorKind::UnsupportedScan,
                   "sql: a cursor column is read into sql::Rows by Rows::scan or Row::scan");
}

}  // namespace scan_detail

Status Rows::Impl::adoptCursor(const Value& value, Rows& dest) {
  if (scan_detail::isNull(value)) {
    // A NULL cursor gives empty Rows; the assignment also closes what dest held before.
    dest = Rows();
    return okStatus();
  }
  const auto* held = value.get<std::shared_ptr<const DriverValue>>();
  const auto* cursor =
      held != nullptr ? dynamic_cast<const DriverRowsValue*>(held->get()) : nullptr;
  if (cursor == nullptr) {
    return Error::of(ErrorKind::UnsupportedScan,
                     fmt::format("sql: converting {} to Rows is unsupported", value.typeName()));
  }
  // Checked before take, so that this error leaves the cursor in the value.
  if (!lease) return Error::of(ErrorKind::Other, "sql: Rows are closed");
  std::unique_ptr<DriverRows> rows = cursor->take();
  if (!rows) {
    return Error::of(ErrorKind::Other, "sql: the rows of this cursor column were taken already");
  }
  // Sharing the lease keeps the connection out of the pool until both the outer and the nested
  // rows are closed.
  dest = lease->db->makeRows(lease, std::move(rows), ctx);
  return okStatus();
}

}  // namespace varn::sql
