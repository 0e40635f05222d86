#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Marks a top-level X window as minimised the way a window manager does, in its "WM_STATE"
// property, which the framework reads back through ComponentPeer::isMinimised.
void markMinimisedByWindowManager (juce::ComponentPeer& peer);
