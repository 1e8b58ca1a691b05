// The text-recognition plugin's two entry points, opened with dlopen as the application opens it,
// on pictures and picture descriptions made from the input.
#include "fuzz/FuzzSupport.h"

#include "QuilletVision/QuilletVision.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Plugin
{
    char *(*lines)(const quillet_vision_image *) = nullptr;
    char *(*scan)(const quillet_vision_image *) = nullptr;
    void (*release)(char *) = nullptr;
};

const Plugin &plugin()
{
    static const Plugin loaded = [] {
        Plugin api;
        void *handle = ::dlopen(QUILLET_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "cannot open the plugin: %s\n", ::dlerror());
            std::exit(1);
        }
        api.lines
            = reinterpret_cast<decltype(api.lines)>(::dlsym(handle, "quillet_vision_lines_json"));
        api.scan
            = reinterpret_cast<decltype(api.scan)>(::dlsym(handle, "quillet_vision_scan_json"));
        api.release
            = reinterpret_cast<decltype(api.release)>(::dlsym(handle, "quillet_vision_free"));
        return api;
    }();
    return loaded;
}

// Every answer is JSON of the promised shape.
void expectJson(char *json, bool array)
{
    if (!json)
        std::abort();
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (array ? !document.isArray() : !document.isObject())
        std::abort();
    plugin().release(json);
}

} // namespace

// The input: one byte of mode, two bytes each of width and height, then pixels.
std::vector<QByteArray> fuzzSeeds()
{
    QImage text(160, 40, QImage::Format_RGBA8888);
    text.fill(Qt::white);
    {
        QPainter painter(&text);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(18);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(6, 26), QStringLiteral("mail a@b.io"));
    }
    QByteArray seed(1, '\0');
    for (int value : { text.width(), text.height() })
        seed.append(char(value >> 8)).append(char(value));
    for (int y = 0; y < text.height(); ++y)
        seed.append(reinterpret_cast<const char *>(text.constScanLine(y)), 4 * text.width());
    QByteArray wide(1, '\x01');
    wide.append("\xff\xff\x00\x01", 4);
    wide.append(QByteArray(64, '\x80'));
    return { seed, wide };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    // Mode 1 stretches the width by 32, so sides past what Tesseract takes come up too.
    const int mode = data[0] % 2;
    int width = (data[1] << 8) | data[2];
    const int height = std::max(1, (data[3] << 8) | data[4]);
    if (mode == 1)
        width *= 32;
    width = std::max(1, width);
    // Tesseract's own time grows with the area (a noisy megapixel takes seconds); long thin
    // pictures are where the plugin's own limits lie.
    if (int64_t(width) * height > (height <= 4 ? 4'000'000 : 250'000))
        return 0;
    // The pixels are the input repeated, so a short input still fills a large picture.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    const size_t available = size - 5;
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = available ? data[5 + i % available] : 0xFF;
    const quillet_vision_image image { width, height, 4 * width, pixels.data() };
    expectJson(plugin().lines(&image), true);
    expectJson(plugin().scan(&image), false);
    return 0;
}
