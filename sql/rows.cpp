/*
 * Steps through a driver's rows and scans them into the caller's targets. next loads a row into
 * the Impl, and scanInto needs that row to be current. The end of the data, a read error, an ended
 * context or close all lead to finish, which closes the driver rows and drops the lease. Row reads
 * just the first row of a query this way.
 */
#include <fmt/format.h>

#include "sql/pool.h"

namespace varn::sql {

namespace {
Error rowsError(std::string text) {
  return Error::of(ErrorKind::Other, std::move(text));
}
}  // namespace

Error noRows() {
  return Error::of(ErrorKind::NoRows, "sql: no rows in result set");
}

void Rows::Impl::finish(const Error* failure) {
  if (closed) return;
  closed = true;
  hasRow = false;
  // The driver rows close before the lease is dropped, because dropping the last lease hands the
  // connection back to the pool.
  Status rowsClosed = rows->close();
  rows.reset();
  // A read error takes precedence over a close error, which goes to the lease only and not to
  // err().
  if (!failure && !rowsClosed.ok()) failure = &rowsClosed.error();
  if (failure) lease->note(*failure);
  lease.reset();
}

Rows::Rows() = default;
Rows::Rows(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() = default;

bool Rows::next() {
  if (!impl_ || impl_->closed) return false;
  Impl& r = *impl_;
  if (auto err = r.ctx.err()) {
    r.err = *err;
  } else {
    // The row before's values stay for the driver to overwrite in place.
    if (r.current.size() != r.columns.size()) r.current.assign(r.columns.size(), Value());
    Status s = r.rows->next(r.current);
    if (s.ok()) {
      r.hasRow = true;
      return true;
    }
    if (!isEndOfData(s.error())) r.err = std::move(s).error();
  }
  r.finish(r.err ? &*r.err : nullptr);
  return false;
}

std::optional<Error> Rows::err() const {
  return impl_ ? impl_->err : std::nullopt;
}

const std::vector<std::string>& Rows::columns() const {
  // Gives Rows without a result something to return a reference to.
  static const std::vector<std::string> kNone;
  return impl_ ? impl_->columns : kNone;
}

Result<std::vector<ColumnType>> Rows::columnTypes() const {
  if (!impl_ || impl_->closed) return rowsError("sql: Rows are closed");
  return impl_->rows->columnTypes();
}

Status Rows::scanInto(std::span<const ScanTarget> dest) {
  if (!impl_ || (impl_->closed && !impl_->hasRow)) return rowsError("sql: Rows are closed");
  if (!impl_->hasRow) return rowsError("sql: Scan called without calling Next");
  const auto& row = impl_->current;
  if (dest.size() != row.size()) {
    return rowsError(fmt::format("sql: expected {} destination arguments in Scan, not {}",
                                 row.size(), dest.size()));
  }
  for (std::size_t i = 0; i < row.size(); ++i) {
    Rows* nested = dest[i].rowsDest();
    // Targets before a failing column stay assigned, and a cursor column can be scanned only once
    // per row.
    if (Status s = nested != nullptr ? impl_->adoptCursor(row[i], *nested) : dest[i].assign(row[i]);
        !s.ok()) {
      return Error::of(s.error().kind(),
                       fmt::format("sql: Scan error on column index {}, name \"{}\": {}", i,
                                   impl_->columns[i], s.error().message()));
    }
  }
  return okStatus();
}

Status Rows::close() {
  if (impl_) impl_->finish(nullptr);
  return okStatus();
}

Status Row::scanInto(std::span<const ScanTarget> dest) {
  if (!rows_.ok()) return rows_.error();
  Rows& rows = rows_.value();
  if (!rows.next()) {
    // No row can mean an error or an empty result; err tells them apart.
    if (auto err = rows.err()) return *err;
    return noRows();
  }
  // The scan comes before the close: finish clears hasRow, and scanning would then fail.
  Status scanned = rows.scanInto(dest);
  (void)rows.close();
  return scanned;
}

std::optional<Error> Row::err() const {
  if (rows_.ok()) return std::nullopt;
  return rows_.error();
}

}  // namespace varn::sql
