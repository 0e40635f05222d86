#pragma once

// Each parameter's ID, range and default, written once. The parameter layout is built
// from these; everything else that names a parameter or needs one of its bounds or
// defaults takes it from here.
namespace corvale
{
namespace parameterIds
{
    inline constexpr const char* hold = "hold";
    inline constexpr const char* mode = "mode";
    inline constexpr const char* effectLevel = "effectLevel";
    inline constexpr const char* dryLevel = "dryLevel";
    inline constexpr const char* attack = "attack";
    inline constexpr const char* release = "release";
    inline constexpr const char* holdMidiCc = "holdMidiCc";
    inline constexpr const char* holdMidiChannel = "holdMidiChannel";
    inline constexpr const char* directMidiEnabled = "directMidiEnabled";
} // namespace parameterIds

// A continuous parameter's range in plain units, as the framework's NormalisableRange takes it.
struct FloatParameterRange
{
    float start;
    float end;
    float interval;
    float skew;
};

inline constexpr bool holdDefault = false;

// "mode" is a choice; its plain value is the choice index.
inline constexpr int momentaryMode = 0;
inline constexpr int latchMode = 1;
inline constexpr int modeDefault = momentaryMode;

// "effectLevel" and "dryLevel": linear gains.
inline constexpr FloatParameterRange levelRange { 0.0f, 1.25f, 0.001f, 1.0f };
inline constexpr float levelDefault = 1.0f;

// "attack" and "release": seconds.
inline constexpr FloatParameterRange attackRange { 0.001f, 2.0f, 0.001f, 0.35f };
inline constexpr float attackDefault = 0.025f;
inline constexpr FloatParameterRange releaseRange { 0.005f, 5.0f, 0.001f, 0.35f };
inline constexpr float releaseDefault = 0.35f;

// "holdMidiCc": a controller number, or off.
inline constexpr int holdMidiCcOff = -1;
inline constexpr int holdMidiCcMaximum = 119;
inline constexpr int holdMidiCcDefault = 64;

// "holdMidiChannel" is a choice: index 0 listens on all channels, index n on MIDI channel n.
inline constexpr int allMidiChannels = 0;
inline constexpr int numMidiChannels = 16;
inline constexpr int holdMidiChannelDefault = allMidiChannels;

inline constexpr bool directMidiEnabledDefault = true;
} // namespace corvale
