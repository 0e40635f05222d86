#pragma once

#include <cmath>
#include <limits>

// The spectral hold engine's loops that run for every sample or every bin. Where the
// toolchain can pick a version when the module loads, each is built twice: for any x86-64
// processor, and for those with AVX2 and FMA, which do the same work in wider vectors (a
// fused multiply-add may round the last bit differently).
//
// Ranges are given as a count from the pointers, or as bin indices first ... last - 1.
namespace corvale::spectralHoldKernels
{
// A finite check that compilers can vectorise (a NaN fails the comparison).
inline bool isFinite (float x)
{
    return std::abs (x) <= std::numeric_limits<float>::max();
}

// destination = source, with every value that is not finite replaced by 0.
void copyFinite (const float* source, float* destination, int count);

// Writes the bins' values into an interleaved spectrum, then turns each by its rotation.
void emitAndRotateBins (double* valueRe, double* valueIm, const double* stepRe, const double* stepIm, float* spectrum, int first, int last);

// Scales each bin's value back to its magnitude (a value of length 0 stays 0).
void restoreMagnitudes (double* valueRe, double* valueIm, const float* magnitudes, int first, int last);

// ring += frame x window, dropping products that are not finite.
void addWindowed (float* ring, const float* frame, const float* window, int count);

// Moves ring cells out (a value that is not finite as 0), clearing them.
void takeCells (float* ring, float* out, int count);

// The crossfade's weight of the active layer at positions first + 1 ... first + count of
// length: a smoothstep from start to 1.
void smoothstepWeights (double* mix, double start, int first, double length, int count);

// Per bin, the turn by fraction (0 ... 1) of the angle by which the bin's rotation per hop
// deviates from its nominal advance, in float: the angle within 3e-7 rad.
void partialTurns (const double* stepRe, const double* stepIm, const double* nominalRe, const double* nominalIm, float fraction, float* turnRe, float* turnIm, int first, int last);

// held = held x mix + fading x (1 - mix).
void blend (float* held, const float* fading, const double* mix, int count);

// One output channel: held x layer gain x effect gain + dry gain x dry.
void mixChannel (float* out, const float* held, const float* dry, const float* layerGain, const float* effectGain, const float* dryGain, int count);

// The one output of a mono output bus: the held pair's mean x layer gain x effect gain +
// dry gain x the mean of the two inputs (two input channels) or the first input.
void mixMono (float* out, const float* held0, const float* held1, const float* in0, const float* in1, bool twoInputs, const float* layerGain, const float* effectGain, const float* dryGain, int count);

// Which build of the kernels runs in this process.
enum class Build
{
    generic, // the loader chose the build for any x86-64 processor
    avx2Fma, // the loader chose the build for AVX2 and FMA
    single // built once, for the compiler's target
};

// Found by running a multiply-add built like the kernels: only the AVX2 and FMA build
// fuses it into one rounding.
Build selectedBuild();
} // namespace corvale::spectralHoldKernels
