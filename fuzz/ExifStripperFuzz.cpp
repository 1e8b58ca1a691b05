// The metadata stripper on PNG and JPEG bytes: it only ever removes, so what comes back is never
// longer than what went in, and stripping again changes nothing.
#include "fuzz/FuzzSupport.h"

#include "Quillet/Export/ExifStripper.h"

#include <QBuffer>
#include <QImage>
#include <QMimeDatabase>

#include <cstdlib>

std::vector<QByteArray> fuzzSeeds()
{
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 40, 180));
    std::vector<QByteArray> seeds;
    for (const char *format : { "png", "jpg" }) {
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        image.setText(QStringLiteral("Comment"), QStringLiteral("secret"));
        image.save(&buffer, format);
        seeds.push_back(encoded);
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QMimeDatabase database;
    static const QMimeType png = database.mimeTypeForName(QStringLiteral("image/png"));
    static const QMimeType jpeg = database.mimeTypeForName(QStringLiteral("image/jpeg"));
    const QByteArray input = FuzzSupport::bytes(data, size);
    for (const QMimeType &type : { png, jpeg }) {
        const QByteArray stripped = ExifStripper::strip(input, type);
        if (stripped.size() > input.size())
            std::abort();
        if (ExifStripper::strip(stripped, type) != stripped)
            std::abort();
    }
    return 0;
}
