// The image import from a file: size check and decode, every raster format the readers know.
#include "fuzz/FuzzSupport.h"

#include "Quillet/Capture/FileLoader.h"

#include <QBuffer>
#include <QImage>

std::vector<QByteArray> fuzzSeeds()
{
    QImage image(9, 7, QImage::Format_ARGB32);
    image.fill(QColor(20, 120, 220, 200));
    image.setText(QStringLiteral("Author"), QStringLiteral("someone"));
    std::vector<QByteArray> seeds;
    for (const char *format : { "png", "jpg", "gif", "bmp", "tiff", "webp", "ico" }) {
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, format))
            seeds.push_back(encoded);
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The name says PNG whatever the bytes are, as a renamed file would.
    const QString path
        = FuzzSupport::scratchFile(FuzzSupport::bytes(data, size), QStringLiteral("input.png"));
    FileLoader::validateImportSize(path);
    const auto loaded = FileLoader::loadImage(path, 2);
    if (loaded && loaded.value().image.isNull())
        __builtin_trap();
    return 0;
}
