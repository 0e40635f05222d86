#include "SpectralHoldEngine.h"

#include <benchmark/benchmark.h>

static void BM_EngineConstruct (benchmark::State& state)
{
    for (auto _ : state)
    {
        SpectralHoldEngine engine;
        benchmark::DoNotOptimize (&engine);
    }
}
BENCHMARK (BM_EngineConstruct);
