#pragma once

#include "clients/core/EditorHost.h"
#include "clients/core/MessageLoop.h"

#include <clap/id.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ZelFx::Clap
{

// How often the host's timer runs the editor's message loop.
constexpr uint32_t editorTimerMs = 16;

class ClapPlugin;

// What an editor registered with the host: its timer and the file
// descriptors it watches. Unregistered when it goes, however the editor's
// making ended.
class HostRegistrations
{
public:
    explicit HostRegistrations(ClapPlugin& pluginIn) : plugin(pluginIn) {}
    ~HostRegistrations();
    HostRegistrations(const HostRegistrations&) = delete;
    HostRegistrations& operator=(const HostRegistrations&) = delete;

    bool addTimer(uint32_t periodMs);
    // Watches exactly these descriptors.
    void watch(const std::vector<int>& fds);

private:
    ClapPlugin& plugin;
    clap_id timer = CLAP_INVALID_ID;
    std::vector<int> watched;
};

// The embedded editor, on the host's main thread, which is JUCE's message
// thread while it exists.
class ClapEditor
{
public:
    ClapEditor(ClapPlugin& pluginIn);
    ClapEditor(const ClapEditor&) = delete;
    ClapEditor& operator=(const ClapEditor&) = delete;

    bool opened() const { return hosted != nullptr; }
    bool setParent(unsigned long window);
    void show(bool visible) { editor().setVisible(visible); }
    uint32_t width() const { return static_cast<uint32_t>(editor().getWidth()); }
    uint32_t height() const { return static_cast<uint32_t>(editor().getHeight()); }

    void onTimer() { loop.dispatchPending(); }
    void onFd(int fd) { loop.dispatchFd(fd); }

private:
    ClapPlugin& plugin;
    // Before the editor, so that this thread is JUCE's message thread until
    // the editor is gone.
    ZelFx::HostDrivenLoop loop;
    // Before the editor, so that the host stops calling into the loop only
    // once the editor is gone; after the loop, whose descriptors they are.
    HostRegistrations registered;
    std::unique_ptr<ZelFx::EditorHost> hosted;

    juce::AudioProcessorEditor& editor() const { return *hosted->editor(); }
};

} // namespace ZelFx::Clap
