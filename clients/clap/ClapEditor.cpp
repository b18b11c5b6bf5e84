#include "ClapEditor.h"
#include "ClapPlugin.h"

#include "clients/core/Guarded.h"

namespace ZelFx::Clap
{

using ZelFx::guarded;

ClapEditor::ClapEditor(ClapPlugin& pluginIn)
    : plugin(pluginIn),
      loop(plugin.hostFds != nullptr
               ? std::function<void()>(
                     [this]
                     { guarded([this] { registered.watch(ZelFx::HostDrivenLoop::fds()); }); })
               : std::function<void()>()),
      registered(plugin)
{
    // The editor's edits reach the host as output events: gesture begin, the
    // values, gesture end.
    const auto idOf = [this](int parameterIndex)
    {
        const auto* p = plugin.parameterOfIndex(parameterIndex);
        return p != nullptr ? p->id : CLAP_INVALID_ID;
    };
    ZelFx::EditorHost::Reports reports{
        [this, idOf](int parameterIndex, float value)
        {
            if (const clap_id id = idOf(parameterIndex); id != CLAP_INVALID_ID)
                plugin.edited({CLAP_EVENT_PARAM_VALUE, id, value});
        },
        [this, idOf](int parameterIndex, bool starting)
        {
            if (const clap_id id = idOf(parameterIndex); id != CLAP_INVALID_ID)
                plugin.edited({static_cast<uint16_t>(starting ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                              : CLAP_EVENT_PARAM_GESTURE_END),
                               id, 0.0});
        },
        [this](int width, int height)
        {
            if (plugin.hostGui != nullptr)
                plugin.hostGui->request_resize(plugin.host, static_cast<uint32_t>(width),
                                               static_cast<uint32_t>(height));
        }};
    // The editor first: its making may fail, and then nothing of it is
    // registered with the host.
    auto made = std::make_unique<ZelFx::EditorHost>(plugin.plugInProcessor(), std::move(reports));
    if (made->editor() == nullptr || !registered.addTimer(editorTimerMs))
        return;
    hosted = std::move(made);
    if (plugin.hostFds != nullptr)
        registered.watch(ZelFx::HostDrivenLoop::fds());
}

bool ClapEditor::setParent(unsigned long window)
{
    editor().addToDesktop(0, reinterpret_cast<void*>(window));
    return editor().getPeer() != nullptr;
}

HostRegistrations::~HostRegistrations()
{
    guarded([this] { watch({}); });
    if (timer != CLAP_INVALID_ID)
        guarded([this] { plugin.hostTimer->unregister_timer(plugin.host, timer); });
}

bool HostRegistrations::addTimer(uint32_t periodMs)
{
    clap_id id = CLAP_INVALID_ID;
    if (!plugin.hostTimer->register_timer(plugin.host, periodMs, &id))
        return false;
    timer = id;
    return true;
}

void HostRegistrations::watch(const std::vector<int>& fds)
{
    // Each change is recorded as it is made, so that a host call that throws
    // halfway leaves the record true.
    while (!watched.empty())
    {
        const int fd = watched.back();
        watched.pop_back();
        guarded([&] { plugin.hostFds->unregister_fd(plugin.host, fd); });
    }
    for (const int fd : fds)
        if (plugin.hostFds->register_fd(plugin.host, fd, CLAP_POSIX_FD_READ))
            watched.push_back(fd);
}

} // namespace ZelFx::Clap
