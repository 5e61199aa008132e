// The rows destinations among a call's arguments (sql::out(&rows)). The driver delivers each
// cursor into rows of its own; they become Rows that share the call's connection, so that the
// pool hands it to no one else while a cursor still reads through it.
#pragma once

#include <list>
#include <memory>
#include <span>
#include <vector>

#include "sql/pool.h"

namespace varn::sql::detail {

class CursorOutputs {
 public:
  explicit CursorOutputs(std::span<const Value> args);

  // The arguments to hand the driver: the caller's, with each rows destination replaced by one
  // the driver can fill.
  std::span<const Value> args() const { return args_; }

  // Ends a call on `lease` that returned `result`: on success the caller's Rows receive the
  // cursors (null for a NULL cursor); on failure what was delivered is closed and the connection
  // learns the error.
  template <typename R>
  R settle(const std::shared_ptr<ConnLease>& lease, R result, const Context& ctx) {
    if (result.ok()) {
      deliver(lease, ctx);
    } else {
      discard();
      lease->note(result.error());
    }
    return result;
  }

 private:
  void deliver(const std::shared_ptr<ConnLease>& lease, const Context& ctx);
  void discard();

  std::span<const Value> args_;
  std::vector<Value> replaced_;
  std::vector<Rows*> dests_;
  // Stable addresses for the driver to fill; a list costs nothing in the usual call without any.
  std::list<std::unique_ptr<DriverRows>> slots_;
};

}  // namespace varn::sql::detail
