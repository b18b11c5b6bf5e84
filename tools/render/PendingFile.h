#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace Render
{

// A file written beside its target under a hidden name and moved over the
// target in one rename once it is complete; removed when dropped unfinished,
// or by a signal that ends the program.
class PendingFile
{
public:
    explicit PendingFile(const juce::File& target);
    ~PendingFile();

    const juce::File& file() const { return temporary.getFile(); }
    std::unique_ptr<juce::FileOutputStream> open() const;
    void commit(const juce::File& target) const;

private:
    juce::TemporaryFile temporary;
};

// Fails unless `file` may be written: not a folder, in a folder that exists,
// and new unless `overwrite`.
void refuseExisting(const juce::File& file, bool overwrite);

} // namespace Render
