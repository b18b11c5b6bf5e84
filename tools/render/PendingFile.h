#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace Render
{

// A file written beside its target under a hidden name and moved over the
// target in one rename once it is complete; removed when dropped unfinished,
// or by a signal that ends the program.
//
// Every write to it is checked, its data is flushed to the disk when the
// stream closes, and a file any of whose writes failed is never committed:
// JUCE's audio writers write their headers as they close, where a failure
// (a full disk) reaches nobody.
class PendingFile
{
public:
    explicit PendingFile(const juce::File& target);
    ~PendingFile();

    const juce::File& file() const { return temporary.getFile(); }
    // The stream to write the file through; one at a time.
    std::unique_ptr<juce::OutputStream> open() const;
    // Fails with the cause of the first failed write, if any.
    void check() const;
    // Checks, then moves the file over the target.
    void commit(const juce::File& target) const;

private:
    class Stream;

    juce::TemporaryFile temporary;
    mutable std::string failure;
};

// Fails unless `file` may be written: not a folder, in a folder that exists,
// and new unless `overwrite`.
void refuseExisting(const juce::File& file, bool overwrite);

} // namespace Render
