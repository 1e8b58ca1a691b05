/*
 * Feeds the readout partial updates, clicks it and grabs its pixels, then compares the results
 * with exact text, menu titles and blended colours. An update carries only the fields that change
 * and the others keep their values, so the steps of a test build on one another and cannot be
 * reordered. Menu tests click the widget, wait for the popup and read its actions; a triggered
 * action comes back through one of the two zoom callbacks. Widths are compared with the label's
 * own measurements, so they do not depend on one font.
 */
#include "Quillet/App/CornerReadoutView.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "Support/PixelAssertions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// The zoom menu a real click on the readout opened, or null.
QMenu *clickForMenu(CornerReadoutView &readout)
{
    QTest::mouseClick(&readout, Qt::LeftButton, {}, QPoint(5, 5));
    QMenu *menu = nullptr;
    // The popup may open only after the click has returned, so it is looked up again and again for
    // up to two seconds. Callers have to check for null.
    const bool opened = QTest::qWaitFor(
        [&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu != nullptr;
        },
        2000);
    return opened ? menu : nullptr;
}

QStringList titles(const QMenu *menu)
{
    QStringList result;
    for (const QAction *action : menu->actions())
        result << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return result;
}

// Returns a list rather than one title, so a second checked item would show up as a failure.
QStringList checkedTitles(const QMenu *menu)
{
    QStringList result;
    for (const QAction *action : menu->actions())
        if (action->isChecked())
            result << action->text();
    return result;
}
} // namespace

TEST(CornerReadoutView, TextFollowsEachUpdateAndKeepsWhatIsLeftOut)
{
    CornerReadoutView readout;
    EXPECT_TRUE(readout.label()->text().isEmpty());
    EXPECT_EQ(readout.zoomPercent(), 100);

    using Changes = CornerReadoutView::Changes;
    struct Step
    {
        const char *name;
        // Leaving imageSize out and setting it to an empty optional mean different things: the
        // first keeps "(image 1200 × 800)" in the text, the second removes it.
        Changes changes;
        QString text;
    };
    // Sizes drop their fraction while the zoom is rounded: 1200.7 shows as 1200, but 0.125 × 100 =
    // 12.5 shows as 13. In the last step infinity is held at the largest signed 64-bit number and
    // a NaN becomes 0.
    const Step steps[] = {
        { "sizes truncate, 75.5 rounds up", { .canvasSize = QSizeF(1200.7, 800.2), .zoom = 0.755 },
            QStringLiteral("1200 × 800 · 76% ▾") },
        { "0.285 × 100 lies just below 28.5", { .zoom = 0.285 },
            QStringLiteral("1200 × 800 · 28% ▾") },
        { "only a zoom keeps the sizes", { .zoom = 0.5 }, QStringLiteral("1200 × 800 · 50% ▾") },
        { "a margin shows the picture's size",
            { .canvasSize = QSizeF(1240, 860), .imageSize = QSizeF(1200.9, 800.5) },
            QStringLiteral("1240 × 860 (image 1200 × 800) · 50% ▾") },
        { "a later zoom keeps the picture's size", { .zoom = 2 },
            QStringLiteral("1240 × 860 (image 1200 × 800) · 200% ▾") },
        { "an empty picture size removes it",
            { .canvasSize = QSizeF(1200, 800), .imageSize = std::optional<QSizeF>() },
            QStringLiteral("1200 × 800 · 200% ▾") },
        { "zoom halves away from zero", { .zoom = 0.125 }, QStringLiteral("1200 × 800 · 13% ▾") },
        { "a zoom that is no number is ignored", { .zoom = std::nan("") },
            QStringLiteral("1200 × 800 · 13% ▾") },
        { "sizes no canvas has still show",
            { .canvasSize = QSizeF(std::numeric_limits<double>::infinity(), std::nan("")) },
            QStringLiteral("9223372036854775807 × 0 · 13% ▾") },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        readout.update(step.changes);
        EXPECT_EQ(readout.label()->text(), step.text);
        EXPECT_EQ(readout.text(), step.text);
    }
    // The 13 comes from the zoom of 0.125; neither the NaN nor the later update of sizes alone
    // replaced it.
    EXPECT_EQ(readout.zoomPercent(), 13);
    EXPECT_FALSE(readout.imageSize().has_value());
}

TEST(CornerReadoutView, RequiredWidthFitsTheLabelWithItsInsets)
{
    CornerReadoutView readout;
    readout.update({ .canvasSize = QSizeF(10, 10), .zoom = 1 });
    const double narrow = readout.requiredWidth();
    // The 20 is the inset of 10 to the left of the label, checked below, and as much again on the
    // right.
    EXPECT_EQ(narrow, readout.label()->width() + 20);
    EXPECT_GE(readout.label()->width(), readout.label()->sizeHint().width());

    readout.update({ .canvasSize = QSizeF(12400, 8600), .imageSize = QSizeF(12000, 8000) });
    EXPECT_GT(readout.requiredWidth(), narrow);

    // Laid out as its owner does: the label 10 in from the left, centred vertically.
    readout.resize(int(std::ceil(readout.requiredWidth())), CornerReadoutView::kHeight);
    readout.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&readout));
    EXPECT_EQ(readout.label()->x(), 10);
    EXPECT_EQ(readout.label()->y(), (CornerReadoutView::kHeight - readout.label()->height()) / 2);
    EXPECT_EQ(readout.toolTip(), QStringLiteral("Image size and zoom. Click to change zoom."));
}

TEST(CornerReadoutView, ClickOpensTheZoomMenuAboveWithTheCurrentZoomChecked)
{
    QWidget window;
    window.resize(600, 400);
    auto *readout = new CornerReadoutView(&window);
    readout->update({ .canvasSize = QSizeF(1200, 800), .zoom = 1 });
    readout->setGeometry(10, 370, int(std::ceil(readout->requiredWidth())), 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QMenu *menu = clickForMenu(*readout);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titles(menu),
        (QStringList { QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("100%"),
            QStringLiteral("200%"), QStringLiteral("---"), QStringLiteral("Fit") }));
    EXPECT_EQ(checkedTitles(menu), QStringList { QStringLiteral("100%") });
    // bottom() is the menu's last row. With the readout's top at screen row 500, the menu may
    // reach down to row 496 at most.
    EXPECT_LE(menu->geometry().bottom(), readout->mapToGlobal(QPoint(0, 0)).y() - 4);
    EXPECT_EQ(menu->geometry().left(), readout->mapToGlobal(QPoint(0, 0)).x());
    // An open popup would take the next click itself, so the menu is closed before the readout is
    // clicked again.
    menu->close();

    // A zoom that is no preset checks nothing.
    readout->update({ .zoom = 0.33 });
    menu = clickForMenu(*readout);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(checkedTitles(menu).isEmpty());
    menu->close();
}

TEST(CornerReadoutView, MenuItemsCallTheirCallbacks)
{
    CornerReadoutView readout;
    readout.resize(120, 20);
    readout.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&readout));

    // Unset callbacks are skipped.
    for (QAction *action : readout.makeZoomMenu()->actions())
        action->trigger();

    // Keeps the values in the order of the choices, so each title is tied to its factor and a
    // doubled call would show.
    std::vector<double> presets;
    int fits = 0;
    readout.onZoomPreset = [&](double zoom) { presets.push_back(zoom); };
    readout.onZoomFit = [&] { ++fits; };
    const QStringList choices { QStringLiteral("25%"), QStringLiteral("50%"),
        QStringLiteral("100%"), QStringLiteral("200%"), QStringLiteral("Fit") };
    for (const QString &choice : choices) {
        QMenu *menu = clickForMenu(readout);
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions())
            if (action->text() == choice)
                action->trigger();
        // Triggering an action from code does not close the menu as a click on the item would.
        menu->close();
    }
    // These factors are powers of two and exact as doubles, so they can be compared without a
    // tolerance.
    EXPECT_EQ(presets, (std::vector<double> { 0.25, 0.5, 1.0, 2.0 }));
    EXPECT_EQ(fits, 1);
}

TEST(CornerReadoutView, BackgroundAndTextFollowTheAppearance)
{
    struct Case
    {
        QColor window;
        QColor background;
        QColor text;
    };
    const Case cases[] = {
        { QColor(0xEC, 0xEC, 0xEC), QColor(0xFF, 0xFF, 0xFF), QColor(0, 0, 0, 128) },
        { QColor(0x32, 0x32, 0x32), QColor(0x1E, 0x1E, 0x1E), QColor(255, 255, 255, 140) },
    };
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(300, 100);
    auto *readout = new CornerReadoutView(&window);
    readout->update({ .canvasSize = QSizeF(1200, 800), .zoom = 1 });
    readout->setGeometry(10, 70, int(std::ceil(readout->requiredWidth())), 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Case &c : cases) {
        // Only the window colour changes between the cases; the readout has to choose its light or
        // dark colours from that.
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, c.window);
        window.setPalette(palette);
        const QImage image = window.grab().toImage();
        // The readout's background covers the window at 85 percent. In the dark case that is 30 ×
        // 0.85 + 50 × 0.15 = 33 for each channel; in the light case 255 and 236 give 252.
        const double a = 0.85;
        const QColor expected(int(std::lround(c.background.red() * a + c.window.red() * (1 - a))),
            int(std::lround(c.background.green() * a + c.window.green() * (1 - a))),
            int(std::lround(c.background.blue() * a + c.window.blue() * (1 - a))));
        // Three pixels in from the left edge and halfway down: clear of the rounded corners and of
        // the label, which starts 10 in.
        EXPECT_TRUE(pixelNear(image, QPoint(13, 80), expected, 3));
        // The rounded corner shows the window.
        EXPECT_TRUE(pixelNear(image, QPoint(10, 70), c.window, 24));
        const QColor text = readout->label()->palette().color(QPalette::WindowText);
        // rgb() leaves the alpha out, so that is compared separately: 128 of 255 is about 0.50 and
        // 140 about 0.55.
        EXPECT_EQ(text.rgb(), c.text.rgb());
        EXPECT_NEAR(text.alphaF(), c.text.alphaF(), 0.01);
    }
}
