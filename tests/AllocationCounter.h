#pragma once

// Counts heap allocations made by the current thread while a ScopedAllocationCount is
// alive. The counting replacements of the global allocation functions live in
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
};
} // namespace corvale::test
