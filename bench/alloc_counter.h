// Heap use of the whole process, counted by replacing malloc and its relatives (the replacement
// forwards to glibc's own allocator). Both clients under comparison allocate through malloc, C++
// through operator new, so one counter measures them alike; nothing else needs to cooperate.
// Link alloc_counter.cpp into a program to switch the counting on.
#pragma once

#include <cstdint>

namespace varn::bench {

// Bytes allocated and not yet freed (as malloc_usable_size counts them).
std::int64_t liveHeapBytes();
// The highest liveHeapBytes() since the last resetPeakHeap() (or the start).
std::int64_t peakHeapBytes();
// Starts a new peak from the current live bytes.
void resetPeakHeap();
// Blocks allocated since the program started, freed or not.
std::int64_t allocationCount();

}  // namespace varn::bench
