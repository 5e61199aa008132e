/*
 * Keeps the addresses of live handles in one set behind one mutex, so that a raw pointer from the
 * application can be checked before it is used as a handle.
 */
#include "odbc/handles.h"

#include <unordered_set>

namespace varn::odbc {

namespace {

struct Registry {
  std::mutex lock;
  std::unordered_set<const Handle*> live;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: handles may be freed during exit
  return *r;
}

}  // namespace

void registerHandle(Handle* h) {
  std::lock_guard guard(registry().lock);
  registry().live.insert(h);
}

void unregisterHandle(Handle* h) {
  std::lock_guard guard(registry().lock);
  registry().live.erase(h);
}

Handle* findHandle(SQLHANDLE h, SQLSMALLINT type) {
  if (!h) return nullptr;
  auto* handle = static_cast<Handle*>(h);
  std::lock_guard guard(registry().lock);
  // The set is asked first: an unknown pointer is compared by address only, never followed to read
  // its type.
  if (!registry().live.contains(handle) || handle->type != type) return nullptr;
  return handle;
}

}  // namespace varn::odbc
