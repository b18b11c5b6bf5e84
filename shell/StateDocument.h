#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace ZelFx
{

// The XML document inside a saved state, or null when the bytes are not one.
//
// The bytes come from a host's project or a file, so nothing in them is
// trusted: the binary wrapper (magic, stored length, text) is checked against
// the buffer, a stored length beyond it refused, and the text is parsed by
// expat, which refuses malformed UTF-8, unterminated references and everything
// else that is not well-formed XML. JUCE 7.0.5's own reader reads past the end
// of such text, never returns from a processing instruction followed by text,
// and recurses once per level of nesting. A document deeper than 32 levels,
// with more than 256 attributes on an element or more than 4096 elements, is
// refused. The tree holds the elements and their attributes, as JUCE's reader
// makes them of the states our plug-ins save; text, comments and processing
// instructions are left out, as `juce::ValueTree` has no place for them.
std::unique_ptr<juce::XmlElement> readStateDocument(const void* data, size_t size);

} // namespace ZelFx
