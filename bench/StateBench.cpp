// Times of the bundle's state restore, through its VST 3 component's setState as a host calls
// it when it opens a project or a preset, each printed beside its target: a state of any size
// up to the wrapper's 100 MB returns within 50 ms per 4 MB (and within 50 ms when smaller).
// The states are the slowest kinds known: texts that the XML reader or the restore take long
// over, private blocks whose counts the framework's tree reader trusts, and the largest texts
// that are still read. Run pinned to one core of a quiet machine:
//
//     taskset -c 2 build/bench/corvale_state_bench

#include "host/BundleComponent.h"
#include "host/CraftedStates.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

using namespace corvale::host;

namespace
{
constexpr size_t megabyte = 1 << 20;
// The wrapper reads a sized stream of less than this; larger ones take another road.
constexpr size_t wrapperLimit = 100 * megabyte;
constexpr int repeats = 5;

BundleComponent& bundle()
{
    static BundleComponent component (CORVALE_VST3_MODULE);
    return component;
}

// Restores the state `repeats` times and reports the median time beside the target.
void timeRestore (benchmark::State& state, const juce::MemoryBlock& bytes)
{
    auto* component = bundle().get();

    if (component == nullptr)
    {
        state.SkipWithError ("the bundle's component could not be made");
        return;
    }

    ChunkedStream stream (bytes.getData(), bytes.getSize(), static_cast<int64_t> (bytes.getSize()));
    std::vector<double> seconds;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        component->setState (&stream);
        seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime (seconds.back());
    }

    std::nth_element (seconds.begin(), seconds.begin() + static_cast<long> (seconds.size() / 2), seconds.end());
    const auto median = seconds[seconds.size() / 2] * 1000.0;
    const auto target = 50.0 * std::max (1.0, static_cast<double> (bytes.getSize()) / static_cast<double> (4 * megabyte));

    char label[160];
    std::snprintf (label, sizeof (label), "%.1f MB: median %.2f ms of %zu (target <= %.0f ms)%s", static_cast<double> (bytes.getSize()) / megabyte, median, seconds.size(), target, median <= target ? "" : " MISSED");
    state.SetLabel (label);
}

void add (const std::string& name, const juce::MemoryBlock& state)
{
    benchmark::RegisterBenchmark (name.c_str(), timeRestore, state)->Iterations (repeats)->UseManualTime()->Unit (benchmark::kMillisecond);
}

void registerAll()
{
    const juce::String attack = "<PARAM id=\"attack\" value=\"0.5\"/>";
    const auto ownState = framedText ("<PARAMETERS>" + attack + "</PARAMETERS>");

    // Texts that took seconds to minutes before they were refused unread, at 4 MB and at the
    // largest size the wrapper takes.
    for (const auto size : { 4 * megabyte, wrapperLimit - megabyte })
        for (const auto& [name, text] : slowTexts (size, attack))
            add (std::string ("slow text: ") + name, withPrivateBlock (framedText (text), false));

    // Private blocks whose counts the framework's tree reader would trust; only the nested one
    // grows with the size of the state.
    for (const auto& [name, tree] : hostilePrivateTrees (4 * megabyte))
        add (std::string ("private block: ") + name, withPrivateTree (ownState, tree.getData(), tree.getSize()));

    const auto nested = hostilePrivateTrees (wrapperLimit - megabyte).front();
    add (std::string ("private block: ") + nested.name, withPrivateTree (ownState, nested.bytes.getData(), nested.bytes.getSize()));

    // The largest texts that are still read: 64 kB of distinct attributes, of escaped
    // ampersands, and the most children allowed.
    const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    std::string attributes;
    for (int i = 0; attributes.size() < 60000; ++i)
        attributes += " a" + std::to_string (i) + "=\"\"";

    add ("largest text read: distinct attributes", withPrivateBlock (framedText (declaration + "<PARAMETERS" + juce::String (attributes) + ">" + attack + "</PARAMETERS>"), false));
    add ("largest text read: escaped ampersands", withPrivateBlock (framedText (declaration + "<PARAMETERS junk=\"" + repeated ("&amp;", 60000) + "\">" + attack + "</PARAMETERS>"), false));
    add ("largest text read: most children", withPrivateBlock (framedText (declaration + "<PARAMETERS>" + attack + repeated ("<PARAM id=\"x\" value=\"nan\"/>", 252 * 26) + "</PARAMETERS>"), false));
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    registerAll();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
