#pragma once

#include <fftw3.h>

#include <memory>

// Real FFT of N = 2^order points on FFTW single precision.
//
// Spectrum layout used by every caller: a buffer of 2N floats whose front holds the
// N/2 + 1 bins from DC to Nyquist as interleaved (real, imaginary) pairs; DC at index 0,
// Nyquist at index N. The forward transform is unscaled, the inverse is scaled by 1/N.
// The caller's buffers are only copied from and to; FFTW only ever sees the wrapper's
// own aligned arrays. All memory is taken in the constructor, so forward and inverse
// allocate nothing.
class RealFft
{
public:
    // Builds a complete transform of 1 << order points or throws std::bad_alloc.
    explicit RealFft (int order);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int getSize() const noexcept { return size; }

    // d: at least 2N floats, the first N of them the real signal. Afterwards d holds the
    // spectrum: bins 0 … N/2 at the front, the imaginary parts of DC and Nyquist 0, and
    // d[N + 2 … 2N - 1] zeros.
    void forward (float* d) noexcept;

    // d: at least 2N floats holding a spectrum. The imaginary parts of DC and Nyquist and
    // everything from d[N + 2] on are ignored. Afterwards d[0 … N - 1] holds the signal and
    // d[N … 2N - 1] zeros.
    void inverse (float* d) noexcept;

    // The planner flag that every transform is planned with.
    static unsigned plannerFlags() noexcept;

private:
    struct ArrayDeleter
    {
        void operator() (void* p) const noexcept;
    };

    struct PlanDeleter
    {
        void operator() (fftwf_plan p) const noexcept;
    };

    using FloatArray = std::unique_ptr<float, ArrayDeleter>;
    using ComplexArray = std::unique_ptr<fftwf_complex, ArrayDeleter>;
    using Plan = std::unique_ptr<std::remove_pointer_t<fftwf_plan>, PlanDeleter>;

    int size = 0;
    FloatArray signal; // N real samples
    ComplexArray spectrum; // N/2 + 1 complex bins
    Plan forwardPlan;
    Plan inversePlan;
};
