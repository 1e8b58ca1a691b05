/*
 * Pins the exact RGB value and opacity of each listed colour in the light and dark appearances,
 * then checks that a widget passed in place of an appearance gets the variant that suits its
 * palette. The table drives the first test, and both tests compare through one helper.
 */
#include "Quillet/Platform/SystemColors.h"

#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct Row
{
    SystemColor color;
    const char *name;
    unsigned light;
    double lightAlpha;
    unsigned dark;
    double darkAlpha;
};

const Row kRows[] = {
    { SystemColor::label, "label", 0x000000, 0.85, 0xFFFFFF, 0.85 },
    { SystemColor::secondaryLabel, "secondaryLabel", 0x000000, 0.5, 0xFFFFFF, 0.55 },
    { SystemColor::tertiaryLabel, "tertiaryLabel", 0x000000, 0.25, 0xFFFFFF, 0.25 },
    { SystemColor::quaternaryLabel, "quaternaryLabel", 0x000000, 0.1, 0xFFFFFF, 0.1 },
    { SystemColor::separator, "separator", 0x000000, 0.1, 0xFFFFFF, 0.1 },
    { SystemColor::controlBackground, "controlBackground", 0xFFFFFF, 1, 0x1E1E1E, 1 },
    { SystemColor::windowBackground, "windowBackground", 0xECECEC, 1, 0x323232, 1 },
    { SystemColor::systemRed, "systemRed", 0xFF3B30, 1, 0xFF453A, 1 },
    { SystemColor::systemGreen, "systemGreen", 0x34C759, 1, 0x30D158, 1 },
    { SystemColor::systemBlue, "systemBlue", 0x007AFF, 1, 0x0A84FF, 1 },
    { SystemColor::controlAccent, "controlAccent", 0x007AFF, 1, 0x0A84FF, 1 },
    { SystemColor::systemYellow, "systemYellow", 0xFFCC00, 1, 0xFFD60A, 1 },
    { SystemColor::systemPurple, "systemPurple", 0xAF52DE, 1, 0xBF5AF2, 1 },
    { SystemColor::systemTeal, "systemTeal", 0x30B0C7, 1, 0x40C8E0, 1 },
};

void expectColor(const QColor &actual, unsigned rgb, double alpha, const char *what)
{
    // The mask drops the top byte, which QColor::rgb() fills with 0xFF: 0xFFFF3B30 becomes
    // 0xFF3B30.
    EXPECT_EQ(actual.rgb() & 0xFFFFFF, rgb) << what;
    // The tolerance allows for QColor's 16-bit channels but not for 8-bit rounding: 0.85 kept as
    // 217/255 would read 0.85098 and fail.
    EXPECT_NEAR(actual.alphaF(), alpha, 1e-4) << what;
}

} // namespace

TEST(SystemColors, EachColourHasItsFixedLightAndDarkVariant)
{
    for (const Row &row : kRows) {
        expectColor(SystemColors::resolved(row.color, Appearance::light), row.light, row.lightAlpha,
            row.name);
        expectColor(
            SystemColors::resolved(row.color, Appearance::dark), row.dark, row.darkAlpha, row.name);
    }
}

TEST(SystemColors, AWidgetResolvesInTheAppearanceOfItsPalette)
{
    QWidget widget;
    QPalette palette = widget.palette();
    // Only the Window role changes between the two checks, so it alone accounts for the switch
    // from dark to light.
    palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    widget.setPalette(palette);
    expectColor(SystemColors::resolved(SystemColor::systemRed, &widget), 0xFF453A, 1, "dark");
    palette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    // The widget is the same one as before, so an answer remembered from the first call would fail
    // here.
    widget.setPalette(palette);
    expectColor(SystemColors::resolved(SystemColor::systemRed, &widget), 0xFF3B30, 1, "light");
}
