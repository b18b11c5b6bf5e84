#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Plain records by which an effect describes its parameters, controls and
// meters. The shell builds host parameters, state and editor from them.
namespace ZelFx
{

struct KnobSpec
{
    float* value = nullptr;
    std::string name;
    std::string unit;
    float min = 0.0f;
    float max = 1.0f;
    float mid = 0.0f;
    bool geometricMid = false;
    bool enabled = true;
    float defaultValue = 0.0f;
};

// Whether a knob's travel is skewed, with `mid` half way: only a middle
// strictly inside the range makes one (0 means a straight travel).
inline bool skewsTravel(float min, float max, float mid) noexcept
{
    return mid != 0.0f && mid > min && mid < max;
}

struct ToggleSpec
{
    bool* value = nullptr;
    std::string name;
    bool defaultValue = false;
};

struct OptionsSpec
{
    int32_t* value = nullptr;
    std::string name;
    std::vector<std::string> options;
    bool hideLabel = false;
    int32_t defaultIndex = 0;
    int32_t radioGroupId = 0;
};

struct KnobGroupSpec
{
    std::string name;
    std::vector<KnobSpec> knobs;
};

struct ToggleSetSpec
{
    std::string name;
    std::vector<ToggleSpec> toggles;
};

struct MeterSpec
{
    std::string name;
    float topDb = 0.0f;
    float dbPerDot = 3.0f;
    bool gainReduction = false;
    bool showScale = false;
    float releaseSeconds = 0.25f;
    float holdSeconds = 2.0f;
    bool useRmsSensor = false;
};

struct UiSpec
{
    uint32_t fgColour = 0xffffffff;
    uint32_t bgColour = 0xff000000;
    float margin = 10.0f;
    int32_t maxKnobRows = 3;
    int32_t maxKnobColumns = 6;
    float fontSize = 16.0f;
    float labelHeight = 20.0f;
    float controlRowHeight = 45.0f;
    float toggleHeight = 25.0f;
    float setColumnWidth = 125.0f;
    float knobWidth = 150.0f;
    float knobHeight = 200.0f;
    float smallKnobWidth = 75.0f;
    float smallKnobHeight = 115.0f;
    float titleHeight = 22.0f;
    float meterWidth = 35.0f;
    float refreshRate = 50.0f;
    float groupWidth = 200.0f;
    float groupColumnOffset = 40.0f;
    float groupColumnWidth = 100.0f;
    float groupKnobHeight = 130.0f;
    float groupMargin = 10.0f;
    int32_t maxGroupRows = 4;
    bool showMeters = true;
    bool showTitle = true;
    bool showSmallKnobs = true;
};

// Choice tables offered to effects; neither product uses them yet.
extern const std::vector<std::string> hpfLpfOptions;
extern const std::vector<std::string> bandOptions;
extern const std::vector<std::string> subDevOptions;

// Identifier of a plain spec: its name with every space replaced by "_".
std::string plainId(std::string name);

// prefix:group:name with every space of the result replaced by "_".
std::string mangleName(std::string prefix, std::string group, std::string name);

// The switch that stands for a radio choice or a toggle of a set: no member,
// the mangled name, off by default whatever the toggle it stands for holds.
ToggleSpec makeTmpToggle(std::string prefix, std::string group, std::string name);

} // namespace ZelFx
