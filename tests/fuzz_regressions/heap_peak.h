// The largest amount of C++ heap in use during a call, above what was in use before it.
//
// Contract
// - Linking heap_peak.cpp replaces the program's operator new and delete (all but the
//   aligned forms) with ones that count the bytes in use; everything else behaves as before.
// - Counts what goes through operator new: std::vector, std::string, new[] and the rest of
//   the C++ library, not malloc called directly by C code.
#pragma once

#include <cstddef>
#include <functional>

namespace heap_peak {

// Bytes by which the heap in use grew at its highest while call ran.
std::size_t growthDuring(const std::function<void()>& call);

}  // namespace heap_peak
