#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The value text of a saved state's PARAM entry, or nothing without one.
inline std::optional<std::string> entryOf(const std::vector<char>& state, const std::string& id)
{
    const std::string text(state.begin(), state.end());
    const auto start = text.find("<PARAM id=\"" + id + "\"");
    if (start == std::string::npos)
        return std::nullopt;
    const auto quote = text.find("value=\"", start) + 7;
    return text.substr(quote, text.find('"', quote) - quote);
}

// A saved state's bytes with the value of one PARAM entry replaced, or the
// entry left out, as a damaged or hand-edited project may hold them; the
// wrapper's stored length follows the text. The state is unchanged when it
// has no such entry.
inline std::vector<char> withEntry(const std::vector<char>& state, const std::string& id,
                                   const std::optional<std::string>& value)
{
    if (state.size() <= 9)
        return state;
    std::string text(state.begin() + 8, state.end() - 1);
    const auto start = text.find("<PARAM id=\"" + id + "\"");
    if (start == std::string::npos)
        return state;
    const auto end = text.find("/>", start) + 2;
    if (!value)
        text.erase(start, end - start);
    else
    {
        const auto quote = text.find("value=\"", start) + 7;
        text.replace(quote, text.find('"', quote) - quote, *value);
    }
    std::vector<char> bytes(state.begin(), state.begin() + 8);
    const auto length = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
        bytes[4 + static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back('\0');
    return bytes;
}
