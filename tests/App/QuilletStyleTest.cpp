/*
 * Pins the palette's exact colours and the way a dynamic colour is turned into a plain one. The
 * first test resolves each colour for a named appearance. The second goes through cgColor, which
 * takes the appearance from the widget it is given, so two widgets in one application can get
 * different colours.
 */
#include "Quillet/App/QuilletStyle.h"

#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

namespace {
// Gives the widget a palette of its own, so its appearance no longer follows the application's.
// The owner deletes the widget.
QWidget *widgetIn(Appearance appearance, QWidget *owner)
{
    auto *widget = new QWidget(owner);
    QPalette palette = widget->palette();
    // The window colour alone stands for the appearance: a dark grey for dark, a near-white grey
    // for light.
    palette.setColor(QPalette::Window,
        appearance == Appearance::dark ? QColor(0x32, 0x32, 0x32) : QColor(0xEC, 0xEC, 0xEC));
    widget->setPalette(palette);
    return widget;
}

// Splits 0xRRGGBB into channels: 0xFF6B4A becomes 255, 107, 74.
QColor hex(unsigned rgb, double alpha = 1)
{
    QColor c((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace

TEST(QuilletStyle, ColoursForBothAppearances)
{
    using namespace QuilletStyle;
    struct Case
    {
        const DynamicColor &color;
        QColor light;
        QColor dark;
    };
    const Case cases[] = {
        { accentOutline(), hex(0xE85835), hex(0xFF6B4A) },
        { chrome(), hex(0xECE8F4), hex(0x2F2648) },
        { chromeHairline(), hex(0x1F1834, 0.12), hex(0xFFFFFF, 0.07) },
        { snapFill(), hex(0x4A3E73), hex(0x3E3360) },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.color.resolved(Appearance::light), c.light) << c.light.name().toStdString();
        EXPECT_EQ(c.color.resolved(Appearance::dark), c.dark) << c.dark.name().toStdString();
    }
    EXPECT_EQ(accent(), hex(0xFF6B4A));
    EXPECT_EQ(onAccentText(), hex(0x241030));
    EXPECT_EQ(accentOutline().dark, accent());
}

TEST(QuilletStyle, ResolvesInTheWidgetsAppearanceNotTheApplications)
{
    QWidget owner;
    QWidget *dark = widgetIn(Appearance::dark, &owner);
    QWidget *light = widgetIn(Appearance::light, &owner);
    EXPECT_EQ(QuilletStyle::cgColor(QuilletStyle::chrome(), dark), hex(0x2F2648));
    EXPECT_EQ(QuilletStyle::cgColor(QuilletStyle::chrome(), light), hex(0xECE8F4));
    EXPECT_EQ(QuilletStyle::cgColor(QuilletStyle::accent(), dark),
        QuilletStyle::cgColor(QuilletStyle::accent(), light));

    // A resolved colour is a snapshot: it keeps its value when the widget's appearance changes.
    const QColor before = QuilletStyle::cgColor(QuilletStyle::snapFill(), dark);
    // The widget counts as light from here on, so resolving again gives the light value, while
    // `before` keeps the dark one.
    dark->setPalette(light->palette());
    EXPECT_EQ(before, hex(0x3E3360));
    EXPECT_EQ(QuilletStyle::cgColor(QuilletStyle::snapFill(), dark), hex(0x4A3E73));
}
