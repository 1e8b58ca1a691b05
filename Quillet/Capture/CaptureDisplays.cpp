/*
 * Lists the displays, from a replaceable provider or from Qt's screens, and converts between Qt's
 * y-down geometry and y-up global points. Both conversions are relative to the primary display, so
 * the same primary geometry must be used in each direction.
 */
#include "Quillet/Capture/CaptureDisplays.h"

#include <QGuiApplication>
#include <QMutex>
#include <QScreen>

namespace {

QMutex providerLock;
CaptureDisplays::Provider &provider()
{
    static CaptureDisplays::Provider current;
    return current;
}

} // namespace

namespace CaptureDisplays {

QList<CaptureDisplay> displays()
{
    // The provider is copied under the lock but called outside it, so it may call setProvider
    // itself without a deadlock.
    Provider chosen;
    {
        QMutexLocker locker(&providerLock);
        chosen = provider();
    }
    if (chosen)
        return chosen();
    if (!qGuiApp)
        return {};
    return fromScreens(QGuiApplication::screens(), QGuiApplication::primaryScreen());
}

void setProvider(Provider replacement)
{
    QMutexLocker locker(&providerLock);
    provider() = std::move(replacement);
}

QList<CaptureDisplay> fromScreens(const QList<QScreen *> &screens, const QScreen *primary)
{
    QList<const QScreen *> ordered;
    // If the primary is null or not in the list, the first screen given becomes the reference for
    // all frames.
    if (primary && screens.contains(const_cast<QScreen *>(primary)))
        ordered.append(primary);
    for (const QScreen *screen : screens) {
        if (screen != primary)
            ordered.append(screen);
    }
    QList<CaptureDisplay> result;
    if (ordered.isEmpty())
        return result;
    const QRect primaryGeometry = ordered.first()->geometry();
    for (const QScreen *screen : ordered) {
        result.append({ globalFromQt(QRectF(screen->geometry()), primaryGeometry),
            screen->geometry(), screen->devicePixelRatio() });
    }
    return result;
}

// With a 1920 x 1080 primary at (0, 0), a rectangle at y 50 with height 100 ends at 150, so its
// global y is 1080 - 150 = 930.
QRectF globalFromQt(const QRectF &qtRect, const QRect &primaryGeometry)
{
    // Qt's bottom edge of a QRect is one short of its far edge; use the far edge.
    const double primaryBottom = primaryGeometry.y() + primaryGeometry.height();
    return QRectF(qtRect.x() - primaryGeometry.x(), primaryBottom - (qtRect.y() + qtRect.height()),
        qtRect.width(), qtRect.height());
}

// The exact inverse: 1080 - (930 + 100) gives 50 again.
QRectF qtFromGlobal(const QRectF &globalRect, const QRect &primaryGeometry)
{
    const double primaryBottom = primaryGeometry.y() + primaryGeometry.height();
    return QRectF(globalRect.x() + primaryGeometry.x(),
        primaryBottom - (globalRect.y() + globalRect.height()), globalRect.width(),
        globalRect.height());
}

// Needs a running QGuiApplication. Destroying `context` also ends the connections.
QList<QMetaObject::Connection> watchDisplayChanges(QObject *context, std::function<void()> changed)
{
    QList<QMetaObject::Connection> connections;
    auto *app = qGuiApp;
    connections.append(QObject::connect(app, &QGuiApplication::screenAdded, context, changed));
    connections.append(QObject::connect(app, &QGuiApplication::screenRemoved, context, changed));
    connections.append(
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, context, changed));
    for (QScreen *screen : QGuiApplication::screens())
        connections.append(QObject::connect(screen, &QScreen::geometryChanged, context, changed));
    return connections;
}

} // namespace CaptureDisplays
