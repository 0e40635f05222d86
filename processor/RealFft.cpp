#include "RealFft.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace
{
// FFTW's planner is not thread-safe, and several plug-in instances may be prepared on
// different threads: every plan creation and destruction goes through this lock. It is
// never taken on the audio thread (transforms only execute existing plans).
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

unsigned RealFft::plannerFlags() noexcept
{
    // FFTW_MEASURE: planning costs a few milliseconds per size once per process (later
    // plans of the same size reuse the accumulated wisdom) and the transforms run faster
    // than with FFTW_ESTIMATE. FFTW_DESTROY_INPUT is left out: the inverse may overwrite
    // its input, which is the wrapper's own array anyway.
    return FFTW_MEASURE;
}

void RealFft::ArrayDeleter::operator() (void* p) const noexcept
{
    if (p != nullptr)
        fftwf_free (p);
}

void RealFft::PlanDeleter::operator() (fftwf_plan p) const noexcept
{
    if (p != nullptr)
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        fftwf_destroy_plan (p);
    }
}

RealFft::RealFft (int order)
    : size (1 << order)
{
    const auto n = static_cast<size_t> (size);

    // Both arrays are attempted even when the first fails; their owners free whatever
    // was obtained if this constructor throws.
    signal.reset (static_cast<float*> (fftwf_malloc (n * sizeof (float))));
    spectrum.reset (static_cast<fftwf_complex*> (fftwf_malloc ((n / 2 + 1) * sizeof (fftwf_complex))));

    if (signal == nullptr || spectrum == nullptr)
        throw std::bad_alloc();

    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        forwardPlan.reset (fftwf_plan_dft_r2c_1d (size, signal.get(), spectrum.get(), plannerFlags()));
        inversePlan.reset (fftwf_plan_dft_c2r_1d (size, spectrum.get(), signal.get(), plannerFlags()));
    }

    if (forwardPlan == nullptr || inversePlan == nullptr)
        throw std::bad_alloc();
}

RealFft::~RealFft()
{
    // The plans go before the arrays they were made on.
    inversePlan.reset();
    forwardPlan.reset();
}

void RealFft::forward (float* d) noexcept
{
    const auto n = static_cast<size_t> (size);
    std::copy (d, d + n, signal.get());

    fftwf_execute_dft_r2c (forwardPlan.get(), signal.get(), spectrum.get());

    // FFTW's half-complex output is already DC … Nyquist as interleaved pairs.
    const auto* bins = reinterpret_cast<const float*> (spectrum.get());
    std::copy (bins, bins + n + 2, d);
    d[1] = 0.0f;
    d[n + 1] = 0.0f;
    std::fill (d + n + 2, d + 2 * n, 0.0f);
}

void RealFft::inverse (float* d) noexcept
{
    const auto n = static_cast<size_t> (size);
    auto* bins = reinterpret_cast<float*> (spectrum.get());
    std::copy (d, d + n + 2, bins);
    bins[1] = 0.0f;
    bins[n + 1] = 0.0f;

    fftwf_execute_dft_c2r (inversePlan.get(), spectrum.get(), signal.get());

    const float scale = 1.0f / static_cast<float> (size);
    const auto* x = signal.get();

    for (size_t i = 0; i < n; ++i)
        d[i] = x[i] * scale;

    std::fill (d + n, d + 2 * n, 0.0f);
}
