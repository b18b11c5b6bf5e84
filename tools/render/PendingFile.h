#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace Render
{

// A file written beside its target, the path exactly as given, under a new
// hidden name, and moved over the target in one rename once it is complete;
// removed when dropped unfinished, or by a signal that ends the program.
//
// Every write to it is checked, its data is flushed to the disk when the
// stream closes, and a file any of whose writes failed is never committed:
// JUCE's audio writers write their headers as they close, where a failure
// (a full disk) reaches nobody.
class PendingFile
{
public:
    // Fails unless the target may be written (checkTarget).
    PendingFile(std::string target, bool overwrite);
    ~PendingFile();

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return temporary; }
    // The stream to write the file through from its start, emptied; one at a time.
    std::unique_ptr<juce::OutputStream> open() const;
    // Fails with the cause of the first failed write, if any.
    void check() const;
    // Checks, then moves the file over the target.
    void commit();

private:
    class Stream;

    const std::string target;
    const bool overwrite;
    std::string temporary;
    int descriptor = -1;
    bool committed = false;
    mutable std::string failure;
};

// Fails unless `path` names a file that may be written: a name, not a folder,
// in a folder that exists, where nothing is or, with `overwrite`, a regular
// file or a symbolic link that leads to one or nowhere (the link is replaced,
// not what it leads to). A folder, a device, a FIFO or a socket, or a link to
// one, is never replaced.
void checkTarget(const std::string& path, bool overwrite);

} // namespace Render
