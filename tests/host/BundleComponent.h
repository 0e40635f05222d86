#pragma once

#include "ChunkedStream.h"

namespace corvale::host
{
// The audio component of a VST 3 module, made straight from the module's factory as a host
// does, without the framework's hosting layer: loads the module, enters it, finds the audio
// effect class, creates and initialises its component. The module stays loaded for the rest
// of the process.
class BundleComponent
{
public:
    explicit BundleComponent (const juce::String& moduleFile)
    {
        if (! module->open (moduleFile))
            return;

        if (auto* moduleEntry = reinterpret_cast<bool (*) (void*)> (module->getFunction ("ModuleEntry")))
            moduleEntry (module->getNativeHandle());

        auto* getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (module->getFunction ("GetPluginFactory"));
        auto* factory = getFactory != nullptr ? getFactory() : nullptr;

        if (factory == nullptr)
            return;

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info;

            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                void* object = nullptr;

                if (factory->createInstance (info.cid, Steinberg::Vst::IComponent_iid, &object) == Steinberg::kResultOk)
                {
                    component = static_cast<Steinberg::Vst::IComponent*> (object);
                    component->initialize (nullptr);
                }

                break;
            }
        }
    }

    ~BundleComponent()
    {
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    BundleComponent (const BundleComponent&) = delete;
    BundleComponent& operator= (const BundleComponent&) = delete;

    // Null when the module or its component could not be made.
    Steinberg::Vst::IComponent* get() const { return component; }

private:
    // Never closed: unloading a module whose framework threads may still run is left to the
    // end of the process.
    juce::DynamicLibrary* module = new juce::DynamicLibrary();
    Steinberg::Vst::IComponent* component = nullptr;
};
} // namespace corvale::host
