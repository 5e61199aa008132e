#include "driver/observe/tracer.h"

#include <atomic>

namespace varn::driver {
namespace {

std::atomic<std::shared_ptr<Tracer>>& installed() {
  // Never destroyed: calls made while the program's statics go at exit still look here.
  static auto* const tracer = new std::atomic<std::shared_ptr<Tracer>>();
  return *tracer;
}

}  // namespace

void setTracer(std::shared_ptr<Tracer> tracer) {
  installed().store(std::move(tracer));
}

std::shared_ptr<Tracer> observe::currentTracer() {
  return installed().load();
}

}  // namespace varn::driver
