// Two windows of known colours for the wayland tests, one per output (the compositor's rules
// place them by title). Each is split into two halves of flat colour with a checkerboard of
// single buffer pixels in its top-left corner, so a grab off by one pixel or at the wrong scale
// shows. (Qt 6.4 may keep a ratio of 1 on a scale-2 output; the compositor then doubles each.)

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>

#include <cstdio>

namespace {

class PatternWindow : public QRasterWindow
{
public:
    PatternWindow(int index, QColor first, QColor second)
        : m_first(first)
        , m_second(second)
        , m_vertical(index == 1)
    {
        setTitle(QStringLiteral("quillet-pattern-%1").arg(index));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect all(QPoint(), size());
        if (m_vertical) {
            painter.fillRect(QRect(0, 0, all.width() / 2, all.height()), m_first);
            painter.fillRect(
                QRect(all.width() / 2, 0, all.width() - all.width() / 2, all.height()), m_second);
        } else {
            painter.fillRect(QRect(0, 0, all.width(), all.height() / 2), m_first);
            painter.fillRect(
                QRect(0, all.height() / 2, all.width(), all.height() - all.height() / 2), m_second);
        }
        // 32 × 32 buffer pixels at (8, 8) points.
        const qreal dpr = devicePixelRatio();
        QImage checker(32, 32, QImage::Format_RGB32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                checker.setPixel(x, y, (x + y) % 2 ? 0xFF000000u : 0xFFFFFFFFu);
        checker.setDevicePixelRatio(dpr);
        painter.drawImage(QPointF(8, 8), checker);
    }

private:
    QColor m_first, m_second;
    bool m_vertical;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    PatternWindow left(1, QColor(0xFF, 0x00, 0x00), QColor(0x00, 0x00, 0xFF));
    PatternWindow right(2, QColor(0x00, 0xFF, 0x00), QColor(0xFF, 0xFF, 0x00));
    left.show();
    right.show();
    std::printf("shown\n");
    std::fflush(stdout);
    return app.exec();
}
