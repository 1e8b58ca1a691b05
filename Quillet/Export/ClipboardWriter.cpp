#include "Quillet/Export/ClipboardWriter.h"

#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/Flattener.h"
#include "Quillet/Export/PngEncoder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

const QString kPngType = QStringLiteral("image/png");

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

// Copy is the most frequent action and the user waits for it: the fast effort. The copy is not
// stripped, since the encoder writes nothing but the picture itself.
std::optional<QByteArray> pngData(const QImage &image)
{
    return PngEncoder::encode(image, PngEncoder::Effort::fast);
}

} // namespace ClipboardWriter
