/*
 * Gives tests the built plugin and a scripted one, each created on first use and kept for the rest
 * of the process. The functions that script or question the fake find their entry points by name
 * through fakePlugin's handle, so they reach the same library as that plugin object.
 */
#include "Support/VisionTesting.h"

#include <dlfcn.h>

namespace VisionTesting {

QString builtPluginPath()
{
    return QStringLiteral(QUILLET_BUILD_DIR "/lib/quillet/libQuilletVision.so");
}

VisionOCR::Plugin &builtPlugin()
{
    static VisionOCR::Plugin plugin(builtPluginPath());
    return plugin;
}

VisionOCR::Plugin &fakePlugin()
{
    static VisionOCR::Plugin plugin(
        QStringLiteral(QUILLET_BUILD_DIR "/tests/libFakeQuilletVision.so"));
    return plugin;
}

void setFakeReplies(const char *lines, const char *scan, bool null, int available)
{
    // dlsym returns an untyped address, so this type must match the fake's own function. A missing
    // symbol skips the call.
    auto set = reinterpret_cast<void (*)(const char *, const char *, int, int)>(
        ::dlsym(fakePlugin().handle(), "fake_vision_set"));
    if (set)
        set(lines, scan, null ? 1 : 0, available);
}

FakeCounts fakeCounts()
{
    FakeCounts counts;
    auto read = reinterpret_cast<void (*)(int *, int *, int *)>(
        ::dlsym(fakePlugin().handle(), "fake_vision_counts"));
    // Without the symbol the counts stay at 0.
    if (read)
        read(&counts.open, &counts.released, &counts.stray);
    return counts;
}

void holdFakeRecognition(bool hold)
{
    auto set = reinterpret_cast<void (*)(int)>(::dlsym(fakePlugin().handle(), "fake_vision_hold"));
    if (set)
        set(hold ? 1 : 0);
}

int fakeRecognitionsWaiting()
{
    auto read = reinterpret_cast<int (*)()>(::dlsym(fakePlugin().handle(), "fake_vision_waiting"));
    return read ? read() : 0;
}

} // namespace VisionTesting
