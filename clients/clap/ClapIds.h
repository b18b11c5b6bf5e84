#pragma once

#include <cstdint>
#include <string_view>

namespace ZelFx
{

// A CLAP parameter's id: the 32-bit FNV-1a hash of the parameter's
// identifier ("Drive", "rb:Mode:Hard"), so an id never depends on the order
// or the number of the parameters, and adding one later changes no id that
// a host's project holds. The client refuses a set of parameters two of
// whose ids are the same or one of which is CLAP's invalid id (0xFFFFFFFF).
constexpr uint32_t clapParameterId(std::string_view identifier) noexcept
{
    uint32_t hash = 2166136261u;
    for (const char c : identifier)
    {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace ZelFx
