#pragma once

#include "clients/core/ClientState.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>
#include <string_view>

namespace ZelFx::Lv2
{

// The bytes of a JUCE base-64 text ("COUNT.CHARACTERS"), or none when the
// text does not hold as many as it claims.
inline std::optional<juce::MemoryBlock> juceBase64(const char* text, size_t size)
{
    const auto* end = static_cast<const char*>(std::memchr(text, '\0', size));
    const std::string_view whole(text, end != nullptr ? static_cast<size_t>(end - text) : size);
    const auto dot = whole.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 7)
        return std::nullopt;
    size_t count = 0;
    for (const char c : whole.substr(0, dot))
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        count = count * 10 + static_cast<size_t>(c - '0');
    }
    const size_t characters = whole.size() - dot - 1;
    if (count > ZelFx::maxStateBytes || characters != (count * 8 + 5) / 6)
        return std::nullopt;
    juce::MemoryBlock bytes;
    if (!bytes.fromBase64Encoding(juce::String(juce::CharPointer_UTF8(whole.data()), whole.size())))
        return std::nullopt;
    return bytes;
}

} // namespace ZelFx::Lv2
