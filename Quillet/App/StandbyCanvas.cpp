#include "Quillet/App/StandbyCanvas.h"

#include "Quillet/Capture/FileLoader.h"

#include <future>
#include <mutex>
#include <optional>

namespace {

struct Prepared
{
    std::mutex mutex;
    std::optional<QSizeF> points;
    std::future<ScreenshotImage> surface;
};

Prepared &prepared()
{
    static Prepared instance;
    return instance;
}

} // namespace

namespace StandbyCanvas {

void prepare(QSizeF points)
{
    Prepared &p = prepared();
    std::lock_guard lock(p.mutex);
    if (p.points)
        return;
    p.points = points;
    p.surface
        = std::async(std::launch::async, [points] { return FileLoader::blankCanvas(points); });
}

ScreenshotImage take(QSizeF points)
{
    Prepared &p = prepared();
    std::unique_lock lock(p.mutex);
    if (p.points == points && p.surface.valid())
        return p.surface.get();
    lock.unlock();
    return FileLoader::blankCanvas(points);
}

} // namespace StandbyCanvas
