#pragma once

#include <QtGlobal>

// Writing to an open file descriptor, for the code that must hold the descriptor itself (atomic
// outputs, files checked by their descriptor).
namespace DescriptorWrite {

// Writes all `size` bytes, going on after a short write or a signal; false on an error or when
// nothing more can be written.
bool writeAll(int fd, const char *data, qint64 size);

} // namespace DescriptorWrite
