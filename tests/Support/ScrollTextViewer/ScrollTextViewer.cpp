// A text viewer for the scrolling capture's tests: a page of numbered lines in a monospaced font,
// lines that look alike row for row, in a window a real window manager places and the wheel
// scrolls. It talks on its standard streams:
//   out "ready X Y W H S M"  once shown: the viewport's rectangle on the X screen, the pixels one
//                         wheel notch scrolls and the largest scroll position
//   out "scroll V"        after every change of the scroll position, in pixels, once repainted
//   in  "render PATH"     writes the whole page as the viewport paints it, top to bottom, to a PNG
//                         and answers "rendered PATH" (the scroll position is put back)
//   in  "quit"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString page(int lines)
{
    QString text;
    for (int line = 1; line <= lines; ++line)
        text += QStringLiteral("%1  the quick brown fox jumps over the lazy dog\n")
                    .arg(line, 3, 10, QLatin1Char('0'));
    return text;
}

class Viewer : public QTextBrowser
{
public:
    Viewer()
    {
        setWindowTitle(QStringLiteral("quillet-scroll-text-viewer"));
        setWindowFlag(Qt::FramelessWindowHint);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::NoWrap);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(13);
        font.setStyleHint(QFont::Monospace);
        setFont(font);
        document()->setDefaultFont(font);
        QPalette colours = palette();
        colours.setColor(QPalette::Base, Qt::white);
        colours.setColor(QPalette::Text, Qt::black);
        setPalette(colours);
        setPlainText(page(400));
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            if (m_rendering)
                return;
            // Painted before it is told, so a grab after the line sees this position.
            viewport()->repaint();
            say(QStringLiteral("scroll %1").arg(value));
        });
    }

    void announce()
    {
        const QRect area(viewport()->mapToGlobal(QPoint(0, 0)), viewport()->size());
        const QScrollBar *bar = verticalScrollBar();
        say(QStringLiteral("ready %1 %2 %3 %4 %5 %6")
                .arg(area.x())
                .arg(area.y())
                .arg(area.width())
                .arg(area.height())
                .arg(bar->singleStep() * QApplication::wheelScrollLines())
                .arg(bar->maximum()));
    }

    void render(const QString &path)
    {
        QScrollBar *bar = verticalScrollBar();
        const int was = bar->value();
        const QSize view = viewport()->size();
        QImage whole(view.width(), bar->maximum() + view.height(), QImage::Format_RGB32);
        whole.fill(Qt::black);
        QPainter painter(&whole);
        m_rendering = true;
        for (int top = 0;; top += view.height()) {
            const int value = std::min(top, bar->maximum());
            bar->setValue(value);
            painter.drawImage(0, value, viewport()->grab().toImage());
            if (value == bar->maximum())
                break;
        }
        painter.end();
        bar->setValue(was);
        m_rendering = false;
        viewport()->repaint();
        say(whole.save(path, "PNG") ? QStringLiteral("rendered %1").arg(path)
                                    : QStringLiteral("failed %1").arg(path));
    }

    // Once on screen where the window manager put it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_announced && event->type() == QEvent::Expose && windowHandle()
            && watched == windowHandle() && windowHandle()->isExposed()) {
            m_announced = true;
            QTimer::singleShot(0, this, [this] { announce(); });
        }
        return QTextBrowser::eventFilter(watched, event);
    }

private:
    bool m_announced = false;
    bool m_rendering = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // x y width height of the window
    const QRect geometry = arguments.size() >= 5 ? QRect(arguments[1].toInt(), arguments[2].toInt(),
                               arguments[3].toInt(), arguments[4].toInt())
                                                 : QRect(200, 150, 520, 600);

    Viewer viewer;
    viewer.setGeometry(geometry);
    viewer.winId();
    viewer.windowHandle()->installEventFilter(&viewer);
    viewer.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[512];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, got);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line == QLatin1String("quit"))
                app.quit();
            else if (line.startsWith(QLatin1String("render ")))
                viewer.render(line.mid(7));
        }
    });
    return app.exec();
}
