#include <quorven/core/memory.h>

// Any header of the C library defines __GLIBC__ for the test below.
#include <cstdlib>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorven::core {

void tune_heap()
{
#if defined(__GLIBC__)
    // Thresholds the user set for the C library's heap stay as they are.
    char const* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::string_view(tunables).find("glibc.malloc.") != std::string_view::npos) {
        return;
    }
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
}

void release_freed_memory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace quorven::core
