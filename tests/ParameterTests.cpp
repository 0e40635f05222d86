#include "CorvaleAudioProcessor.h"
#include "ParameterText.h"

#include <gtest/gtest.h>

TEST (ParameterText, DefaultsShowAsText)
{
    CorvaleAudioProcessor processor;
    auto text = [&] (const char* id) { auto* p = processor.parameters.getParameter (id); return p->getText (p->getValue(), 100); };
    EXPECT_EQ (text ("effectLevel"), "100.0%");
    EXPECT_EQ (text ("attack"), "25 ms");
    EXPECT_EQ (text ("release"), "350 ms");
    EXPECT_EQ (text ("holdMidiCc"), "64");
}
