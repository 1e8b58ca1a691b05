#include "Quillet/Export/ClipboardWriter.h"

#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/Flattener.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>

namespace {

const QString kPngType = QStringLiteral("image/png");

// The same encoder as a saved PNG; the clipboard's copy is not stripped, since it never carries
// more than the flattened picture itself.
std::optional<QByteArray> pngData(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace

namespace ClipboardWriter {

bool copyFlattened(const ScreenshotImage &screenshot, const LayerList &layers,
    const CanvasPadding &padding, MarginColor marginColor)
{
    const std::optional<QImage> flattened
        = Flattener::flatten(screenshot, layers, padding, marginColor);
    if (!flattened)
        return false;
    const std::optional<QByteArray> png = pngData(*flattened);
    if (!png)
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;

    clipboard->clear();
    auto *data = new QMimeData;
    data->setData(kPngType, *png);
    clipboard->setMimeData(data);
    const QMimeData *now = clipboard->mimeData();
    return now && now->data(kPngType) == *png;
}

} // namespace ClipboardWriter
