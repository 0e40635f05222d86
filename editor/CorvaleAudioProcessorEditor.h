#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string_view>

#include "CorvaleAudioProcessor.h"
#include "CorvaleLookAndFeel.h"

// The plug-in window: the round hold button and the status display on the left, the
// four level and time knobs on the right, the MIDI controls in a row below and the
// support link in the footer. Everything it shows about the processor beyond the
// parameter attachments it learns by polling on a 33 ms timer.
class CorvaleAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::Timer
{
public:
    // The large round push control for the "hold" parameter. A left-button press opens
    // one change gesture and sets the parameter on; every way the press can end (mouse
    // up, focus loss, the button stops showing, destruction) sets it off and closes the
    // gesture. Its held look is driven separately, from what the processor reports.
    class MomentaryHoldButton : public juce::Button
    {
    public:
        explicit MomentaryHoldButton (juce::RangedAudioParameter* holdParameterToUse);
        ~MomentaryHoldButton() override;

        // Switches the held look; repaints only when the look changes.
        void setHeldDisplay (bool held);

        // Releases a press once the button has no window. The button hears at once when it
        // stops showing because it, a parent or its window is hidden or the window minimised;
        // the framework tells no one when the window is taken off the desktop, so the editor's
        // timer asks this, which costs no call to the windowing system.
        void releaseIfWindowless();

        void mouseDown (const juce::MouseEvent& event) override;
        void mouseUp (const juce::MouseEvent& event) override;
        void visibilityChanged() override;
        void focusLost (FocusChangeType cause) override;
        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        class ShowingWatcher;

        void setPressed (bool pressed);
        void releaseHold();
        void releaseIfNotShowing();

        juce::RangedAudioParameter* holdParameter = nullptr;
        bool gestureActive = false;
        bool heldDisplay = false;
        std::unique_ptr<ShowingWatcher> showingWatcher;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MomentaryHoldButton)
    };

    explicit CorvaleAudioProcessorEditor (CorvaleAudioProcessor& processorToEdit);
    ~CorvaleAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // The tests reach the layout, the polled status and the support link through a view of
    // their own.
    friend struct CorvaleAudioProcessorEditorTestView;

    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    // Polls the processor's hold and MIDI-learn state and the Direct MIDI parameters.
    void timerCallback() override;

    // What the header and status painters draw and where, from the current layout and
    // the last polled hold state.
    struct HeaderGeometry
    {
        juce::Rectangle<float> icon;
        juce::Rectangle<int> title;
        juce::Rectangle<float> statusDot;
        juce::Rectangle<int> statusText;
        juce::Rectangle<int> hint; // empty when the hint has no room
        juce::String status, hintText;
    };

    HeaderGeometry getHeaderGeometry() const;

    // The link that the Support button hands to the system: a new message to the
    // build-time support address.
    static juce::String getSupportLink();

    // True for a plain e-mail address: a local part of letters, digits and . _ + -, one @,
    // and a domain of two or more dot-separated labels of letters, digits and -. The link
    // reaches the system's URL opener (on Linux through a shell command line), so no other
    // character may get into it.
    static constexpr bool isPlainMailAddress (std::string_view address) noexcept
    {
        const auto isAlphanumeric = [] (char c)
        { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };

        const auto at = address.find ('@');
        if (at == std::string_view::npos || at == 0)
            return false;

        for (const auto c : address.substr (0, at))
            if (! (isAlphanumeric (c) || c == '.' || c == '_' || c == '+' || c == '-'))
                return false;

        int separators = 0;
        std::size_t labelLength = 0;

        for (const auto c : address.substr (at + 1))
        {
            if (c == '.')
            {
                if (labelLength == 0)
                    return false;

                ++separators;
                labelLength = 0;
            }
            else if (isAlphanumeric (c) || c == '-')
            {
                ++labelLength;
            }
            else
            {
                return false;
            }
        }

        return separators > 0 && labelLength > 0;
    }

    void configureRotarySlider (juce::Slider& slider, juce::Label& caption, const juce::String& text);
    void paintHeader (juce::Graphics& g);
    void paintPanel (juce::Graphics& g, juce::Rectangle<int> r);

    CorvaleAudioProcessor& processorRef;
    bool compactLayout = false;

    // Declared before every component so that it outlives them all.
    CorvaleLookAndFeel lookAndFeel;
    juce::Image iconImage;

    MomentaryHoldButton holdButton;
    juce::ComboBox modeBox, holdMidiCcBox, holdMidiChannelBox;
    juce::TextButton directMidiButton { "Direct MIDI" };
    juce::TextButton learnButton { "Learn" };
    juce::Slider effectLevelSlider, dryLevelSlider, attackSlider, releaseSlider;
    juce::Label effectLevelLabel, dryLevelLabel, attackLabel, releaseLabel;
    juce::TextButton supportButton { "Support" };
    juce::TooltipWindow tooltipWindow { this, 600 };

    // Declared after the controls they bind, so each detaches while its control exists.
    std::unique_ptr<ComboBoxAttachment> modeAttachment, holdMidiCcAttachment, holdMidiChannelAttachment;
    std::unique_ptr<ButtonAttachment> directMidiAttachment;
    std::unique_ptr<SliderAttachment> effectLevelAttachment, dryLevelAttachment, attackAttachment, releaseAttachment;

    bool holdingDisplay = false;
    juce::Rectangle<int> statusPanelBounds, controlsPanelBounds, controlRowBounds, footerBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaleAudioProcessorEditor)
};
