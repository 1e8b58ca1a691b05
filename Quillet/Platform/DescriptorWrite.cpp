/*
 * Writes a buffer to a descriptor by repeating write until no bytes remain.
 */
#include "Quillet/Platform/DescriptorWrite.h"

#include <cerrno>

#include <unistd.h>

namespace DescriptorWrite {

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        // Zero also ends the loop, which could otherwise spin without progress.
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace DescriptorWrite
