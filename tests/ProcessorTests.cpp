#include "CorvaleAudioProcessor.h"

#include <gtest/gtest.h>

TEST (Processor, FixedAnswers)
{
    CorvaleAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Corvale");
    EXPECT_TRUE (std::isinf (processor.getTailLengthSeconds()));
}
