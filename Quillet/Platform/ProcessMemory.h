#pragma once

// How this process's allocator holds the memory it frees.
namespace ProcessMemory {

// At the start of main(), before any thread: pictures of a megabyte or more come from and go
// back to the system on their own, and the threads share at most kAllocatorArenas arenas.
void configureAllocator();

// glibc gives a thread an arena of its own while the count is below eight per core, and each
// arena keeps its own free pages and scraps; the eight engines of the largest recognition are as
// many threads as allocate at once.
inline constexpr int kAllocatorArenas = 8;
inline constexpr int kMmapThresholdBytes = 1024 * 1024;

} // namespace ProcessMemory
