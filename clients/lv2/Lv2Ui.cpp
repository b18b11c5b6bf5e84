// The LV2 plug-in's X11 UI: the processor's own editor, in the window the host
// gives it, on the instance the host shares with it (the UI and the plug-in
// are one binary).
//
// The editor changes the parameters itself; each change it makes as a
// gesture (every edit of the user's) is written to the host as the value of
// the parameter's control port, inside touch begin and end where the host
// offers them, so the host's controls and automation follow the editor.
// Changes made without a gesture (a restore, the host's own port values
// reaching the parameters) are not written back. While the UI is open, the
// host's idle calls run JUCE's message loop, as JUCE's own clients do.
#include "HostFeatures.h"
#include "Lv2Client.h"
#include "Lv2Ports.h"
#include "PluginProcessor.h"
#include "clients/core/EditorHost.h"
#include "clients/core/Guarded.h"
#include "clients/core/MessageLoop.h"

#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr const char* instanceAccessUri = "http://lv2plug.in/ns/ext/instance-access";

using ZelFx::Lv2::feature;

class Lv2Ui
{
public:
    Lv2Ui(ZelPluginAudioProcessor& processor, LV2UI_Write_Function writeIn,
          LV2UI_Controller controllerIn, void* parent, const LV2UI_Resize* resizeIn,
          const LV2UI_Touch* touchIn)
        : write(writeIn), controller(controllerIn), resize(resizeIn), touch(touchIn),
          ports(ZelFx::lv2Ports(processor)),
          portOfParameter(static_cast<size_t>(processor.getParameters().size()), 0)
    {
        for (uint32_t i = ZelFx::lv2FirstParameter; i < ports.size(); ++i)
            portOfParameter[static_cast<size_t>(ports[i].parameter->getParameterIndex())] = i;
        hosted = std::make_unique<ZelFx::EditorHost>(
            processor,
            ZelFx::EditorHost::Reports{
                [this](int parameterIndex, float plain)
                {
                    if (const uint32_t port = portOf(parameterIndex))
                        write(controller, port, sizeof plain, 0, &plain);
                },
                [this](int parameterIndex, bool starting)
                {
                    if (const uint32_t port = portOf(parameterIndex); port != 0 && touch != nullptr)
                        touch->touch(touch->handle, port, starting);
                },
                [this](int width, int height) { reportSize(width, height); }});
        auto* editor = hosted->editor();
        if (editor == nullptr)
            return;
        editor->addToDesktop(0, parent);
        editor->setVisible(true);
        reportSize(editor->getWidth(), editor->getHeight());
    }

    Lv2Ui(const Lv2Ui&) = delete;
    Lv2Ui& operator=(const Lv2Ui&) = delete;

    bool opened() const { return hosted->editor() != nullptr; }
    LV2UI_Widget widget() const
    {
        return reinterpret_cast<LV2UI_Widget>(hosted->editor()->getWindowHandle());
    }

    int idle()
    {
        loop.dispatchPending();
        return 0;
    }

private:
    // First, so that the host's thread is JUCE's message thread before the
    // editor is made and until it is gone.
    ZelFx::HostDrivenLoop loop;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Resize* const resize;
    const LV2UI_Touch* const touch;
    const std::vector<ZelFx::Lv2Port> ports;
    // By the parameter's index; 0 (a port of audio) for none.
    std::vector<uint32_t> portOfParameter;
    std::unique_ptr<ZelFx::EditorHost> hosted;

    uint32_t portOf(int parameterIndex) const
    {
        return parameterIndex >= 0 && static_cast<size_t>(parameterIndex) < portOfParameter.size()
                   ? portOfParameter[static_cast<size_t>(parameterIndex)]
                   : 0;
    }

    void reportSize(int width, int height)
    {
        if (resize != nullptr)
            resize->ui_resize(resize->handle, width, height);
    }
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    void* parent = const_cast<void*>(feature(features, LV2_UI__parent));
    auto* instance =
        static_cast<LV2_Handle>(const_cast<void*>(feature(features, instanceAccessUri)));
    if (parent == nullptr || instance == nullptr || write == nullptr)
        return nullptr;
    return ZelFx::guarded<LV2UI_Handle>(
        nullptr,
        [&]() -> LV2UI_Handle
        {
            auto ui = std::make_unique<Lv2Ui>(
                ZelFx::lv2Processor(instance), write, controller, parent,
                static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize)),
                static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch)));
            if (!ui->opened())
                return nullptr;
            *widget = ui->widget();
            return ui.release();
        });
}

void cleanup(LV2UI_Handle handle)
{
    ZelFx::guarded([&] { delete static_cast<Lv2Ui*>(handle); });
}

const void* extensionData(const char* uri)
{
    // The loop's messages run in idle, and any of them may throw; a non-zero
    // answer would tell the host to close the UI.
    static const LV2UI_Idle_Interface idle{[](LV2UI_Handle handle) {
        return ZelFx::guarded(0, [&] { return static_cast<Lv2Ui*>(handle)->idle(); });
    }};
    return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &idle : nullptr;
}

const LV2UI_Descriptor descriptor{JucePlugin_LV2URI "#ui", instantiate, cleanup, nullptr,
                                  extensionData};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
