// Time and memory of the bundle's state restore, through its VST 3 component's setState as a
// host calls it when it opens a project or a preset, each printed beside its target: every
// state below is answered within 10 ms, with at most 4 MB of memory beyond what the process
// held before the call, except the largest texts that are taken: those within 50 ms (checking
// what the plug-in will save builds the XML that each save of them builds, which takes time in
// proportion to the square of an element's attributes).
//
// The states are the slowest kinds known, each at 4, 16, 64 and 99 MB on a stream that gives
// its size, and on a stream that does not give it, where the 4 MB state repeats whole as often
// as fits in 200 MB and in 2^31 - 2 bytes (the most the framework's own reader took), so that
// the stream still ends with its private block: texts that the XML reader or the restore take
// long over; private blocks whose counts the framework's tree reader trusts (those that do not
// grow with the size end in zero bytes up to it); private blocks that a reader walking the
// root's properties one by one takes long over. Then the largest texts that are still read and
// taken (64 kB). Every stream hands out 4 kB per read; a repeating stream holds its bytes once.
//
// Each state is restored 5 times; the label gives the median time, the largest extra memory,
// the bytes the component read and its answer. Extra memory is the peak resident size during
// the call (VmHWM, reset through /proc/self/clear_refs just before it) less the resident size
// before it; where clear_refs cannot be written the label says so instead of a figure. Run
// pinned to one core of a quiet machine:
//
//     taskset -c 5 build/bench/corvale_state_bench
//
// Two environment variables serve figures from another build, such as one before a change:
// CORVALE_STATE_BENCH_MODULE names the Corvale.so to load in place of the bundle built beside
// the bench, and CORVALE_STATE_BENCH_REPEATS restores each state that many times instead of 5
// (an earlier build took tens of seconds over some of them). Run such states one at a time
// with --benchmark_filter.

#include "host/BundleComponent.h"
#include "host/CraftedStates.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

using namespace corvale::host;

namespace
{
constexpr size_t megabyte = 1 << 20;
// Any state that is refused; one that is taken and saved again may take longer, as its save does.
constexpr double refusalMilliseconds = 10.0;
constexpr double takenMilliseconds = 50.0;
constexpr double targetExtraMegabytes = 4.0;
constexpr int64_t bytesPerRead = 4096;

const juce::String attack = "<PARAM id=\"attack\" value=\"0.5\"/>";

juce::MemoryBlock ownState()
{
    return framedText ("<PARAMETERS>" + attack + "</PARAMETERS>");
}

int repeats()
{
    const auto* text = std::getenv ("CORVALE_STATE_BENCH_REPEATS");
    const auto count = text != nullptr ? std::atoi (text) : 0;
    return count > 0 ? count : 5;
}

BundleComponent& bundle()
{
    static const char* const other = std::getenv ("CORVALE_STATE_BENCH_MODULE");
    static BundleComponent component (other != nullptr && *other != 0 ? other : CORVALE_VST3_MODULE);
    return component;
}

// A field of /proc/self/status in kilobytes ("VmRSS:", "VmHWM:"), or -1. Read without the heap.
int64_t statusKilobytes (const char* field)
{
    char text[16384];
    const auto file = ::open ("/proc/self/status", O_RDONLY);

    if (file < 0)
        return -1;

    const auto size = ::read (file, text, sizeof (text) - 1);
    ::close (file);

    if (size <= 0)
        return -1;

    text[size] = 0;
    const auto* at = std::strstr (text, field);
    return at != nullptr ? std::atoll (at + std::strlen (field)) : -1;
}

// Lowers the peak resident size (VmHWM) to the present one.
bool resetPeakResident()
{
    const auto file = ::open ("/proc/self/clear_refs", O_WRONLY);

    if (file < 0)
        return false;

    const auto written = ::write (file, "5", 1);
    ::close (file);
    return written == 1;
}

std::vector<char> bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const char*> (block.getData());
    return { data, data + block.getSize() };
}

// States of one kind, each the plug-in's own bytes and a private block, made at a size.
struct Family
{
    std::string name;
    std::vector<std::string> shapes;
    std::function<std::vector<juce::MemoryBlock> (size_t)> make;
};

std::vector<Family> families;

// A family's states at a size, made when a case first asks for them and kept until a case asks
// for another family or size: the cases run family by family and size by size.
const juce::MemoryBlock& madeState (size_t family, size_t size, size_t shape)
{
    static size_t madeFamily = 0, madeSize = 0;
    static std::vector<juce::MemoryBlock> made;

    if (made.empty() || madeFamily != family || madeSize != size)
    {
        made.clear();
        made = families[family].make (size);
        madeFamily = family;
        madeSize = size;
    }

    return made[shape];
}

struct Case
{
    std::function<std::vector<char>()> bytes;
    bool sizeable = true;
    // The stream repeats its bytes whole as often as fits in this; -1: once.
    int64_t length = -1;
    double targetMilliseconds = refusalMilliseconds;
};

template <typename Value>
Value median (std::vector<Value> values)
{
    std::nth_element (values.begin(), values.begin() + static_cast<long> (values.size() / 2), values.end());
    return values[values.size() / 2];
}

void restore (benchmark::State& state, const Case& restored)
{
    auto* component = bundle().get();

    if (component == nullptr)
    {
        state.SkipWithError ("the bundle's component could not be made");
        return;
    }

    auto bytes = restored.bytes();
    const auto size = static_cast<int64_t> (bytes.size());
    const auto length = restored.length < 0 ? size : restored.length / size * size;
    ChunkedStream stream (std::move (bytes), bytesPerRead, restored.sizeable, length);

    std::vector<double> milliseconds, extraMegabytes;
    milliseconds.reserve (static_cast<size_t> (state.max_iterations));
    extraMegabytes.reserve (static_cast<size_t> (state.max_iterations));
    bool memoryMeasured = true;
    int64_t bytesRead = 0;
    std::string answer;

    for (auto _ : state)
    {
        malloc_trim (0); // so that the call's allocations cannot reuse pages the bench freed
        const auto handedOut = stream.bytesHandedOut();
        const auto residentBefore = statusKilobytes ("VmRSS:");
        answer = "refused";
        memoryMeasured = resetPeakResident() && residentBefore >= 0 && memoryMeasured;
        const auto start = std::chrono::steady_clock::now();

        try
        {
            if (component->setState (&stream) == Steinberg::kResultOk)
                answer = "taken";
        }
        catch (const std::exception& e)
        {
            answer = std::string ("threw ") + e.what();
        }
        catch (...)
        {
            answer = "threw";
        }

        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        const auto peak = statusKilobytes ("VmHWM:");
        memoryMeasured = memoryMeasured && peak >= 0;

        state.SetIterationTime (seconds);
        milliseconds.push_back (seconds * 1000.0);
        extraMegabytes.push_back (static_cast<double> (std::max<int64_t> (0, peak - residentBefore)) / 1024.0);
        bytesRead = stream.bytesHandedOut() - handedOut;
    }

    const auto time = median (milliseconds);
    const auto memory = *std::max_element (extraMegabytes.begin(), extraMegabytes.end());
    const bool timeMissed = time > restored.targetMilliseconds;
    const bool memoryMissed = memoryMeasured && memory > targetExtraMegabytes;

    char memoryText[128];
    if (memoryMeasured)
        std::snprintf (memoryText, sizeof (memoryText), "extra memory %.1f MB (target <= %.0f MB)", memory, targetExtraMegabytes);
    else
        std::snprintf (memoryText, sizeof (memoryText), "extra memory not measured (/proc/self/clear_refs not writable or /proc/self/status unreadable)");

    char label[400];
    std::snprintf (label, sizeof (label), "%.1f MB %s: median %.4f ms of %zu (target <= %.0f ms), %s, read %.1f MB, %s%s", static_cast<double> (length) / megabyte, restored.sizeable ? "sized" : "unknown size", time, milliseconds.size(), restored.targetMilliseconds, memoryText, static_cast<double> (bytesRead) / megabyte, answer.c_str(), timeMissed || memoryMissed ? (timeMissed && memoryMissed ? " MISSED time, memory" : (timeMissed ? " MISSED time" : " MISSED memory")) : "");
    state.SetLabel (label);
}

void add (const std::string& name, Case restored)
{
    benchmark::RegisterBenchmark (name.c_str(), restore, std::move (restored))->Iterations (repeats())->UseManualTime()->Unit (benchmark::kMillisecond);
}

template <typename Crafted>
std::vector<std::string> namesOf (const std::vector<Crafted>& crafted)
{
    std::vector<std::string> names;
    for (const auto& each : crafted)
        names.push_back (each.name);
    return names;
}

// Private blocks holding the trees, each ending in zero bytes up to the size where it is shorter.
std::vector<juce::MemoryBlock> withTrees (const std::vector<CraftedTree>& trees, size_t size)
{
    std::vector<juce::MemoryBlock> states;

    for (const auto& tree : trees)
    {
        auto padded = tree.bytes;
        padded.setSize (std::max (padded.getSize(), size), true);
        states.push_back (withPrivateTree (ownState(), padded.getData(), padded.getSize()));
    }

    return states;
}

void registerAll()
{
    families.push_back ({ "slow text", namesOf (slowTexts (0, attack)), [] (size_t size)
                          {
                              std::vector<juce::MemoryBlock> states;
                              for (const auto& text : slowTexts (size, attack))
                                  states.push_back (withPrivateBlock (framedText (text.text), false));
                              return states;
                          } });
    families.push_back ({ "private block", namesOf (hostilePrivateTrees (0)), [] (size_t size)
                          { return withTrees (hostilePrivateTrees (size), size); } });
    families.push_back ({ "long private block", namesOf (longPrivateTrees (0)), [] (size_t size)
                          { return withTrees (longPrivateTrees (size), size); } });

    constexpr size_t sizedMegabytes[] = { 4, 16, 64, 99 };
    constexpr size_t repeatedMegabytes = 4;
    const std::pair<const char*, int64_t> unknownSizes[] = { { "200 MB", 200 * static_cast<int64_t> (megabyte) }, { "2 GB", (int64_t (1) << 31) - 2 } };

    for (size_t family = 0; family < families.size(); ++family)
    {
        const auto& shapes = families[family].shapes;

        for (const auto megabytes : sizedMegabytes)
            for (size_t shape = 0; shape < shapes.size(); ++shape)
                add (families[family].name + ": " + shapes[shape] + "/" + std::to_string (megabytes) + " MB sized",
                     { [=]
                       { return bytesOf (madeState (family, megabytes * megabyte, shape)); } });

        for (const auto& [name, length] : unknownSizes)
            for (size_t shape = 0; shape < shapes.size(); ++shape)
                add (families[family].name + ": " + shapes[shape] + "/" + name + " unknown size",
                     { [=]
                       { return bytesOf (madeState (family, repeatedMegabytes * megabyte, shape)); },
                       false,
                       length });
    }

    // The largest texts that are still read and taken: 64 kB of distinct attributes, of escaped
    // ampersands, and the most children allowed.
    const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    std::string attributes;
    for (int i = 0; attributes.size() < 60000; ++i)
        attributes += " a" + std::to_string (i) + "=\"\"";

    const auto largest = [] (const juce::String& text)
    {
        const auto state = withPrivateBlock (framedText (text), false);
        return Case { [state]
                      { return bytesOf (state); },
                      true,
                      -1,
                      takenMilliseconds };
    };

    add ("largest text read: distinct attributes", largest (declaration + "<PARAMETERS" + juce::String (attributes) + ">" + attack + "</PARAMETERS>"));
    add ("largest text read: escaped ampersands", largest (declaration + "<PARAMETERS junk=\"" + repeated ("&amp;", 60000) + "\">" + attack + "</PARAMETERS>"));
    add ("largest text read: most children", largest (declaration + "<PARAMETERS>" + attack + repeated ("<PARAM id=\"x\" value=\"nan\"/>", 252 * 26) + "</PARAMETERS>"));
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    registerAll();

    // The first restore of the process pages in the component's code: done once, untimed.
    if (auto* component = bundle().get())
    {
        ChunkedStream warmUp (bytesOf (withPrivateBlock (ownState(), false)), bytesPerRead);
        component->setState (&warmUp);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
