/*
 * Checks the processor's nine parameters from two sides: how their values become text and are read
 * back, and how they are laid out for a host. One table of text cases drives a single test. Each
 * case goes either straight to the corvale text functions or through the parameter's getText and
 * getValueForText, which snap to the grid and clamp to the range. A second test walks every grid
 * step of the level and time parameters and checks the round trip. The layout tests compare each
 * parameter's order, ID, name, framework class, range, skew and default against a second table,
 * and check where the skewed time controls sit on their travel.
 */
#include "CorvaleAudioProcessor.h"
#include "ParameterText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>

namespace
{
// Used as expected values in read cases; expectSameValue compares them specially, because NaN
// never equals itself.
constexpr auto inf = std::numeric_limits<float>::infinity();
constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

// How a case reaches the text formats: straight through the text functions, or the
// way a host and the editor's text boxes do, through the parameter's getText and
// getValueForText, which snap and clamp around the functions.
enum class Via
{
    function,
    parameter
};

enum class Direction
{
    show, // plain value -> text
    read // text -> plain value
};

// One row of the text table; the meaning of value and text swaps with direction, so a show row
// checks text against value and a read row checks value against text.
struct TextCase
{
    const char* id;
    Via via;
    Direction direction;
    float value; // plain value shown, or expected plain value read
    const char* text; // expected text shown, or text read
    // Left as nullptr, the re-shown text is not checked; it is only looked at on the parameter
    // read path.
    const char* shownAs = nullptr; // for read cases through the parameter: its text afterwards
    // Small values such as 0, 1 or 2 check that the text functions ignore the limit and never cut
    // the text short.
    int maximumLength = 1024; // for show cases
};

constexpr auto fn = Via::function;
constexpr auto param = Via::parameter;
constexpr auto show = Direction::show;
constexpr auto read = Direction::read;

// Every id must name a real parameter, because the test looks the parameter up even for function
// rows. Function rows may only use level, time or holdMidiCc ids, because the function dispatchers
// send everything else to the MIDI CC text.
const TextCase textCases[] = {
    // Defaults as text, all nine.
    { "hold", param, show, 0.0f, "Off" },
    { "mode", param, show, 0.0f, "Momentary" },
    { "effectLevel", param, show, 1.0f, "100.0%" },
    { "dryLevel", param, show, 1.0f, "100.0%" },
    { "attack", param, show, 0.025f, "25 ms" },
    { "release", param, show, 0.35f, "350 ms" },
    { "holdMidiCc", param, show, 64.0f, "64" },
    { "holdMidiChannel", param, show, 0.0f, "All" },
    { "directMidiEnabled", param, show, 1.0f, "On" },
    { "mode", param, show, 1.0f, "Latch" },
    { "holdMidiChannel", param, show, 16.0f, "16" },

    // Levels: ends of the range and the first step.
    { "effectLevel", fn, show, 0.0f, "0.0%" },
    { "effectLevel", fn, show, 0.001f, "0.1%" },
    { "effectLevel", fn, show, 1.25f, "125.0%" },
    { "dryLevel", param, show, 1.25f, "125.0%" },
    { "dryLevel", param, show, 0.0f, "0.0%" },
    // The parameter snaps an off-grid value before showing it; clamps beyond the ends.
    { "effectLevel", param, show, 0.50049f, "50.0%" },
    { "effectLevel", param, show, 0.50051f, "50.1%" },
    { "effectLevel", param, show, 7.0f, "125.0%" },
    { "effectLevel", param, show, -3.0f, "0.0%" },

    // Levels read back: a number is always a percentage, trailing text is ignored.
    { "effectLevel", fn, read, 0.5f, "50" },
    { "effectLevel", fn, read, 0.5f, "50%" },
    { "effectLevel", fn, read, 0.5f, "50 %" },
    { "effectLevel", fn, read, 0.5f, " 50.0%" },
    { "effectLevel", fn, read, 0.005f, "0.5" },
    { "effectLevel", fn, read, 0.0f, "abc" },
    { "effectLevel", fn, read, 0.0f, "" },
    { "effectLevel", fn, read, -0.1f, "-10" },
    { "effectLevel", fn, read, inf, "inf" },
    { "effectLevel", fn, read, nan, "nan" },
    { "effectLevel", param, read, 0.0f, "-10", "0.0%" },
    { "effectLevel", param, read, 1.25f, "200", "125.0%" },
    { "dryLevel", param, read, 0.123f, "12.34%", "12.3%" },
    { "dryLevel", param, read, 1.25f, "inf", "125.0%" },
    { "dryLevel", param, read, 0.0f, "junk", "0.0%" },

    // Times: milliseconds below one second, seconds with two decimals from one second up.
    { "attack", fn, show, 0.001f, "1 ms" },
    { "release", fn, show, 0.005f, "5 ms" },
    { "attack", fn, show, 0.999f, "999 ms" },
    { "attack", fn, show, 1.0f, "1.00 s" },
    { "attack", fn, show, 2.0f, "2.00 s" },
    { "release", fn, show, 5.0f, "5.00 s" },
    { "attack", fn, show, 0.0125f, "12.5 ms" },
    { "release", fn, show, 1.004f, "1.00 s" },
    { "release", fn, show, 1.006f, "1.01 s" },
    { "attack", param, show, 0.001f, "1 ms" },
    { "attack", param, show, 0.999f, "999 ms" },
    { "attack", param, show, 1.0f, "1.00 s" },
    { "attack", param, show, 2.0f, "2.00 s" },
    { "release", param, show, 0.005f, "5 ms" },
    { "release", param, show, 0.999f, "999 ms" },
    { "release", param, show, 1.0f, "1.00 s" },
    { "release", param, show, 5.0f, "5.00 s" },
    // The same grid point 1.005 s is stored above the halfway point on the Attack grid
    // and below it on the Release grid.
    { "attack", param, show, 1.005f, "1.01 s" },
    { "release", param, show, 1.005f, "1.00 s" },
    // An off-grid value is snapped by the parameter before it reaches the text.
    { "attack", param, show, 0.0126f, "13 ms" },
    { "attack", param, show, 0.0124f, "12 ms" },
    { "release", param, show, 100.0f, "5.00 s" },
    { "release", param, show, 0.0f, "5 ms" },

    // Times read back: the unit comes from the end of the trimmed text, the number from its start.
    { "attack", fn, read, 0.025f, "25 ms" },
    { "attack", fn, read, 0.025f, "25ms" },
    { "attack", fn, read, 0.025f, "25 MS" },
    { "attack", fn, read, 1.5f, "1.5 s" },
    { "attack", fn, read, 1.5f, "1.5s" },
    { "attack", fn, read, 1.5f, "1.5 S" },
    { "attack", fn, read, 1.0f, "1.00 s" },
    { "release", fn, read, 0.35f, "350 ms" },
    { "attack", fn, read, 0.002f, "2" },
    { "attack", fn, read, 0.002f, "2 sec" },
    { "attack", fn, read, 2.0f, "2 secs" },
    { "attack", fn, read, 0.03f, "  30 ms  " },
    { "attack", fn, read, 0.03f, "\t30 ms\n" },
    { "attack", fn, read, 0.0f, "ms" },
    { "attack", fn, read, 0.0f, "s" },
    { "attack", fn, read, 0.0f, "abc" },
    { "attack", fn, read, 0.0f, "" },
    { "attack", fn, read, inf, "inf s" },
    { "attack", fn, read, nan, "nan" },
    { "attack", param, read, 0.012f, "12.34 ms", "12 ms" },
    { "attack", param, read, 0.025f, "25 ms", "25 ms" },
    { "attack", param, read, 2.0f, "10 s", "2.00 s" },
    { "attack", param, read, 0.001f, "abc", "1 ms" },
    { "attack", param, read, 0.001f, "-5 s", "1 ms" },
    { "attack", param, read, 2.0f, "inf s", "2.00 s" },
    { "release", param, read, 0.005f, "abc", "5 ms" },
    { "release", param, read, 1.5f, "1.5 s", "1.50 s" },
    { "release", param, read, 0.999f, "999", "999 ms" },

    // Controller number: "Off" for -1.
    { "holdMidiCc", fn, show, -1.0f, "Off" },
    { "holdMidiCc", fn, show, 0.0f, "0" },
    { "holdMidiCc", fn, show, 119.0f, "119" },
    { "holdMidiCc", param, show, -1.0f, "Off" },
    { "holdMidiCc", param, show, 0.0f, "0" },
    { "holdMidiCc", param, show, 119.0f, "119" },
    { "holdMidiCc", param, show, 500.0f, "119" },
    { "holdMidiCc", fn, read, -1.0f, "Off" },
    { "holdMidiCc", fn, read, -1.0f, "off" },
    { "holdMidiCc", fn, read, -1.0f, " OFF " },
    { "holdMidiCc", fn, read, 64.0f, "64" },
    { "holdMidiCc", fn, read, 64.0f, " 64" },
    { "holdMidiCc", fn, read, 0.0f, "CC 64" },
    { "holdMidiCc", fn, read, 12.0f, "12abc" },
    { "holdMidiCc", fn, read, -1.0f, "-1" },
    { "holdMidiCc", fn, read, 0.0f, "" },
    { "holdMidiCc", fn, read, 0.0f, "Offset" },
    { "holdMidiCc", param, read, 119.0f, "500", "119" },
    { "holdMidiCc", param, read, -1.0f, "-5", "Off" },
    { "holdMidiCc", param, read, -1.0f, "off", "Off" },
    { "holdMidiCc", param, read, 0.0f, "junk", "0" },
    { "holdMidiCc", param, read, 7.0f, "7", "7" },

    // A small maximum length still gets the whole text.
    { "effectLevel", fn, show, 1.0f, "100.0%", nullptr, 2 },
    { "release", fn, show, 0.35f, "350 ms", nullptr, 2 },
    { "release", fn, show, 2.5f, "2.50 s", nullptr, 2 },
    { "holdMidiCc", fn, show, -1.0f, "Off", nullptr, 2 },
    { "holdMidiCc", fn, show, 100.0f, "100", nullptr, 0 },
    { "dryLevel", param, show, 1.0f, "100.0%", nullptr, 2 },
    { "attack", param, show, 0.025f, "25 ms", nullptr, 2 },
    { "holdMidiCc", param, show, -1.0f, "Off", nullptr, 1 },
};

// Picks the text function by parameter ID, and any ID that is neither a level nor a time falls
// through to the MIDI CC function. The int cast truncates toward zero, so 119.0f gives 119 and
// -1.0f gives -1, which is the value shown as "Off".
juce::String showWithFunction (const juce::String& id, float value, int maximumLength)
{
    if (id == "effectLevel" || id == "dryLevel")
        return corvale::levelValueToText (value, maximumLength);
    if (id == "attack" || id == "release")
        return corvale::timeValueToText (value, maximumLength);
    return corvale::midiCcValueToText ((int) value, maximumLength);
}

// Uses the same dispatch as showWithFunction; the CC result is an int, so it is widened to float
// to share expectSameValue with the other kinds.
float readWithFunction (const juce::String& id, const juce::String& text)
{
    if (id == "effectLevel" || id == "dryLevel")
        return corvale::levelTextToValue (text);
    if (id == "attack" || id == "release")
        return corvale::timeTextToValue (text);
    return (float) corvale::midiCcTextToValue (text);
}

// NaN is checked with isnan, since NaN compares unequal to everything. Infinity needs exact
// equality, because inf minus inf is NaN and a tolerance check on it would fail. Other values get
// a relative tolerance of 1e-6 times the larger of 1 and |expected|, so 0.025 is allowed 1e-6 and
// 2.0 is allowed 2e-6.
void expectSameValue (float actual, float expected)
{
    if (std::isnan (expected))
    {
        EXPECT_TRUE (std::isnan (actual)) << actual;
    }
    else if (std::isinf (expected))
    {
        EXPECT_EQ (actual, expected);
    }
    else
    {
        EXPECT_NEAR (actual, expected, 1.0e-6f * std::max (1.0f, std::abs (expected)));
    }
}
} // namespace

TEST (ParameterText, TableOfCases)
{
    // One processor serves every row; rows pass values straight to getText and getValueForText
    // rather than setting the parameter, so their order does not matter.
    CorvaleAudioProcessor processor;

    for (const auto& c : textCases)
    {
        // Names the row in any failure from the loop; shown values print with six decimals, so
        // that 0.50049 and 0.50051 can be told apart.
        SCOPED_TRACE (juce::String (c.id) + (c.via == fn ? " function " : " parameter ")
                      + (c.direction == show ? "shows " + juce::String (c.value, 6) : "reads '" + juce::String (c.text) + "'"));

        // Looking the parameter up for function rows as well means a misspelt id in the table
        // stops here, instead of quietly reaching the CC functions.
        auto* parameter = processor.parameters.getParameter (c.id);
        ASSERT_NE (parameter, nullptr);

        if (c.direction == show)
        {
            // On the parameter path, the plain value goes to normalised form and getText turns it
            // back. That round trip is where off-grid and out-of-range values get snapped and
            // clamped, so 7.0 shows as "125.0%" and 0.0126 as "13 ms".
            const auto text = c.via == fn ? showWithFunction (c.id, c.value, c.maximumLength)
                                          : parameter->getText (parameter->getNormalisableRange().convertTo0to1 (c.value), c.maximumLength);
            EXPECT_EQ (text, juce::String (c.text));
        }
        else if (c.via == fn)
        {
            expectSameValue (readWithFunction (c.id, c.text), c.value);
        }
        else
        {
            // getValueForText returns a normalised value, which must stay within 0 to 1 even for
            // texts such as "inf", "-10" or "junk".
            const auto normalised = parameter->getValueForText (c.text);
            EXPECT_GE (normalised, 0.0f);
            EXPECT_LE (normalised, 1.0f);
            // Converting back to plain units lets the table hold readable numbers: "12.34%" reads
            // as 0.1234, which lands on the 0.001 grid as 0.123.
            expectSameValue (parameter->convertFrom0to1 (normalised), c.value);

            if (c.shownAs != nullptr)
            {
                // Showing the value just read checks that the parameter keeps the snapped value,
                // so "12.34 ms" ends up as "12 ms" and "10 s" as "2.00 s".
                EXPECT_EQ (parameter->getText (normalised, 1024), juce::String (c.shownAs));
            }
        }
    }
}

// Every grid point shows a text of its own that reads back to the same point; from one
// second up the time texts have a resolution of 10 ms, so they read back to within 5 ms.
TEST (ParameterText, EveryGridPointReadsBackFromItsText)
{
    CorvaleAudioProcessor processor;

    for (const auto* id : { "effectLevel", "attack", "release" })
    {
        SCOPED_TRACE (id);
        // Of the three IDs walked, every one other than effectLevel is a time.
        const bool isTime = std::strcmp (id, "effectLevel") != 0;
        auto* parameter = processor.parameters.getParameter (id);
        const auto& range = parameter->getNormalisableRange();
        // Counts the grid steps: (1.25 - 0) / 0.001 gives 1250 for effectLevel, 1999 for attack
        // and 4995 for release. The rounding absorbs float error in the division.
        const auto steps = juce::roundToInt ((range.end - range.start) / range.interval);
        std::set<juce::String> texts;
        int failures = 0;

        // Stops after five failures, so that a broken format does not flood the output with
        // thousands of lines.
        for (int k = 0; k <= steps && failures < 5; ++k)
        {
            // start + k * interval gathers float error as k grows; snapping puts the value back on
            // an exact grid point before it is shown.
            const auto value = range.snapToLegalValue (range.start + (float) k * range.interval);
            const auto text = parameter->getText (range.convertTo0to1 (value), 1024);
            const auto readBack = parameter->convertFrom0to1 (parameter->getValueForText (text));
            // Time texts from one second up have two decimals, so ten grid points share one text;
            // the uniqueness check is skipped for them.
            const bool coarse = isTime && value >= 1.0f;
            // Three rules are checked. The value must read back exactly, or within 5.1 ms for
            // coarse times, which is half the 10 ms text step plus float slack. A fine text must
            // be new to the set, since insert's second is false on a duplicate. A time below one
            // second must show as whole milliseconds, for example 0.025 as "25 ms".
            const bool ok = std::abs (readBack - value) <= (coarse ? 0.0051f : 1.0e-6f)
                            && (coarse || texts.insert (text).second)
                            && (! isTime || coarse || text == juce::String (juce::roundToInt (value * 1000.0f)) + " ms");

            if (! ok)
            {
                ++failures;
                ADD_FAILURE() << value << " shows '" << text << "', which reads back as " << readBack;
            }
        }
    }
}

namespace
{
struct LayoutCase
{
    const char* id;
    const char* name;
    float start, end, interval, skew;
    float defaultValue;
    // The default's position on the 0 to 1 travel. For effectLevel it is 1.0 / 1.25 = 0.8, and for
    // holdMidiCc it is (64 + 1) / 120. For attack it is (0.024 / 1.999) ^ 0.35, about 0.2127,
    // which is why the check allows 1e-4.
    float defaultNormalised;
};

// start/end/interval/skew as the framework's range reports them; for the integer and
// choice parameters the range counts whole numbers.
const LayoutCase layoutCases[] = {
    { "hold", "Hold", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f },
    { "mode", "Mode", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f },
    { "effectLevel", "Effect Level", 0.0f, 1.25f, 0.001f, 1.0f, 1.0f, 0.8f },
    { "dryLevel", "Dry Level", 0.0f, 1.25f, 0.001f, 1.0f, 1.0f, 0.8f },
    { "attack", "Attack", 0.001f, 2.0f, 0.001f, 0.35f, 0.025f, 0.2127f },
    { "release", "Release", 0.005f, 5.0f, 0.001f, 0.35f, 0.35f, 0.3924f },
    { "holdMidiCc", "Hold MIDI CC", -1.0f, 119.0f, 1.0f, 1.0f, 64.0f, 65.0f / 120.0f },
    { "holdMidiChannel", "Hold MIDI Channel", 0.0f, 16.0f, 1.0f, 1.0f, 0.0f, 0.0f },
    { "directMidiEnabled", "Direct MIDI", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f },
};
} // namespace

TEST (ParameterLayout, NineParametersInOrderWithTheirRangesAndDefaults)
{
    CorvaleAudioProcessor processor;
    const auto& all = processor.getParameters();
    // The counts must match, because rows are paired with parameters by index below.
    ASSERT_EQ (all.size(), (int) std::size (layoutCases));
    // Without subgroups the tree is flat, so getParameters lists the parameters in the order the
    // table expects.
    EXPECT_EQ (processor.getParameterTree().getSubgroups (false).size(), 0);

    for (int i = 0; i < all.size(); ++i)
    {
        const auto& c = layoutCases[i];
        SCOPED_TRACE (c.id);

        // Every parameter must be a RangedAudioParameter, since the range and conversion checks
        // below need one.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (parameter, nullptr);
        // The list entry and the tree's lookup by ID must be the same object.
        EXPECT_EQ (parameter, processor.parameters.getParameter (c.id));
        EXPECT_EQ (parameter->getParameterID(), c.id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getName (1024), c.name);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_FALSE (parameter->isOrientationInverted());

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.start);
        EXPECT_FLOAT_EQ (range.end, c.end);
        EXPECT_FLOAT_EQ (range.interval, c.interval);
        EXPECT_FLOAT_EQ (range.skew, c.skew);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_NEAR (parameter->getDefaultValue(), c.defaultNormalised, 1.0e-4f);
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getDefaultValue()), c.defaultValue, 1.0e-6f);
        // A fresh parameter's current value is its default.
        EXPECT_NEAR (parameter->getValue(), parameter->getDefaultValue(), 1.0e-7f);
        // The raw value is in plain units, not normalised ones: holdMidiCc holds 64 rather than
        // 65/120.
        EXPECT_NEAR (processor.parameters.getRawParameterValue (c.id)->load(), c.defaultValue, 1.0e-6f);
    }

    // Framework classes and choices.
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (all[0]), nullptr);
    // The indices follow the table order: 0 is hold and 8 is directMidiEnabled (bools), 6 is
    // holdMidiCc (int), and 2 to 5 are the levels and times (floats).
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (all[8]), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (all[6]), nullptr);
    for (int i : { 2, 3, 4, 5 })
        EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (all[i]), nullptr) << i;

    // Choice index 0 is "Momentary", which matches mode's plain default of 0 and its text
    // "Momentary".
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (all[1]);
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Momentary", "Latch" }));

    auto* channel = dynamic_cast<juce::AudioParameterChoice*> (all[7]);
    ASSERT_NE (channel, nullptr);
    // Seventeen choices: index 0 is "All" and index n is channel n, so the plain value 16 shows as
    // "16".
    juce::StringArray channels { "All" };
    for (int n = 1; n <= 16; ++n)
        channels.add (juce::String (n));
    EXPECT_EQ (channel->choices, channels);

    auto* holdMidiCc = dynamic_cast<juce::AudioParameterInt*> (all[6]);
    // The integer range starts at -1, the value that the text functions show and read as "Off".
    EXPECT_EQ (holdMidiCc->getRange(), juce::Range<int> (-1, 119));
}

// Where the skewed time controls put their values on the travel.
TEST (ParameterLayout, TimeControlsTravel)
{
    CorvaleAudioProcessor processor;
    auto* attack = processor.parameters.getParameter ("attack");
    auto* release = processor.parameters.getParameter ("release");

    // The midpoint of the travel maps to start + (end - start) * 0.5 ^ (1 / 0.35). For attack that
    // is 0.001 + 1.999 * 0.138, about 0.277 s; for release it is 0.005 + 4.995 * 0.138, about
    // 0.694 s.
    EXPECT_NEAR (attack->convertFrom0to1 (0.5f), 0.277f, 0.0011f);
    EXPECT_NEAR (release->convertFrom0to1 (0.5f), 0.694f, 0.0011f);
    // One second sits at (0.999 / 1.999) ^ 0.35, about 0.784, on attack, and at (0.995 / 4.995) ^
    // 0.35, about 0.569, on release.
    EXPECT_NEAR (attack->convertTo0to1 (1.0f), 0.784f, 0.001f);
    EXPECT_NEAR (release->convertTo0to1 (1.0f), 0.569f, 0.001f);

    // normalised = ((value - start) / (end - start)) ^ 0.35
    for (float value : { 0.001f, 0.025f, 0.5f, 1.337f, 2.0f })
        EXPECT_NEAR (attack->convertTo0to1 (value), std::pow ((value - 0.001f) / 1.999f, 0.35f), 1.0e-5f) << value;
}
