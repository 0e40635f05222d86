#pragma once

#include <cstddef>

// Counts heap allocations made by the current thread while a ScopedAllocationCount is
// alive and keeps the size of the largest, or makes one fail. The counting replacements of the global allocation functions live in
// AllocationCounter.cpp.
namespace corvale::test
{
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    long count() const;
    std::size_t largest() const;
};

// Makes the n-th use of operator new (counted from 0) on the current thread throw
// std::bad_alloc while alive. C allocations are left alone: libraries such as FFTW abort
// instead of reporting a failed malloc.
class ScopedAllocationFailure
{
public:
    explicit ScopedAllocationFailure (long failingNew);
    ~ScopedAllocationFailure();

    // Whether the failing allocation came.
    bool happened() const;

    ScopedAllocationFailure (const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator= (const ScopedAllocationFailure&) = delete;
};
} // namespace corvale::test
