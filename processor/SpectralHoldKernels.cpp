#include "SpectralHoldKernels.h"

#include <algorithm>

// The two builds of every kernel (see the header). A build that must not have them, for
// instance under a sanitizer that cannot follow the loader's choice, defines
// CORVALE_NO_TARGET_CLONES and builds each kernel once.
#if defined(CORVALE_NO_TARGET_CLONES)
#define CORVALE_VECTOR_CLONES
#define CORVALE_HAS_VECTOR_CLONES 0
#elif defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
#define CORVALE_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#define CORVALE_HAS_VECTOR_CLONES 1
#else
#define CORVALE_VECTOR_CLONES
#define CORVALE_HAS_VECTOR_CLONES 0
#endif

namespace corvale::spectralHoldKernels
{
namespace
{
    // The angle of a unit vector (x, y), as atan2 (y, x), within 3e-7 rad: a minimax
    // polynomial for atan on [0, tan(pi/8)], after folding the vector into the first octant
    // and that octant into this range, in operations that vectorise.
    inline float unitVectorAngle (float x, float y)
    {
        constexpr float quarterPi = 0.785398163f;
        constexpr float halfPi = 1.570796327f;
        constexpr float piFloat = 3.141592654f;
        constexpr float tanEighthPi = 0.414213562f;

        const float ax = std::abs (x);
        const float ay = std::abs (y);
        const float a = std::min (ax, ay) / std::max (ax, ay); // a unit vector has a side >= 1/sqrt 2
        const bool folded = a > tanEighthPi;
        const float z = folded ? (a - 1.0f) / (a + 1.0f) : a;
        const float z2 = z * z;
        const float p = (((0.0805374449538f * z2 - 0.138776856032f) * z2 + 0.199777106478f) * z2 - 0.333329491539f) * z2 * z + z;

        float angle = folded ? quarterPi + p : p;
        angle = ay > ax ? halfPi - angle : angle;
        angle = x < 0.0f ? piFloat - angle : angle;
        return y < 0.0f ? -angle : angle;
    }

#if CORVALE_HAS_VECTOR_CLONES
    // a x b + c, built as the kernels are.
    CORVALE_VECTOR_CLONES
    float multiplyAdd (float a, float b, float c)
    {
        return a * b + c;
    }
#endif
} // namespace

CORVALE_VECTOR_CLONES
void copyFinite (const float* source, float* destination, int count)
{
    for (int i = 0; i < count; ++i)
        destination[i] = isFinite (source[i]) ? source[i] : 0.0f;
}

CORVALE_VECTOR_CLONES
void emitAndRotateBins (double* valueRe, double* valueIm, const double* stepRe, const double* stepIm, float* spectrum, int first, int last)
{
    for (int i = first; i < last; ++i)
    {
        const double re = valueRe[i];
        const double im = valueIm[i];
        spectrum[2 * i] = static_cast<float> (re);
        spectrum[2 * i + 1] = static_cast<float> (im);
        valueRe[i] = re * stepRe[i] - im * stepIm[i];
        valueIm[i] = im * stepRe[i] + re * stepIm[i];
    }
}

CORVALE_VECTOR_CLONES
void restoreMagnitudes (double* valueRe, double* valueIm, const float* magnitudes, int first, int last)
{
    for (int i = first; i < last; ++i)
    {
        const double length = std::sqrt (valueRe[i] * valueRe[i] + valueIm[i] * valueIm[i]);
        const double scale = length > 0.0 ? static_cast<double> (magnitudes[i]) / length : 0.0;
        valueRe[i] *= scale;
        valueIm[i] *= scale;
    }
}

CORVALE_VECTOR_CLONES
void addWindowed (float* ring, const float* frame, const float* window, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const float v = frame[k] * window[k];
        ring[k] += isFinite (v) ? v : 0.0f;
    }
}

CORVALE_VECTOR_CLONES
void takeCells (float* ring, float* out, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const float v = ring[k];
        out[k] = isFinite (v) ? v : 0.0f;
        ring[k] = 0.0f;
    }
}

CORVALE_VECTOR_CLONES
void smoothstepWeights (double* mix, double start, int first, double length, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const double t = static_cast<double> (first + i + 1) / length;
        mix[i] = start + (3.0 - 2.0 * t) * ((1.0 - start) * t * t);
    }
}

// The deviation is the rotation times the conjugate nominal rotation. The half angle's sine
// and cosine come from their series (within 1e-7 on [-pi/2, pi/2]), and the turn is the
// half turn squared.
CORVALE_VECTOR_CLONES
void partialTurns (const double* stepRe, const double* stepIm, const double* nominalRe, const double* nominalIm, float fraction, float* turnRe, float* turnIm, int first, int last)
{
    for (int i = first; i < last; ++i)
    {
        const auto deviationRe = static_cast<float> (stepRe[i] * nominalRe[i] + stepIm[i] * nominalIm[i]);
        const auto deviationIm = static_cast<float> (stepIm[i] * nominalRe[i] - stepRe[i] * nominalIm[i]);
        const float h = 0.5f * fraction * unitVectorAngle (deviationRe, deviationIm);
        const float h2 = h * h;
        const float sine = h * (1.0f + h2 * (-1.0f / 6.0f + h2 * (1.0f / 120.0f + h2 * (-1.0f / 5040.0f + h2 * (1.0f / 362880.0f + h2 * (-1.0f / 39916800.0f))))));
        const float cosine = 1.0f + h2 * (-0.5f + h2 * (1.0f / 24.0f + h2 * (-1.0f / 720.0f + h2 * (1.0f / 40320.0f + h2 * (-1.0f / 3628800.0f + h2 * (1.0f / 479001600.0f))))));
        turnRe[i] = cosine * cosine - sine * sine;
        turnIm[i] = 2.0f * sine * cosine;
    }
}

CORVALE_VECTOR_CLONES
void blend (float* held, const float* fading, const double* mix, int count)
{
    for (int i = 0; i < count; ++i)
        held[i] = static_cast<float> (static_cast<double> (held[i]) * mix[i] + static_cast<double> (fading[i]) * (1.0 - mix[i]));
}

CORVALE_VECTOR_CLONES
void mixChannel (float* out, const float* held, const float* dry, const float* layerGain, const float* effectGain, const float* dryGain, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = held[i] * (layerGain[i] * effectGain[i]) + dryGain[i] * dry[i];
}

CORVALE_VECTOR_CLONES
void mixMono (float* out, const float* held0, const float* held1, const float* in0, const float* in1, bool twoInputs, const float* layerGain, const float* effectGain, const float* dryGain, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float w = layerGain[i] * effectGain[i];
        const float dry = twoInputs ? (in1[i] + in0[i]) * 0.5f : in0[i];
        out[i] = ((held1[i] + held0[i]) * 0.5f) * w + dryGain[i] * dry;
    }
}

Build selectedBuild()
{
#if CORVALE_HAS_VECTOR_CLONES
    // (1 + 2^-23)^2 = 1 + 2^-22 + 2^-46: rounded before the addition, the last term is lost.
    constexpr float a = 1.0f + 0x1p-23f;
    return multiplyAdd (a, a, -(1.0f + 0x1p-22f)) != 0.0f ? Build::avx2Fma : Build::generic;
#else
    return Build::single;
#endif
}
} // namespace corvale::spectralHoldKernels
