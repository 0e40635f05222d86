#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Plain thread-locals of the executable itself live in static TLS: reading them from
// inside an allocation function allocates nothing.
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local std::size_t largestAllocation = 0;
thread_local long newsUntilFailure = -1;

void noteAllocation (std::size_t size) noexcept
{
    if (counting)
    {
        ++allocations;
        largestAllocation = size > largestAllocation ? size : largestAllocation;
    }
}

void* allocateOrThrow (std::size_t size)
{
    noteAllocation (size);

    if (newsUntilFailure >= 0 && newsUntilFailure-- == 0)
        throw std::bad_alloc();

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__)
// On glibc the C allocation functions are counted too, so allocations made by C
// libraries (FFTW allocates with malloc) are seen as well. Under AddressSanitizer they
// stay the sanitizer's own.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)
    {
        noteAllocation (size);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation (count * size);
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        noteAllocation (size);
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation (size);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation (size);
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }
}
#endif

#if ! defined(__cpp_sized_deallocation)
// Clang builds without sized deallocation by default, and <new> then leaves these undeclared.
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
#endif

void* operator new (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace corvale::test
{
ScopedAllocationCount::ScopedAllocationCount()
{
    allocations = 0;
    largestAllocation = 0;
    counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount() { counting = false; }

long ScopedAllocationCount::count() const { return allocations; }

std::size_t ScopedAllocationCount::largest() const { return largestAllocation; }

ScopedAllocationFailure::ScopedAllocationFailure (long failingNew) { newsUntilFailure = failingNew; }

ScopedAllocationFailure::~ScopedAllocationFailure() { newsUntilFailure = -1; }

bool ScopedAllocationFailure::happened() const { return newsUntilFailure < 0; }
} // namespace corvale::test
