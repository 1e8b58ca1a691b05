#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/ClipboardWriter.h"

#include "Support/ChildTestRun.h"
#include "Support/WaylandTesting.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A note copied in the application is what another Wayland client pastes: wl-paste reads the
// same PNG back while the application owns the selection.
TEST(ClipboardOnWayland, ACopiedNoteIsReadBackWithWlPaste)
{
    if (!WaylandTesting::sessionAvailable())
        GTEST_SKIP() << "no Wayland compositor (scripts/test starts one)";
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Qt's Wayland platform leaves its protocol objects and the clipboard's data to the end of
    // the process; the leak checker would fail the child for them.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
    EXPECT_TRUE(runTestsInChild(QStringLiteral("ClipboardOnWaylandChild.*"), environment));
}

class BlankWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
};

QByteArray pasted(const QString &type)
{
    QProcess paste;
    paste.setProcessEnvironment(WaylandTesting::sessionEnvironment());
    paste.start(QStringLiteral("wl-paste"), { QStringLiteral("--no-newline"), QStringLiteral("-t"), type });
    QElapsedTimer clock;
    clock.start();
    // The application answers the paste from its own event loop.
    while (paste.state() != QProcess::NotRunning && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        paste.waitForFinished(10);
    }
    return paste.exitCode() == 0 ? paste.readAllStandardOutput() : QByteArray();
}

// Runs in the child, on the compositor.
TEST(ClipboardOnWaylandChild, CopyThenPaste)
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        GTEST_SKIP() << "runs on the Wayland platform only, as a child of the test above";
    // A selection belongs to a client with keyboard focus; a virtual keyboard gives the seat one.
    BlankWindow window;
    window.setTitle(QStringLiteral("quillet-clipboard"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QProcess key;
    key.setProcessEnvironment(WaylandTesting::sessionEnvironment());
    key.start(QStringLiteral("wtype"), { QStringLiteral("-s"), QStringLiteral("300"),
                                            QStringLiteral("-k"), QStringLiteral("Shift_L") });
    ASSERT_TRUE(WaylandTesting::waitUntil([&] { return key.state() == QProcess::NotRunning; }));

    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30));
    ScreenshotImage screenshot { picture, 1, std::nullopt };
    ASSERT_TRUE(ClipboardWriter::copyFlattened(
        screenshot, {}, CanvasPadding::zero(), MarginColor::white));
    const QByteArray copied = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png"));
    ASSERT_TRUE(copied.startsWith("\x89PNG"));

    const QByteArray back = pasted(QStringLiteral("image/png"));
    EXPECT_EQ(back, copied);
    const QImage image = QImage::fromData(back);
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(image.pixel(20, 15), qRgb(10, 200, 30));
}

} // namespace
