#pragma once

#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/CanvasPadding.h"

#include <QImage>
#include <QString>

// Version n of the note that the crash test's child saves over and over: its picture, layers,
// margin and file name all follow from n, so a loaded note shows whether its parts belong to the
// same save. The picture's size changes as a crop would change it, and it changes only every
// second version, so the writer also takes its path for an unchanged picture.
namespace SessionStoreCrashNote {

inline QSize pixelSize(int n)
{
    return QSize(64 + n % 37, 48 + n % 23);
}

inline QRgb colour(int n)
{
    return qRgb(n % 256, (n / 256) % 256, 77);
}

inline int pictureVersion(int n)
{
    return n - n % 2;
}

inline ScreenshotImage picture(int n)
{
    QImage image(pixelSize(pictureVersion(n)), QImage::Format_RGB32);
    image.fill(colour(pictureVersion(n)));
    image.setDevicePixelRatio(2);
    return ScreenshotImage { image, 2, QRectF(0, 0, image.width() / 2.0, image.height() / 2.0) };
}

inline LayerList layers(int n)
{
    LayerList list;
    for (int i = 0; i <= n % 5; ++i)
        list.push_back(std::make_shared<RectLayer>(QPointF(i, i), QPointF(n % 1000, n / 1000)));
    return list;
}

inline CanvasPadding padding(int n)
{
    return n % 3 == 0 ? CanvasPadding(n % 7, 1, 2, 3) : CanvasPadding();
}

inline QString filename(int n)
{
    return QString::number(n);
}

} // namespace SessionStoreCrashNote
