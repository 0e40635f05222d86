/*
 * A round "HOLD" button that drives a host-automatable hold parameter: a left press begins a
 * change gesture and sets the parameter to 1, and any release sets it to 0 and ends the gesture.
 * Releases come from mouse-up, focus loss, the button or a parent being hidden (through the nested
 * watcher), a missing window, or destruction. The gestureActive flag means a gesture begins at
 * most once per hold and ends only if it began. The lit look is separate state, set from outside
 * through setHeldDisplay, so painting follows what the caller reports rather than the mouse.
 */
#include "CorvaleAudioProcessorEditor.h"

using MomentaryHoldButton = CorvaleAudioProcessorEditor::MomentaryHoldButton;

// A component hears only of changes to its own visibility; this watches its parents and its
// window as well.
class MomentaryHoldButton::ShowingWatcher : private juce::ComponentMovementWatcher
{
public:
    explicit ShowingWatcher (MomentaryHoldButton& buttonToWatch)
        : juce::ComponentMovementWatcher (&buttonToWatch), button (buttonToWatch)
    {
    }

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    // Moves and peer changes need no action here.
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override { button.releaseIfNotShowing(); }

    MomentaryHoldButton& button;
};

MomentaryHoldButton::MomentaryHoldButton (juce::RangedAudioParameter* holdParameterToUse)
    : juce::Button ("Hold"), holdParameter (holdParameterToUse), showingWatcher (std::make_unique<ShowingWatcher> (*this))
{
    setTooltip ("Momentary: press and hold to freeze; release to fade. Latch: each press toggles the held layer.");
    setWantsKeyboardFocus (false);

    // Otherwise a click would hand the focus on to the first sibling that wants it.
    setMouseClickGrabsKeyboardFocus (false);
}

MomentaryHoldButton::~MomentaryHoldButton()
{
    // An editor closed while the button is held must not leave the host's gesture open.
    releaseHold();
}

void MomentaryHoldButton::setHeldDisplay (bool held)
{
    // Skipping an unchanged value avoids a repaint each time the caller reports the same state.
    if (held == heldDisplay)
        return;

    heldDisplay = held;
    repaint();
}

void MomentaryHoldButton::mouseDown (const juce::MouseEvent& event)
{
    juce::Button::mouseDown (event);

    // A right or middle click still reaches the base class but leaves the parameter alone.
    if (event.mods.isLeftButtonDown())
        setPressed (true);
}

void MomentaryHoldButton::mouseUp (const juce::MouseEvent& event)
{
    // The release reaches the host before the framework's own mouse-up handling.
    releaseHold();
    juce::Button::mouseUp (event);
}

void MomentaryHoldButton::visibilityChanged()
{
    releaseIfNotShowing();
}

void MomentaryHoldButton::releaseIfNotShowing()
{
    if (! isShowing())
        releaseHold();
}

void MomentaryHoldButton::releaseIfWindowless()
{
    if (getPeer() == nullptr)
        releaseHold();
}

void MomentaryHoldButton::focusLost (FocusChangeType)
{
    releaseHold();
}

void MomentaryHoldButton::setPressed (bool pressed)
{
    // Without a parameter there is nothing to press.
    if (holdParameter == nullptr)
        return;

    if (pressed)
    {
        // A repeated press during one hold sends 1 again without opening a second gesture.
        if (! gestureActive)
        {
            holdParameter->beginChangeGesture();
            gestureActive = true;
        }

        holdParameter->setValueNotifyingHost (1.0f);
        return;
    }

    // The value drops to 0 before the gesture ends, so the host records the release inside the
    // gesture.
    holdParameter->setValueNotifyingHost (0.0f);

    if (gestureActive)
    {
        holdParameter->endChangeGesture();
        gestureActive = false;
    }
}

void MomentaryHoldButton::releaseHold()
{
    // With no hold in progress this sends nothing, so idle mouse-ups, focus losses and hides never
    // reach the host.
    if (gestureActive)
        setPressed (false);
}

void MomentaryHoldButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = getLocalBounds().toFloat();
    // The 10-pixel inset leaves room for the glow, which is 8 pixels larger; a 100 by 100 button
    // gives an 80 by 80 body at (10, 10) and a 96 by 96 glow. Sizes under 20 pixels clamp to an
    // empty body.
    const juce::Rectangle<float> inner (10.0f,
                                        10.0f,
                                        std::max (bounds.getWidth() - 20.0f, 0.0f),
                                        std::max (bounds.getHeight() - 20.0f, 0.0f));

    const auto accent = CorvaleLookAndFeel::accentColour;
    const auto outline = CorvaleLookAndFeel::outlineColour;

    // Glow
    g.setColour (accent.withAlpha (heldDisplay ? 0.16f : (shouldDrawButtonAsHighlighted ? 0.06f : 0.02f)));
    g.fillEllipse (inner.expanded (8.0f));

    // Body
    const auto bodyTop = heldDisplay ? accent.darker (0.55f) : CorvaleLookAndFeel::panelColour.brighter (0.08f);
    g.setGradientFill (juce::ColourGradient (bodyTop, inner.getTopLeft(), CorvaleLookAndFeel::fieldColour, inner.getBottomRight(), false));
    g.fillEllipse (inner);

    // Rim and inner ring
    g.setColour (heldDisplay ? accent : outline.brighter (0.2f));
    g.drawEllipse (inner, shouldDrawButtonAsDown ? 3.0f : 2.0f);

    g.setColour (outline.withAlpha (0.45f));
    g.drawEllipse (inner.reduced (7.0f), 1.0f);

    // Label
    const auto labelHeight = juce::jlimit (20.0f, 26.0f, inner.getWidth() * 0.22f);
    // Any other look-and-feel gets a plain bold font instead.
    if (auto* corvaleLookAndFeel = dynamic_cast<CorvaleLookAndFeel*> (&getLookAndFeel()))
        g.setFont (corvaleLookAndFeel->makeFont (true, labelHeight));
    else
        g.setFont (juce::Font (labelHeight, juce::Font::bold));

    g.setColour (CorvaleLookAndFeel::textColour);
    g.drawText ("HOLD", inner, juce::Justification::centred, true);
}
