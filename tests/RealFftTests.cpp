#include "AllocationCounter.h"
#include "RealFft.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

// A spectrum buffer of 2N floats whose unused upper half holds garbage, so the tests see
// whether the transforms clear it.
std::vector<float> makeBuffer (int n)
{
    return std::vector<float> (static_cast<size_t> (2 * n), 123.0f);
}

class RealFftSizes : public ::testing::TestWithParam<int>
{
protected:
    int order() const { return GetParam(); }
    int n() const { return 1 << GetParam(); }
};
} // namespace

TEST_P (RealFftSizes, ImpulseHasAFlatSpectrumAndComesBack)
{
    RealFft fft (order());
    ASSERT_EQ (fft.getSize(), n());

    auto d = makeBuffer (n());
    std::fill (d.begin(), d.begin() + n(), 0.0f);
    d[0] = 1.0f;
    fft.forward (d.data());

    EXPECT_EQ (d[0], 1.0f);
    EXPECT_EQ (d[(size_t) n()], 1.0f);

    for (int k = 1; k < n() / 2; ++k)
        ASSERT_NEAR (d[(size_t) (2 * k)], 1.0f, 1e-6f) << "bin " << k;

    for (int i = 1; i <= n() + 1; i += 2)
        ASSERT_EQ (d[(size_t) i], 0.0f) << "index " << i;

    for (int i = n() + 2; i < 2 * n(); ++i)
        ASSERT_EQ (d[(size_t) i], 0.0f) << "index " << i;

    fft.inverse (d.data());
    EXPECT_NEAR (d[0], 1.0f, 1e-4f);

    for (int i = 1; i < n(); ++i)
        ASSERT_LT (std::abs (d[(size_t) i]), 1e-4f) << "index " << i;

    for (int i = n(); i < 2 * n(); ++i)
        ASSERT_EQ (d[(size_t) i], 0.0f) << "index " << i;
}

TEST_P (RealFftSizes, ConstantAndSinusoidsLandInTheirBins)
{
    RealFft fft (order());
    const float tolerance = 2e-3f * (float) n();
    const int k0 = 37;

    struct Case
    {
        const char* name;
        double (*signal) (int i, int n, int k0);
        int index;
        float value;
    };

    const Case cases[] = {
        { "constant", [] (int, int, int)
          { return 0.5; },
          0,
          0.5f * (float) n() },
        { "cosine", [] (int i, int size, int k)
          { return std::cos (twoPi * k * i / size); },
          2 * k0,
          (float) n() / 2 },
        { "sine", [] (int i, int size, int k)
          { return std::sin (twoPi * k * i / size); },
          2 * k0 + 1,
          -(float) n() / 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto d = makeBuffer (n());

        for (int i = 0; i < n(); ++i)
            d[(size_t) i] = (float) c.signal (i, n(), k0);

        fft.forward (d.data());

        for (int i = 0; i < 2 * n(); ++i)
        {
            const float expected = i == c.index ? c.value : 0.0f;
            ASSERT_NEAR (d[(size_t) i], expected, tolerance) << "index " << i;
        }
    }
}

TEST_P (RealFftSizes, InverseIgnoresUnusedPartsAndRoundTrips)
{
    RealFft fft (order());
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    std::vector<float> signal ((size_t) n());
    for (auto& s : signal)
        s = noise (random);

    auto spectrum = makeBuffer (n());
    std::copy (signal.begin(), signal.end(), spectrum.begin());
    fft.forward (spectrum.data());

    auto clean = spectrum;
    fft.inverse (clean.data());

    for (int i = 0; i < n(); ++i)
        ASSERT_NEAR (clean[(size_t) i], signal[(size_t) i], 1e-5f) << "index " << i;

    // Imaginary parts of DC and Nyquist and the whole upper half are not read.
    auto dirty = spectrum;
    dirty[1] = 5.0f;
    dirty[(size_t) n() + 1] = -7.0f;
    std::fill (dirty.begin() + n() + 2, dirty.end(), 99.0f);
    fft.inverse (dirty.data());

    EXPECT_EQ (dirty, clean);

    for (int i = n(); i < 2 * n(); ++i)
        ASSERT_EQ (clean[(size_t) i], 0.0f) << "index " << i;
}

TEST_P (RealFftSizes, OwnArraysTransformUnscaledBothWays)
{
    RealFft fft (order());
    std::mt19937 random (9);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    auto d = makeBuffer (n());
    for (int i = 0; i < n(); ++i)
        d[(size_t) i] = fft.signalArray()[i] = noise (random);

    const std::vector<float> signal (d.begin(), d.begin() + n());
    fft.forward (d.data());
    fft.forwardArrays();

    for (int k = 2; k < n(); ++k)
        ASSERT_EQ (fft.spectrumArray()[k], d[(size_t) k]) << "index " << k;

    EXPECT_EQ (fft.spectrumArray()[0], d[0]);
    EXPECT_EQ (fft.spectrumArray()[n()], d[(size_t) n()]);

    fft.inverseArraysUnscaled();

    for (int i = 0; i < n(); ++i)
        ASSERT_NEAR (fft.signalArray()[i], (float) n() * signal[(size_t) i], 1e-5f * (float) n()) << "index " << i;
}

TEST_P (RealFftSizes, TransformsAllocateNothing)
{
    RealFft fft (order());
    auto d = makeBuffer (n());
    d[3] = 1.0f;

    corvale::test::ScopedAllocationCount allocations;
    fft.forward (d.data());
    fft.inverse (d.data());
    EXPECT_EQ (allocations.count(), 0);
}

// The engine's two sizes, whose plans come from the embedded planning data, and one
// that is measured when first used.
INSTANTIATE_TEST_SUITE_P (EngineSizes, RealFftSizes, ::testing::Values (12, 13, 10));

namespace
{
// The engine's transforms that FFTW cannot plan from the given planning data alone, planned
// as RealFft plans them (FFTW_MEASURE with FFTW_WISDOM_ONLY, out of place, on arrays from
// fftwf_malloc) after FFTW has forgotten everything else: "" when it plans them all,
// "refused" when it does not take the data. Afterwards FFTW knows the embedded data again.
// (It plans here without RealFft's lock: no other thread plans while a test runs alone.)
std::string transformsMissingFrom (const std::string& wisdom)
{
    fftwf_forget_wisdom();
    std::string missing = fftwf_import_wisdom_from_string (wisdom.c_str()) == 1 ? "" : "refused";

    for (int n : { 4096, 8192 })
    {
        auto* real = fftwf_alloc_real ((size_t) n);
        auto* bins = fftwf_alloc_complex ((size_t) (n / 2 + 1));
        constexpr unsigned flags = FFTW_MEASURE | FFTW_WISDOM_ONLY;
        const std::pair<const char*, fftwf_plan> plans[] = { { "forward", fftwf_plan_dft_r2c_1d (n, real, bins, flags) },
                                                             { "inverse", fftwf_plan_dft_c2r_1d (n, bins, real, flags) } };

        for (const auto& [direction, plan] : plans)
        {
            if (plan == nullptr)
                missing += " " + std::to_string (n) + " " + direction;
            else
                fftwf_destroy_plan (plan);
        }

        fftwf_free (bins);
        fftwf_free (real);
    }

    fftwf_forget_wisdom();
    fftwf_import_wisdom_from_string (RealFft::embeddedWisdom());
    return missing;
}
} // namespace

TEST (RealFft, EmbeddedPlanningDataHoldsEveryTransformOfTheEngine)
{
    // Data that lacks a transform leaves every first preparation in a process measuring for
    // hundreds of milliseconds: regenerate it with corvale_fft_wisdom.
    const std::string data = RealFft::embeddedWisdom();

    // FFTW refuses the data as a whole on a processor that lacks the vector instructions
    // of its plans (AVX); the plans are then measured, slower but the same.
#if defined(__GNUC__) && defined(__x86_64__)
    if (data.find ("_avx") != std::string::npos && ! __builtin_cpu_supports ("avx"))
        GTEST_SKIP() << "the planning data needs AVX, which this processor lacks";
#endif

    EXPECT_EQ (transformsMissingFrom (data), "");

    // The check sees a gap: the data cut after half of its entries lacks some transform.
    const auto cut = data.substr (0, data.find ("\n  (", data.size() / 2)) + "\n)\n";
    const auto missingFromCut = transformsMissingFrom (cut);
    EXPECT_NE (missingFromCut, "");
    EXPECT_NE (missingFromCut, "refused");
}

TEST (RealFft, InstancesOfOneSizeBuiltOnManyThreadsAllWork)
{
    // Planning is serialised and the plans shared: transforms built at once on several
    // threads all round-trip.
    std::vector<std::thread> threads;
    std::atomic<int> working { 0 };

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&working, t]
                              {
                                  RealFft fft (11 + t % 2);
                                  const int n = fft.getSize();
                                  std::vector<float> d ((size_t) (2 * n), 0.0f);
                                  d[3] = 1.0f;
                                  fft.forward (d.data());
                                  fft.inverse (d.data());
                                  working += std::abs (d[3] - 1.0f) < 1e-4f ? 1 : 0; });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (working.load(), 4);
}

TEST (RealFft, AllocationCounterSeesHeapUse)
{
    // Guards the allocation tests above against a counter that never counts.
    corvale::test::ScopedAllocationCount allocations;
    auto fft = std::make_unique<RealFft> (8);
    EXPECT_GT (allocations.count(), 0);
}
