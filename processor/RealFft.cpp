#include "RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <new>

struct RealFft::Plans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

namespace
{
// Orders of the transforms that the plan table can hold.
constexpr int maxOrder = 30;

// FFTW's planner is not thread-safe, and several plug-in instances may be prepared on
// different threads: every use of the planner goes through this lock. It is never taken
// on the audio thread (transforms only execute existing plans).
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

float* allocateFloats (size_t count)
{
    return static_cast<float*> (fftwf_malloc (count * sizeof (float)));
}

// Plans one direction: from the embedded planning data if it holds this problem,
// otherwise by measuring (a few hundred milliseconds at the engine's sizes).
template <typename MakePlan>
fftwf_plan makePlan (MakePlan&& make)
{
    if (auto plan = make (FFTW_MEASURE | FFTW_WISDOM_ONLY))
        return plan;

    return make (FFTW_MEASURE);
}
} // namespace

const RealFft::Plans& RealFft::plansFor (int order)
{
    // Plans live for the rest of the process: every later transform of the same size
    // reuses them, so only the first preparation of a size in a process plans at all.
    static Plans table[maxOrder + 1];
    static bool wisdomImported = false;

    const std::lock_guard<std::mutex> lock (plannerMutex());

    if (! wisdomImported)
    {
        // A version or configuration of FFTW that the data does not fit refuses it as a
        // whole; planning then measures as usual.
        fftwf_import_wisdom_from_string (embeddedWisdom());
        wisdomImported = true;
    }

    auto& plans = table[order];

    if (plans.forward != nullptr)
        return plans;

    // Measuring overwrites the arrays it plans on: these are scratch arrays with the
    // alignment of every instance's own (fftwf_malloc), freed again afterwards.
    const auto n = static_cast<size_t> (1) << order;
    const FloatArray real (allocateFloats (n));
    const FloatArray complex (allocateFloats (n + 2));

    if (real == nullptr || complex == nullptr)
        throw std::bad_alloc();

    auto* bins = reinterpret_cast<fftwf_complex*> (complex.get());
    const int size = static_cast<int> (n);

    auto* forwardPlan = makePlan ([&] (unsigned flags)
                                  { return fftwf_plan_dft_r2c_1d (size, real.get(), bins, flags); });
    auto* inversePlan = makePlan ([&] (unsigned flags)
                                  { return fftwf_plan_dft_c2r_1d (size, bins, real.get(), flags); });

    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (forwardPlan);

        if (inversePlan != nullptr)
            fftwf_destroy_plan (inversePlan);

        throw std::bad_alloc();
    }

    plans.inverse = inversePlan;
    plans.forward = forwardPlan;
    return plans;
}

void RealFft::ArrayDeleter::operator() (float* p) const noexcept
{
    if (p != nullptr)
        fftwf_free (p);
}

RealFft::RealFft (int order)
{
    if (order < 1 || order > maxOrder)
        throw std::bad_alloc();

    size = 1 << order;
    const auto n = static_cast<size_t> (size);

    // Both arrays are attempted even when the first fails; their owners free whatever
    // was obtained if this constructor throws.
    signal.reset (allocateFloats (n));
    spectrum.reset (allocateFloats (n + 2));

    if (signal == nullptr || spectrum == nullptr)
        throw std::bad_alloc();

    plans = &plansFor (order);
}

RealFft::~RealFft() = default;

void RealFft::forwardArrays() noexcept
{
    fftwf_execute_dft_r2c (plans->forward, signal.get(), reinterpret_cast<fftwf_complex*> (spectrum.get()));
}

void RealFft::inverseArraysUnscaled() noexcept
{
    fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (spectrum.get()), signal.get());
}

void RealFft::forward (float* d) noexcept
{
    const auto n = static_cast<size_t> (size);
    std::copy (d, d + n, signal.get());

    forwardArrays();

    // FFTW's half-complex output is already DC … Nyquist as interleaved pairs.
    const auto* bins = spectrum.get();
    std::copy (bins, bins + n + 2, d);
    d[1] = 0.0f;
    d[n + 1] = 0.0f;
    std::fill (d + n + 2, d + 2 * n, 0.0f);
}

void RealFft::inverse (float* d) noexcept
{
    const auto n = static_cast<size_t> (size);
    auto* bins = spectrum.get();
    std::copy (d, d + n + 2, bins);
    bins[1] = 0.0f;
    bins[n + 1] = 0.0f;

    inverseArraysUnscaled();

    const float scale = 1.0f / static_cast<float> (size);
    const auto* x = signal.get();

    for (size_t i = 0; i < n; ++i)
        d[i] = x[i] * scale;

    std::fill (d + n, d + 2 * n, 0.0f);
}
