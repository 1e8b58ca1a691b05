#include "QuilletVision/QuilletVision.h"
#include "Support/TextPicture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// The plugin's four entry points, resolved from the library the build made.
struct PluginApi
{
    int (*available)() = nullptr;
    char *(*lines)(const quillet_vision_image *) = nullptr;
    char *(*scan)(const quillet_vision_image *) = nullptr;
    void (*release)(char *) = nullptr;
};

const PluginApi &plugin()
{
    static const PluginApi api = [] {
        PluginApi result;
        void *handle = ::dlopen(QUILLET_BUILD_DIR "/lib/quillet/libQuilletVision.so", RTLD_NOW);
        if (!handle)
            return result;
        result.available = reinterpret_cast<int (*)()>(::dlsym(handle, "quillet_vision_available"));
        result.lines = reinterpret_cast<char *(*)(const quillet_vision_image *)>(
                ::dlsym(handle, "quillet_vision_lines_json"));
        result.scan = reinterpret_cast<char *(*)(const quillet_vision_image *)>(
                ::dlsym(handle, "quillet_vision_scan_json"));
        result.release = reinterpret_cast<void (*)(char *)>(::dlsym(handle, "quillet_vision_free"));
        return result;
    }();
    return api;
}

QByteArray call(char *(*entryPoint)(const quillet_vision_image *), const quillet_vision_image *image)
{
    char *json = entryPoint(image);
    if (!json)
        return {};
    QByteArray copy(json);
    plugin().release(json);
    return copy;
}

QByteArray call(char *(*entryPoint)(const quillet_vision_image *), const QImage &image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const quillet_vision_image pixels { rgba.width(), rgba.height(), int32_t(rgba.bytesPerLine()),
                                        rgba.constBits() };
    return call(entryPoint, &pixels);
}

} // namespace

TEST(VisionPluginExplore, Dump)
{
    ASSERT_TRUE(plugin().lines);
    TextPicture light(QSize(900, 420), Qt::white);
    light.add("The quick brown fox jumps", QPoint(20, 40), "DejaVu Sans", 16, Qt::black);
    light.add("over the lazy dog 2024", QPoint(20, 90), "DejaVu Serif", 24, QColor(40, 40, 40));
    light.add("Monospaced line of code();", QPoint(20, 150), "DejaVu Sans Mono", 20, Qt::black);
    light.add("Left column text", QPoint(20, 220), "DejaVu Sans", 18, Qt::black);
    light.add("Right column words", QPoint(560, 220), "DejaVu Sans", 18, Qt::black);
    light.add("Small print at twelve", QPoint(20, 280), "DejaVu Sans", 12, Qt::black);
    light.add("Mail jane.doe@example.com now", QPoint(20, 340), "DejaVu Sans", 18, Qt::black);
    light.add("Call (555) 123-4567 or 4111 1111 1111 1111", QPoint(20, 390), "DejaVu Sans", 18, Qt::black);
    qDebug().noquote() << call(plugin().scan, light.image());
    for (auto &l : light.lines()) qDebug() << l.text << l.ink;

    TextPicture dark(QSize(600, 200), QColor(30, 30, 30));
    dark.add("Dark mode editor text", QPoint(20, 50), "DejaVu Sans", 16, QColor(220, 220, 220));
    dark.add("Second light line here", QPoint(20, 120), "DejaVu Sans Mono", 14, Qt::white);
    qDebug().noquote() << call(plugin().lines, dark.image());

    TextPicture mixed(QSize(900, 300), Qt::white);
    {
        QPainter painter(const_cast<QImage *>(&mixed.image()));
        painter.fillRect(QRect(0, 0, 300, 300), QColor(35, 35, 40));
    }
    mixed.add("Sidebar entry one", QPoint(20, 50), "DejaVu Sans", 15, QColor(210, 210, 210));
    mixed.add("Sidebar entry two", QPoint(20, 100), "DejaVu Sans", 15, QColor(210, 210, 210));
    mixed.add("Document body text here", QPoint(340, 50), "DejaVu Sans", 15, Qt::black);
    mixed.add("More of the document", QPoint(340, 100), "DejaVu Sans", 15, Qt::black);
    qDebug().noquote() << call(plugin().lines, mixed.image());

    TextPicture clear(QSize(500, 120), Qt::transparent);
    clear.add("Ink on nothing at all", QPoint(20, 60), "DejaVu Sans", 20, Qt::black);
    qDebug().noquote() << call(plugin().lines, clear.image());
}
