#include "allocation_counter.h"

#include <cstdlib>
#include <new>

// Replaces operator new for the whole benchmark program, so a read that
// should not allocate can show it.
namespace {
thread_local std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace vessa::bench {

std::size_t allocationsOnThisThread() { return allocations; }

}  // namespace vessa::bench
