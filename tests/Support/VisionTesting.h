#pragma once

#include "Quillet/OCR/VisionOCR.h"

// The plugins the build makes, for tests that go through dlopen.
namespace VisionTesting {

QString builtPluginPath();
// The real plugin.
VisionOCR::Plugin &builtPlugin();

// The stand-in plugin with scripted replies (tests/QuilletVision/FakeVisionPlugin.cpp).
VisionOCR::Plugin &fakePlugin();
void setFakeReplies(const char *lines, const char *scan, bool null = false, int available = 1);
struct FakeCounts
{
    int open = 0;
    int released = 0;
    int stray = 0;
};
FakeCounts fakeCounts();
// Makes the stand-in's recognitions wait until released; and how many wait now.
void holdFakeRecognition(bool hold);
int fakeRecognitionsWaiting();

} // namespace VisionTesting
