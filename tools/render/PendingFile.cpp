#include "PendingFile.h"

#include "InterruptCleanup.h"
#include "Messages.h"

#include <filesystem>
#include <system_error>

namespace Render
{

PendingFile::PendingFile(const juce::File& target)
    : temporary(target, juce::TemporaryFile::useHiddenFile)
{
    InterruptCleanup::add(temporary.getFile());
}

PendingFile::~PendingFile()
{
    InterruptCleanup::remove(temporary.getFile());
}

std::unique_ptr<juce::FileOutputStream> PendingFile::open() const
{
    auto stream = std::make_unique<juce::FileOutputStream>(file());
    if (!stream->openedOk())
        fail("cannot write " + quoted(file()) + ": " + stream->getStatus().getErrorMessage());
    return stream;
}

void PendingFile::commit(const juce::File& target) const
{
    std::error_code error;
    std::filesystem::rename(file().getFullPathName().toStdString(),
                            target.getFullPathName().toStdString(), error);
    if (error)
        fail("cannot move the finished file to " + quoted(target) + ": " + error.message());
}

void refuseExisting(const juce::File& file, bool overwrite)
{
    if (file.isDirectory())
        fail(quoted(file) + " is a folder");
    if (file.exists() && !overwrite)
        fail(quoted(file) + " exists; use --overwrite to replace it");
    if (!file.getParentDirectory().isDirectory())
        fail("no folder " + quoted(file.getParentDirectory()) + " for " + quoted(file));
}

} // namespace Render
