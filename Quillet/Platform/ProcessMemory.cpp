#include "Quillet/Platform/ProcessMemory.h"

#include <malloc.h>

namespace ProcessMemory {

void configureAllocator()
{
    // glibc would otherwise raise its mmap threshold after the first picture is freed and keep
    // every later picture's pages in its heap once they are let go.
    ::mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    ::mallopt(M_ARENA_MAX, kAllocatorArenas);
}

} // namespace ProcessMemory
