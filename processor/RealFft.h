#pragma once

#include <memory>

// Real FFT of N = 2^order points on FFTW single precision.
//
// Spectrum layout used by every caller: a buffer of 2N floats whose front holds the
// N/2 + 1 bins from DC to Nyquist as interleaved (real, imaginary) pairs; DC at index 0,
// Nyquist at index N. The forward transform is unscaled, the inverse is scaled by 1/N.
// The caller's buffers are only copied from and to; FFTW only ever sees the wrapper's
// own aligned arrays. All memory is taken in the constructor, so the transforms
// allocate nothing.
//
// The plans are made once per size and process and shared by every instance of that
// size (executing a plan on an instance's own arrays is thread-safe; planning is not,
// and is serialised). Planning starts from FFTW planning data embedded at build time,
// so a preparation does not spend FFTW's measuring time on the caller's thread; where
// that data does not apply to the running FFTW, the plans are measured as usual.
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

    // The transform's own arrays, for callers that fill and read them in place and so
    // save the copies of forward and inverse. signalArray holds N floats, spectrumArray
    // N + 2 floats (bins 0 … N/2 as interleaved pairs).
    float* signalArray() noexcept { return signal.get(); }
    float* spectrumArray() noexcept { return spectrum.get(); }

    // signalArray -> spectrumArray, unscaled; the signal is kept.
    void forwardArrays() noexcept;

    // spectrumArray -> signalArray, unscaled: N times the signal. The spectrum's imaginary
    // parts of DC and Nyquist must be 0; the spectrum array is left undefined.
    void inverseArraysUnscaled() noexcept;

    // The FFTW planning data ("wisdom") embedded at build time.
    static const char* embeddedWisdom() noexcept;

private:
    struct Plans;

    struct ArrayDeleter
    {
        void operator() (float* p) const noexcept;
    };

    using FloatArray = std::unique_ptr<float, ArrayDeleter>;

    static const Plans& plansFor (int order);

    int size = 0;
    FloatArray signal; // N real samples
    FloatArray spectrum; // N/2 + 1 complex bins
    const Plans* plans = nullptr;
};
