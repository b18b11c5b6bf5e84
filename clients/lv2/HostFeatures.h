#pragma once

#include <lv2/core/lv2.h>

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ZelFx::Lv2
{

// Whether the host's text is `uri`. Read through the kernel, which fails
// where the text is not readable instead of faulting: lv2file (0.95) lists,
// for a plug-in with a worker, a schedule feature it never fills in, whose URI
// is whatever its stack held.
inline bool hostTextIs(const char* text, const char* uri)
{
    if (text == nullptr)
        return false;
    const size_t size = std::strlen(uri) + 1;
    std::string copy(size, '\0');
    const iovec local{copy.data(), size};
    const iovec remote{const_cast<char*>(text), size};
    const ssize_t read = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    // Where the kernel refuses the call itself, the host's word stands.
    if (read < 0 && errno != EFAULT)
        return std::strcmp(text, uri) == 0;
    // Short of a fault, a text that ends early ends in the copy.
    return read > 0 && std::strcmp(copy.c_str(), uri) == 0;
}

inline const void* feature(const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (hostTextIs((*f)->URI, uri))
            return (*f)->data;
    return nullptr;
}

} // namespace ZelFx::Lv2
