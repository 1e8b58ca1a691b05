#pragma once

#include "Quillet/Capture/FileLoader.h"

#include <QString>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct ChildPeak
{
    double mebibytes = 0;
    bool loaded = false;
};

// The peak resident memory of a child that opens the picture as the window does and then exits,
// and whether the picture loaded.
inline ChildPeak childPeakLoading(const QString &path)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(FileLoader::loadImage(path, 2) ? 0 : 1);
    int status = 0;
    // This child's own figure: RUSAGE_CHILDREN would give the largest of every child so far.
    struct rusage usage
    {
    };
    ::wait4(child, &status, 0, &usage);
    return { double(usage.ru_maxrss) / 1024, WIFEXITED(status) && WEXITSTATUS(status) == 0 };
}
