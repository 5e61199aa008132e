/*
 * Swaps each Rows destination among a call's arguments for a driver slot, and turns the filled
 * slots into Rows afterwards. The constructor must run before the driver call, and deliver or
 * discard after it. dests_ and slots_ grow together, so entry n of one belongs to entry n of the
 * other.
 */
#include "sql/cursor_outputs.h"

#include "varn/sql/args.h"

namespace varn::sql::detail {

CursorOutputs::CursorOutputs(std::span<const Value> args) : args_(args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Value& arg = args[i];
    const auto* own = arg.get<std::shared_ptr<const DriverValue>>();
    if (own == nullptr) continue;
    const auto* named = dynamic_cast<const NamedArg*>(own->get());
    const DriverValue* inner = own->get();
    if (named != nullptr) {
      // A named argument can wrap an out argument, so the search looks one level deeper; a plain
      // value inside leaves inner null and is skipped.
      const auto* value = named->value().get<std::shared_ptr<const DriverValue>>();
      inner = value != nullptr ? value->get() : nullptr;
    }
    const auto* out = dynamic_cast<const OutArg*>(inner);
    Rows* const* dest = out != nullptr ? std::get_if<Rows*>(&out->dest()) : nullptr;
    if (dest == nullptr) continue;
    dests_.push_back(*dest);
    Value driverDest = Value(std::shared_ptr<const DriverValue>(
        std::make_shared<OutArg>(OutTarget(&slots_.emplace_back()), std::function<Value()>())));
    // Copied only for a call that has a cursor: most calls pass their arguments as they are.
    if (replaced_.empty()) replaced_.assign(args.begin(), args.end());
    // The name is put back, or the driver would get this argument without it.
    if (named != nullptr) driverDest = sql::named(named->name(), std::move(driverDest));
    replaced_[i] = std::move(driverDest);
  }
  if (!replaced_.empty()) args_ = replaced_;
}

void CursorOutputs::deliver(const std::shared_ptr<ConnLease>& lease, const Context& ctx) {
  auto slot = slots_.begin();
  for (Rows* dest : dests_) {
    *dest = *slot ? lease->db->makeRows(lease, std::move(*slot), ctx) : Rows();
    ++slot;
  }
}

void CursorOutputs::discard() {
  for (auto& slot : slots_) {
    if (slot) (void)slot->close();
    slot.reset();
  }
}

}  // namespace varn::sql::detail
