#include "PluginHost.h"

#include <gtest/gtest.h>

using namespace corvale::host;

TEST (HostLoad, FactoryDescribesThePlugin)
{
    const auto description = describeBundle();
    EXPECT_EQ (description.name, "Corvale");
    EXPECT_EQ (description.manufacturerName, "Dunmarrow");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_TRUE (description.category.contains ("Fx"));
    EXPECT_FALSE (description.isInstrument);
}
