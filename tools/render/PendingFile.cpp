/*
 * Writes a file under a temporary name and renames it over its target once nothing has failed. The
 * stream notes its first error in the pending file that opened it, because errors met while
 * closing have no return value to travel in. The order is therefore open, write, destroy the
 * stream, then commit, and the pending file must outlive its stream.
 */
#include "PendingFile.h"

#include "InterruptCleanup.h"
#include "Messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace Render
{

// Writes straight to the file descriptor, so each failure is seen where it
// happens; the first is kept in the pending file.
class PendingFile::Stream : public juce::OutputStream
{
public:
    Stream(const PendingFile& file, int opened) : owner(file), descriptor(opened) {}

    ~Stream() override
    {
        // Flushing comes before closing, while the descriptor is still valid. A destructor can
        // only record a failure; the commit reports it.
        if (::fsync(descriptor) != 0)
            record("cannot flush", errno);
        if (::close(descriptor) != 0)
            record("cannot close", errno);
    }

    // Nothing is buffered here, so there is nothing to pass on.
    void flush() override {}

    bool setPosition(juce::int64 newPosition) override
    {
        if (::lseek(descriptor, static_cast<off_t>(newPosition), SEEK_SET) < 0)
        {
            record("cannot seek in", errno);
            return false;
        }
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool write(const void* data, size_t size) override
    {
        const auto* bytes = static_cast<const char*>(data);
        // The system may accept only part of the data: of 100 bytes it may take 60, and the next
        // pass offers the other 40. An interrupted call is simply repeated.
        while (size > 0)
        {
            const auto written = ::write(descriptor, bytes, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
            {
                // A write of nothing sets no error; the disk is full.
                record("cannot write", written < 0 ? errno : ENOSPC);
                return false;
            }
            bytes += written;
            size -= static_cast<size_t>(written);
            position += written;
        }
        return true;
    }

private:
    const PendingFile& owner;
    const int descriptor;
    juce::int64 position = 0;

    void record(const char* what, int cause)
    {
        // Later errors often follow from the first, so they do not replace it.
        if (owner.failure.empty())
            owner.failure = juce::String(what).toStdString() + " " +
                            quoted(owner.file()).toStdString() + ": " + std::strerror(cause);
    }
};

PendingFile::PendingFile(const juce::File& target)
    : temporary(target, juce::TemporaryFile::useHiddenFile)
{
    InterruptCleanup::add(temporary.getFile());
}

PendingFile::~PendingFile()
{
    // Runs before the temporary member is destroyed, whose destructor deletes the file if it is
    // still there.
    InterruptCleanup::remove(temporary.getFile());
}

std::unique_ptr<juce::OutputStream> PendingFile::open() const
{
    // Truncating means that each opening starts from an empty file.
    const int descriptor = ::open(file().getFullPathName().toRawUTF8(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        fail("cannot write " + quoted(file()) + ": " + juce::String(std::strerror(errno)));
    return std::make_unique<Stream>(*this, descriptor);
}

void PendingFile::check() const
{
    if (!failure.empty())
        fail(failure);
}

void PendingFile::commit(const juce::File& target) const
{
    check();
    std::error_code error;
    // The error code overload reports instead of throwing, so the message can name the target.
    std::filesystem::rename(file().getFullPathName().toStdString(),
                            target.getFullPathName().toStdString(), error);
    if (error)
        fail("cannot move the finished file to " + quoted(target) + ": " + error.message());
}

void refuseExisting(const juce::File& file, bool overwrite)
{
    // Checked first, since a folder also exists and would otherwise draw the advice to use
    // --overwrite.
    if (file.isDirectory())
        fail(quoted(file) + " is a folder");
    if (file.exists() && !overwrite)
        fail(quoted(file) + " exists; use --overwrite to replace it");
    if (!file.getParentDirectory().isDirectory())
        fail("no folder " + quoted(file.getParentDirectory()) + " for " + quoted(file));
}

} // namespace Render
