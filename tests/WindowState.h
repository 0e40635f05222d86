#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Sets the state that a window manager keeps on a top-level X window ("WM_STATE"), iconic
// (minimised) or normal, as a window manager does when the user minimises or restores it.
// The framework reads it back through ComponentPeer::isMinimised.
void setWindowManagerState (juce::ComponentPeer& peer, bool minimised);
