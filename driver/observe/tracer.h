// The process-wide tracer an application installed (include/varn/trace.h).
#pragma once

#include <memory>

#include "varn/trace.h"

namespace varn::driver::observe {

// The tracer installed now; null when none is.
std::shared_ptr<Tracer> currentTracer();

}  // namespace varn::driver::observe
