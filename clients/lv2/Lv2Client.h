#pragma once

#include <lv2/core/lv2.h>

class ZelPluginAudioProcessor;

namespace ZelFx
{

// The processor of an instance of this binary's LV2 plug-in, for its UI,
// which the host hands the instance (instance access).
ZelPluginAudioProcessor& lv2Processor(LV2_Handle instance);

} // namespace ZelFx
