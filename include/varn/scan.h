// What the scan templates of the driver's value types share.
#pragma once

#include <optional>
#include <type_traits>

#include "varn/result.h"

namespace varn::types {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The error a scan from a source of the wrong kind fails with.
Status unsupportedScan();

}  // namespace varn::types
