/*
 * Checks each function of spectralHoldKernels against a scalar loop in the test that does the same
 * work. Each KernelCase draws random arrays through a Range, runs the kernel on one copy and the
 * loop on another, and returns both copies in Written. The first TEST compares them cell by cell,
 * including the cells before and after the range, within the case's tolerance. A second TEST
 * checks that the kernel build chosen at run time matches what the processor supports, on GCC
 * builds for x86-64.
 */
#include "SpectralHoldKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

// Each kernel against the plain loop that it stands for, on lengths that catch a vector
// loop's remainder handling: none, one, less than and exactly one AVX vector of floats,
// just under and at the engine's longest run of samples, and the analysed bins of the large
// transform. Inputs start aligned and not; every array has cells on either side of the range
// that must not change.
namespace
{
namespace kernels = corvale::spectralHoldKernels;

constexpr int lengths[] = { 0, 1, 7, 8, 255, 256, 4095 };
// Offset 3 makes the range start off any vector boundary and leaves three cells before it that
// must not change.
constexpr int offsets[] = { 0, 3 };
// Nine cells after the range, more than one 8-float vector, so a store that runs past the end
// lands in a guard cell.
constexpr int guardCells = 9;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Values a kernel meets at its edges: not finite, the largest, the smallest normal and a
// denormal.
constexpr float awkward[] = { nan, inf, -inf, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), std::numeric_limits<float>::min(), 1e-42f };

// The range a kernel works on within arrays of offset + length + guardCells cells.
struct Range
{
    int offset, length;
    // One generator shared by every case and length, so the values each run gets depend on the
    // order of the runs.
    std::mt19937& random;

    int size() const { return offset + length + guardCells; }
    int end() const { return offset + length; }

    template <typename T>
    std::vector<T> uniform (double low, double high) const
    {
        std::uniform_real_distribution<double> value (low, high);
        std::vector<T> v ((size_t) size());

        for (auto& x : v)
            x = static_cast<T> (value (random));

        return v;
    }

    // Uniform values with an awkward one in every fifth cell.
    std::vector<float> withAwkward (double low, double high) const
    {
        // Cells 0, 5, 10 and so on take the seven awkward values in turn: cell 0 gets NaN, cell 5
        // +inf, and cell 35 NaN again. Cells outside the range get them too.
        auto v = uniform<float> (low, high);

        for (size_t i = 0; i < v.size(); i += 5)
            v[i] = awkward[(i / 5) % std::size (awkward)];

        return v;
    }

    // Unit rotations by random angles, as (re, im).
    std::pair<std::vector<double>, std::vector<double>> rotations() const
    {
        // Angles in [-pi, pi), giving complex numbers of length 1.
        const auto angles = uniform<double> (-3.141592653589793, 3.141592653589793);
        std::vector<double> re (angles.size()), im (angles.size());

        for (size_t i = 0; i < angles.size(); ++i)
        {
            re[i] = std::cos (angles[i]);
            im[i] = std::sin (angles[i]);
        }

        return { re, im };
    }
};

// Every cell of the arrays that the kernel and the plain loop wrote, side by side.
struct Written
{
    // All cells are widened to double, which is exact for floats, so one comparison serves every
    // type.
    std::vector<double> kernel, plain;

    template <typename T>
    void add (const std::vector<T>& byKernel, const std::vector<T>& byLoop)
    {
        kernel.insert (kernel.end(), byKernel.begin(), byKernel.end());
        plain.insert (plain.end(), byLoop.begin(), byLoop.end());
    }
};

struct KernelCase
{
    const char* name;
    double tolerance; // relative to the plain loop's value, or absolute below 1
    std::function<Written (const Range&)> run;
};

const KernelCase kernelCases[] = {
    { "copyFinite", 0.0, [] (const Range& r)
      {
          const auto source = r.withAwkward (-1.0, 1.0);
          // Destination cells start random, so a kernel that skipped a cell would leave a
          // mismatch.
          auto byKernel = r.uniform<float> (-1.0, 1.0), byLoop = byKernel;
          // Non-finite values become 0 and finite ones are copied bit for bit, hence tolerance 0.
          kernels::copyFinite (source.data() + r.offset, byKernel.data() + r.offset, r.length);

          for (int i = r.offset; i < r.end(); ++i)
              byLoop[(size_t) i] = std::isfinite (source[(size_t) i]) ? source[(size_t) i] : 0.0f;

          Written w;
          w.add (byKernel, byLoop);
          return w;
      } },
    { "emitAndRotateBins", 1e-14, [] (const Range& r)
      {
          // re and im hold each bin's current complex value, and stepRe and stepIm the turn
          // applied after each emit.
          auto [re, im] = r.rotations();
          const auto [stepRe, stepIm] = r.rotations();
          auto loopRe = re, loopIm = im;
          auto spectrum = r.uniform<float> (-1.0, 1.0);
          // Room for interleaved (re, im) pairs, indexed 2 * i; the added half starts at zero.
          spectrum.resize (2 * spectrum.size());
          auto loopSpectrum = spectrum;
          // This kernel takes start and end indices on the full arrays instead of shifted
          // pointers.
          kernels::emitAndRotateBins (re.data(), im.data(), stepRe.data(), stepIm.data(), spectrum.data(), r.offset, r.end());

          for (size_t i = (size_t) r.offset; i < (size_t) r.end(); ++i)
          {
              // Emits the current value as floats first, then turns it by the step, so the
              // spectrum holds the value before the turn.
              const std::complex<double> value (loopRe[i], loopIm[i]);
              loopSpectrum[2 * i] = static_cast<float> (value.real());
              loopSpectrum[2 * i + 1] = static_cast<float> (value.imag());
              const auto turned = value * std::complex<double> (stepRe[i], stepIm[i]);
              loopRe[i] = turned.real();
              loopIm[i] = turned.imag();
          }

          Written w;
          w.add (re, loopRe);
          w.add (im, loopIm);
          w.add (spectrum, loopSpectrum);
          return w;
      } },
    { "restoreMagnitudes", 1e-14, [] (const Range& r)
      {
          auto re = r.uniform<double> (-2.0, 2.0), im = r.uniform<double> (-2.0, 2.0);
          const auto magnitudes = r.uniform<float> (0.0, 100.0);

          // Every fourth cell is a zero-length vector, which must scale to 0 instead of dividing
          // by zero.
          for (size_t i = 0; i < re.size(); i += 4)
              re[i] = im[i] = 0.0;

          auto loopRe = re, loopIm = im;
          kernels::restoreMagnitudes (re.data(), im.data(), magnitudes.data(), r.offset, r.end());

          for (size_t i = (size_t) r.offset; i < (size_t) r.end(); ++i)
          {
              const double length = std::abs (std::complex<double> (loopRe[i], loopIm[i]));
              // Scales each vector to the held magnitude: (3, 4) has length 5, so with magnitude
              // 10 it becomes (6, 8).
              const double scale = length > 0.0 ? magnitudes[i] / length : 0.0;
              loopRe[i] *= scale;
              loopIm[i] *= scale;
          }

          Written w;
          w.add (re, loopRe);
          w.add (im, loopIm);
          return w;
      } },
    { "addWindowed", 1e-6, [] (const Range& r)
      {
          // Awkward frame values meet windows up to 2, so the largest float overflows to infinity
          // and the denormal stays tiny.
          const auto frame = r.withAwkward (-1.0, 1.0);
          const auto window = r.uniform<float> (0.0, 2.0);
          auto ring = r.uniform<float> (-1.0, 1.0), loopRing = ring;
          kernels::addWindowed (ring.data() + r.offset, frame.data() + r.offset, window.data() + r.offset, r.length);

          for (size_t i = (size_t) r.offset; i < (size_t) r.end(); ++i)
          {
              const float v = frame[i] * window[i];
              // A product that is not finite adds nothing to the ring.
              loopRing[i] += std::isfinite (v) ? v : 0.0f;
          }

          Written w;
          w.add (ring, loopRing);
          return w;
      } },
    { "takeCells", 0.0, [] (const Range& r)
      {
          auto ring = r.withAwkward (-1.0, 1.0), loopRing = ring;
          auto out = r.uniform<float> (-1.0, 1.0), loopOut = out;
          // Moves the cells out of the ring, leaving zeros behind; non-finite cells come out as 0.
          kernels::takeCells (ring.data() + r.offset, out.data() + r.offset, r.length);

          for (size_t i = (size_t) r.offset; i < (size_t) r.end(); ++i)
          {
              loopOut[i] = std::isfinite (loopRing[i]) ? loopRing[i] : 0.0f;
              loopRing[i] = 0.0f;
          }

          // A NaN left in a guard cell compares unequal to itself: the rings are compared
          // with their awkward values replaced.
          for (auto* v : { &ring, &loopRing })
              std::replace_if (
                  v->begin(), v->end(), [] (float x)
                  { return std::isnan (x); },
                  -7.0f);

          Written w;
          w.add (ring, loopRing);
          w.add (out, loopOut);
          return w;
      } },
    { "smoothstepWeights", 1e-14, [] (const Range& r)
      {
          const double start = std::uniform_real_distribution<double> (0.0, 1.0) (r.random);
          const int first = std::uniform_int_distribution<int> (0, 5000) (r.random);
          // length is at least first + r.length, so t never exceeds 1.
          const double length = first + r.length + std::uniform_int_distribution<int> (0, 100) (r.random);
          auto mix = r.uniform<double> (-1.0, 1.0), loopMix = mix;
          kernels::smoothstepWeights (mix.data() + r.offset, start, first, length, r.length);

          for (int i = 0; i < r.length; ++i)
          {
              // t runs from (first + 1) / length, so the kernel picks up partway into a crossfade.
              const double t = (first + i + 1) / length;
              // A smoothstep from start toward 1: with start 0.2 and t 0.5 the weight is 0.2 + 0.8
              // * 0.5 = 0.6.
              loopMix[(size_t) (r.offset + i)] = start + (3.0 - 2.0 * t) * ((1.0 - start) * t * t);
          }

          Written w;
          w.add (mix, loopMix);
          return w;
      } },
    { "partialTurns", 1e-6, [] (const Range& r)
      {
          // The turn by a fraction of the deviation's angle, from atan2, cosine and sine.
          const auto [stepRe, stepIm] = r.rotations();
          const auto [nominalRe, nominalIm] = r.rotations();
          // One fraction for the whole range, in [0, 1].
          const auto fraction = std::uniform_real_distribution<float> (0.0f, 1.0f) (r.random);
          auto turnRe = r.uniform<float> (-1.0, 1.0), turnIm = r.uniform<float> (-1.0, 1.0);
          auto loopRe = turnRe, loopIm = turnIm;
          kernels::partialTurns (stepRe.data(), stepIm.data(), nominalRe.data(), nominalIm.data(), fraction, turnRe.data(), turnIm.data(), r.offset, r.end());

          for (size_t i = (size_t) r.offset; i < (size_t) r.end(); ++i)
          {
              // The deviation is the step turned back by the nominal step; the result is a turn by
              // the given fraction of its angle.
              const auto deviation = std::complex<double> (stepRe[i], stepIm[i]) * std::conj (std::complex<double> (nominalRe[i], nominalIm[i]));
              // Rounded to float first, as the kernel does, so both agree on the side of -pi.
              const auto re = (double) (float) deviation.real(), im = (double) (float) deviation.imag();
              const double angle = std::atan2 (im, re);
              // With fraction 0.5 and a deviation of a quarter turn, the result is an eighth turn,
              // about (0.7071, 0.7071).
              loopRe[i] = (float) std::cos (fraction * angle);
              loopIm[i] = (float) std::sin (fraction * angle);
          }

          Written w;
          w.add (turnRe, loopRe);
          w.add (turnIm, loopIm);
          return w;
      } },
    { "blend", 1e-6, [] (const Range& r)
      {
          auto held = r.uniform<float> (-1.0, 1.0), loopHeld = held;
          const auto fading = r.uniform<float> (-1.0, 1.0);
          const auto mix = r.uniform<double> (0.0, 1.0);
          kernels::blend (held.data() + r.offset, fading.data() + r.offset, mix.data() + r.offset, r.length);

          for (size_t i = (size_t) r.offset; i < (size_t) r.end(); ++i)
              loopHeld[i] = (float) ((double) loopHeld[i] * mix[i] + (double) fading[i] * (1.0 - mix[i]));

          Written w;
          w.add (held, loopHeld);
          return w;
      } },
    { "mixChannel", 1e-6, [] (const Range& r)
      {
          const auto held = r.uniform<float> (-1.0, 1.0), dry = r.uniform<float> (-1.0, 1.0);
          // Every gain varies per sample, and effect and dry gains reach 1.25, the top of the
          // settings' range.
          const auto layerGain = r.uniform<float> (0.0, 1.0), effectGain = r.uniform<float> (0.0, 1.25), dryGain = r.uniform<float> (0.0, 1.25);
          auto out = r.uniform<float> (-1.0, 1.0), loopOut = out;
          const auto o = (size_t) r.offset;
          kernels::mixChannel (out.data() + o, held.data() + o, dry.data() + o, layerGain.data() + o, effectGain.data() + o, dryGain.data() + o, r.length);

          for (size_t i = o; i < (size_t) r.end(); ++i)
              loopOut[i] = held[i] * (layerGain[i] * effectGain[i]) + dryGain[i] * dry[i];

          Written w;
          w.add (out, loopOut);
          return w;
      } },
    { "mixMono", 1e-6, [] (const Range& r)
      {
          const auto held0 = r.uniform<float> (-1.0, 1.0), held1 = r.uniform<float> (-1.0, 1.0);
          const auto in0 = r.uniform<float> (-1.0, 1.0), in1 = r.uniform<float> (-1.0, 1.0);
          const auto layerGain = r.uniform<float> (0.0, 1.0), effectGain = r.uniform<float> (0.0, 1.25), dryGain = r.uniform<float> (0.0, 1.25);
          const auto o = (size_t) r.offset;
          Written w;

          // Both inputs are compared in one Written, one for a single input and one for two.
          for (bool twoInputs : { false, true })
          {
              auto out = r.uniform<float> (-1.0, 1.0), loopOut = out;
              kernels::mixMono (out.data() + o, held0.data() + o, held1.data() + o, in0.data() + o, in1.data() + o, twoInputs, layerGain.data() + o, effectGain.data() + o, dryGain.data() + o, r.length);

              for (size_t i = o; i < (size_t) r.end(); ++i)
              {
                  // With two inputs the dry signal is their mean; with one only in0 is used, and
                  // in1 must be ignored.
                  const float dry = twoInputs ? (in1[i] + in0[i]) * 0.5f : in0[i];
                  loopOut[i] = ((held1[i] + held0[i]) * 0.5f) * (layerGain[i] * effectGain[i]) + dryGain[i] * dry;
              }

              w.add (out, loopOut);
          }

          return w;
      } },
};
} // namespace

TEST (SpectralHoldKernels, MatchThePlainLoopsOnAwkwardLengths)
{
    // Fixed seed, so a failure repeats with the same values.
    std::mt19937 random (11);

    for (const auto& kernel : kernelCases)
    {
        for (int length : lengths)
        {
            for (int offset : offsets)
            {
                SCOPED_TRACE (testing::Message() << kernel.name << ", length " << length << ", offset " << offset);
                // Each run gets fresh random arrays from the shared generator.
                const auto written = kernel.run (Range { offset, length, random });
                ASSERT_EQ (written.kernel.size(), written.plain.size());
                int differences = 0;

                for (size_t i = 0; i < written.kernel.size(); ++i)
                {
                    const double a = written.kernel[i], b = written.plain[i];

                    // Equal values, infinities included, pass at once; otherwise the difference is
                    // compared with the tolerance times the larger of 1 and |b|, so it is relative
                    // above 1 and absolute below.
                    if (! (a == b || std::abs (a - b) <= kernel.tolerance * std::max (1.0, std::abs (b))))
                    {
                        // Only the first mismatching cell per run is printed, to keep the log
                        // short, and the count is checked afterwards.
                        if (++differences == 1)
                            ADD_FAILURE() << "cell " << i << ": kernel " << a << ", plain loop " << b;
                    }
                }

                EXPECT_EQ (differences, 0);
            }
        }
    }
}

TEST (SpectralHoldKernels, TheLoaderPicksTheBuildThatTheProcessorRuns)
{
    const auto build = kernels::selectedBuild();
    // Names are indexed by the cast of Build, so they follow the order of its values.
    const char* names[] = { "generic", "avx2Fma", "single" };
    // Records the chosen build in the test report on every platform.
    RecordProperty ("kernel_build", names[(int) build]);

#if defined(__GNUC__) && defined(__x86_64__)
    // A single build offers no choice to check.
    if (build == kernels::Build::single)
        GTEST_SKIP() << "the kernels are built once";

    // GCC's run-time CPU query for the two features the faster build needs.
    const bool avx2Fma = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");

    if (! avx2Fma)
    {
        // Without both features only the generic build can run.
        EXPECT_EQ (build, kernels::Build::generic);
    }
    else
    {
#if ! defined(__clang__)
        // (clang 14's resolver does not recognise arch=x86-64-v3 and picks the generic build
        // on AVX2 processors too.)
        EXPECT_EQ (build, kernels::Build::avx2Fma);
#endif
    }
#endif
}
