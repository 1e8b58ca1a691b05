/*
 * Keeps one future behind a mutex for the whole process: the first prepare() starts filling it on
 * a worker, and take() hands out its result or makes a blank canvas on the calling thread.
 */
#include "Quillet/App/StandbyCanvas.h"

#include "Quillet/Capture/FileLoader.h"

#include <future>
#include <mutex>

namespace {

struct Prepared
{
    std::mutex mutex;
    bool started = false;
    std::future<ScreenshotImage> surface;
};

Prepared &prepared()
{
    static Prepared instance;
    return instance;
}

} // namespace

namespace StandbyCanvas {

void prepare()
{
    Prepared &p = prepared();
    std::lock_guard lock(p.mutex);
    if (p.started)
        return;
    p.started = true;
    p.surface = std::async(std::launch::async, [] { return FileLoader::blankCanvas(kPoints); });
}

ScreenshotImage take()
{
    Prepared &p = prepared();
    std::unique_lock lock(p.mutex);
    // get() leaves the future invalid, so a second take() falls through.
    if (p.surface.valid())
        return p.surface.get();
    lock.unlock();
    return FileLoader::blankCanvas(kPoints);
}

} // namespace StandbyCanvas
