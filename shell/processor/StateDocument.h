#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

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

// A number as our states and the renderer's settings write it: decimal
// digits with an optional sign, point and exponent, read whatever the C
// library's locale. Anything else ("inf", "nan", hexadecimal, spaces, digits
// beyond a double's range) is no number.
std::optional<double> decimalNumber(std::string_view text);

// The saved state of a product's host parameters: what a restore may take of
// outside bytes, and the bytes a save writes.
class StateDocument
{
public:
    // `type`: the name of the document's root, the product's; `parameters`:
    // the host parameters a state holds, as the processor has them now.
    StateDocument(juce::Identifier type,
                  const juce::Array<juce::AudioProcessorParameter*>& parameters);

    // The values for the parameter tree, one PARAM entry per parameter with
    // its id and a finite number in its range (a switch or a choice as the
    // value it plays), or nothing when the bytes are not a state of this
    // product. Only entries named PARAM with the id of a parameter count; an
    // entry whose value is not a decimal number in the parameter's range is
    // refused, as no save of ours writes one. Of several for one parameter,
    // the last valid one wins, and a parameter without one keeps its current
    // value.
    std::optional<juce::ValueTree> read(const void* data, size_t size) const;

    // The bytes of the parameter tree, numbers written as plain text whatever
    // C++'s global locale.
    static void write(juce::ValueTree state, juce::MemoryBlock& bytes);

    // An entry's value as the parameter takes it, or nothing when it is refused.
    static std::optional<double> entryValue(const juce::RangedAudioParameter& parameter,
                                            const juce::var& value);

private:
    juce::Identifier type;
    juce::Array<juce::RangedAudioParameter*> parameters;

    juce::ValueTree ownEntriesOf(const juce::XmlElement& document) const;
    void mergeCurrentValues(juce::ValueTree& restored) const;
    int indexOf(const juce::String& id) const;
};

} // namespace ZelFx
