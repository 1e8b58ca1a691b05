#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// Each target defines its seeds: a few well-formed inputs, built in code, for the fuzzer to
// start from. FuzzSupport.cpp writes them into $QUILLET_FUZZ_WRITE_SEEDS and exits when that is
// set, so the corpus needs no files in the repository.
std::vector<QByteArray> fuzzSeeds();

namespace FuzzSupport {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A file of this process's own in a temporary folder, rewritten with each input.
QString scratchFile(const QByteArray &contents, const QString &name);

} // namespace FuzzSupport
