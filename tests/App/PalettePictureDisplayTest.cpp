// A palette picture through the real application's doors (the share handoff, then a paste from
// another program's clipboard) under a window manager and a compositor, as a desktop runs it,
// then zoomed out. Drawn as it came (indexed, at a device pixel ratio of 2), it crashed the
// canvas's resampling.
#include "Support/ApplicationLaunch.h"
#include "Support/X11Desktop.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ApplicationTesting::FreshUser;
using ApplicationTesting::outputOf;

const QColor kGreen(0x20, 0xa0, 0x60);
const QColor kPurple(0xa0, 0x20, 0x90);
// The display's backing scale the application sees: the picture comes in at ratio 2, which is
// where Qt's resampling of an indexed picture lost its colour table.
constexpr int kScale = 2;

// Waits with this process's own event loop running, so that it can serve the clipboard meanwhile.
bool eventuallyServing(const std::function<bool()> &condition, int milliseconds = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// Whether a selection (the compositor's, the window manager's) has an owner on screen 0.
// The picture: 500 × 300, green with a white "x", written as a palette PNG with text.
QByteArray palettePng(QColor colour)
{
    QImage picture(500, 300, QImage::Format_RGB32);
    picture.fill(colour);
    {
        QPainter painter(&picture);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(40);
        painter.setFont(font);
        painter.drawText(40, 160, QStringLiteral("x"));
    }
    QImage indexed = picture.convertToFormat(QImage::Format_Indexed8);
    indexed.setText(QStringLiteral("Software"), QStringLiteral("a painting program"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    indexed.save(&buffer, "png");
    return bytes;
}

// How wide the screen shows the picture's colour, in device pixels: 0 before the canvas has drawn
// it.
int shownWidth(QColor colour)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
    int left = shot.width();
    int right = -1;
    for (int y = 0; y < shot.height(); y += 5) {
        const QRgb *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            if (std::abs(qRed(line[x]) - colour.red()) <= 2
                && std::abs(qGreen(line[x]) - colour.green()) <= 2
                && std::abs(qBlue(line[x]) - colour.blue()) <= 2) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right < left ? 0 : right - left + 1;
}

// Zooms the canvas out, which makes it resample the picture, and waits until it shows it smaller.
void expectDrawnZoomedOut(ApplicationTesting::Launch &launch, const QString &window, QColor colour)
{
    int full = 0;
    EXPECT_TRUE(eventuallyServing([&] { return (full = shownWidth(colour)) >= 400; }))
        << launch.log().toStdString();
    outputOf(QStringLiteral("xdotool"),
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    outputOf(QStringLiteral("xdotool"),
        { QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
            QStringLiteral("ctrl+minus") });
    EXPECT_TRUE(eventuallyServing([&] {
        const int shown = shownWidth(colour);
        return (shown > 0 && shown < full - 20) || launch.process().state() != QProcess::Running;
    })) << launch.log().toStdString();
    EXPECT_EQ(launch.process().state(), QProcess::Running) << launch.log().toStdString();
}

// The note the editor shows: the active session's folder name.
QString activeNote(const FreshUser &user)
{
    QFile marker(user.path("data") + QStringLiteral("/Quillet/sessions/active.uuid"));
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(marker.readAll().trimmed());
}

} // namespace

TEST(PalettePictureDisplay, LandsThroughTheShareAndThePasteAndIsDrawnUnderACompositor)
{
    if (X11Desktop::selectionOwned("WM_S0") || X11Desktop::selectionOwned("_NET_WM_CM_S0"))
        GTEST_SKIP() << "another window manager or compositor runs on this display";
    const X11Desktop::WindowManager windowManager;
    ASSERT_TRUE(windowManager.ready()) << "openbox is in scripts/packages.txt";
    const X11Desktop::Compositor compositor;
    ASSERT_TRUE(compositor.ready()) << "xcompmgr is in scripts/packages.txt";

    const QByteArray png = palettePng(kGreen);
    ASSERT_EQ(int(uint8_t(png[25])), 3); // colour type 3: palette
    FreshUser user;
    QProcessEnvironment environment = user.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(kScale));
    ApplicationTesting::Launch launch(environment);
    QString window;
    ASSERT_TRUE(eventuallyServing([&] {
        window = outputOf(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^Quillét$") })
                     .section(u'\n', 0, 0);
        return !window.isEmpty();
    })) << launch.log().toStdString();
    // The window: its stored 800 × 620 frame.
    outputOf(QStringLiteral("xdotool"),
        { QStringLiteral("windowsize"), QStringLiteral("--sync"), window, QStringLiteral("800"),
            QStringLiteral("620") });

    // The share door.
    const QString shared = user.path("cache") + QStringLiteral("/p.png");
    {
        QFile file(shared);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
    QProcess share;
    share.setProcessEnvironment(environment);
    share.start(ApplicationTesting::sharePath(), { shared });
    ASSERT_TRUE(share.waitForFinished(15000));
    ASSERT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();
    // Saved at one picture pixel per device pixel, then drawn.
    QJsonObject session;
    ASSERT_TRUE(eventuallyServing([&] { return !(session = user.activeSession()).isEmpty(); }))
        << launch.log().toStdString();
    EXPECT_EQ(
        session.value(QStringLiteral("pointSize")).toObject().value(u"w").toDouble(), 500 / kScale);
    EXPECT_EQ(
        session.value(QStringLiteral("pointSize")).toObject().value(u"h").toDouble(), 300 / kScale);
    expectDrawnZoomedOut(launch, window, kGreen);
    ASSERT_EQ(launch.process().state(), QProcess::Running);

    // The paste door: this process owns the clipboard and serves another palette picture as a
    // PNG.
    const QString shownNote = activeNote(user);
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), palettePng(kPurple));
    QGuiApplication::clipboard()->setMimeData(data);
    outputOf(QStringLiteral("xdotool"),
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    outputOf(QStringLiteral("xdotool"),
        { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+v") });
    // It replaces the note; the window draws it and lives on.
    EXPECT_TRUE(eventuallyServing([&] {
        const QString note = activeNote(user);
        return !note.isEmpty() && note != shownNote;
    })) << launch.log().toStdString();
    expectDrawnZoomedOut(launch, window, kPurple);
    EXPECT_TRUE(launch.quit()) << launch.log().toStdString();
}
