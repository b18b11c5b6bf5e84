#include "PendingFile.h"

#include "InterruptCleanup.h"
#include "Messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Render
{

namespace
{

juce::String causeOf(int error)
{
    return std::strerror(error);
}

juce::String kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// The folder part of a path, with its slash, and the name after it.
std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);
}

std::string nameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

} // namespace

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
        if (owner.failure.empty())
            owner.failure =
                (juce::String(what) + " " + quoted(owner.path()) + ": " + causeOf(cause))
                    .toStdString();
    }
};

// The hidden name is new (O_EXCL), so nothing another user placed there, a
// link included, is written through.
PendingFile::PendingFile(std::string file, bool replace)
    : target(std::move(file)), overwrite(replace)
{
    checkTarget(target, overwrite);
    // Short enough to leave room for the suffix within a name's 255 bytes.
    const auto stem = folderOf(target) + "." + nameOf(target).substr(0, 200) + ".";
    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; descriptor < 0; ++attempt)
    {
        temporary = stem + juce::String::toHexString(random.nextInt64()).toStdString() + ".part";
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && (errno != EEXIST || attempt == 100))
            fail("cannot write " + quoted(target) + ": " + causeOf(errno));
    }
    InterruptCleanup::add(temporary);
}

PendingFile::~PendingFile()
{
    ::close(descriptor);
    if (!committed)
        ::unlink(temporary.c_str());
    InterruptCleanup::remove(temporary);
}

std::unique_ptr<juce::OutputStream> PendingFile::open() const
{
    const int opened = ::ftruncate(descriptor, 0) == 0 && ::lseek(descriptor, 0, SEEK_SET) == 0
                           ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0)
                           : -1;
    if (opened < 0)
        fail("cannot write " + quoted(path()) + ": " + causeOf(errno));
    return std::make_unique<Stream>(*this, opened);
}

void PendingFile::check() const
{
    if (!failure.empty())
        fail(failure);
}

// Without --overwrite the rename itself refuses a target that appeared
// meanwhile, where the file system can say so.
void PendingFile::commit()
{
    check();
    const auto moveFailed = [this](int error)
    { fail("cannot move the finished file to " + quoted(target) + ": " + causeOf(error)); };
    if (!overwrite)
    {
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0)
        {
            committed = true;
            return;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EEXIST)
            moveFailed(errno);
    }
    checkTarget(target, overwrite);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        moveFailed(errno);
    committed = true;
}

void checkTarget(const std::string& path, bool overwrite)
{
    if (path.empty())
        fail("the output's name is empty");
    const auto name = nameOf(path);
    if (name.empty() || name == "." || name == "..")
        fail(quoted(path) + " names a folder; the output needs a file name");
    struct stat about = {};
    if (::lstat(path.c_str(), &about) != 0)
    {
        if (errno != ENOENT)
            fail("cannot write " + quoted(path) + ": " + causeOf(errno));
        const auto folder = folderOf(path);
        struct stat parent = {};
        if (::stat(folder.empty() ? "." : folder.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode))
            fail("no folder " + quoted(folder) + " for " + quoted(path));
        return;
    }
    if (S_ISLNK(about.st_mode))
    {
        struct stat led = {};
        if (::stat(path.c_str(), &led) == 0 && !S_ISREG(led.st_mode))
            fail(quoted(path) + " is a link to " + kindOf(led.st_mode) +
                 "; only a regular file is replaced");
        if (!overwrite)
            fail(quoted(path) +
                 " exists; use --overwrite to replace it (the link, not what it leads to)");
        return;
    }
    if (!S_ISREG(about.st_mode))
        fail(quoted(path) + " is " + kindOf(about.st_mode) + "; only a regular file is replaced");
    if (!overwrite)
        fail(quoted(path) + " exists; use --overwrite to replace it");
}

} // namespace Render
