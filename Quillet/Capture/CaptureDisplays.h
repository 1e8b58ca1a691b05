#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>

#include <functional>

class QScreen;

// One display as capture sees it.
struct CaptureDisplay
{
    // In global points: origin at the primary display's lower-left corner, y up.
    QRectF frame;
    // Qt's own global geometry of the screen (y down), in device-independent pixels.
    QRect geometry;
    double backingScale = 1;
};

// The displays capture works against, primary first. The application's screens unless a test
// provides others, so geometry across several displays can be tested anywhere.
namespace CaptureDisplays {

using Provider = std::function<QList<CaptureDisplay>()>;

// The current list: empty when no display is attached.
QList<CaptureDisplay> displays();
// Replaces the source of the list; an empty provider restores the application's screens.
void setProvider(Provider provider);

// The given screens, the primary one first, with frames converted to global points.
QList<CaptureDisplay> fromScreens(const QList<QScreen *> &screens, const QScreen *primary);

// Between Qt's global geometry (y down) and global points (y up), given the primary display's Qt
// geometry.
QRectF globalFromQt(const QRectF &qtRect, const QRect &primaryGeometry);
QRectF qtFromGlobal(const QRectF &globalRect, const QRect &primaryGeometry);

// Calls `changed` (in `context`'s thread) when a display comes, goes, moves, resizes or becomes
// the primary one: what ends an overlay or a countdown. Disconnect the returned connections to
// stop.
QList<QMetaObject::Connection> watchDisplayChanges(QObject *context, std::function<void()> changed);

} // namespace CaptureDisplays
