#include "Quillet/Platform/RgbaF.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(RgbaF, KeepsDoublesExactlyWhereQColorWouldNot)
{
    const RgbaF saved { 0.945, 0.262, 0.478, 1 };
    EXPECT_EQ(saved.red, 0.945);
    // A QColor round trip loses the low bits, which is why the model does not hold one.
    EXPECT_NE(RgbaF::fromQColor(saved.toQColor()).red, 0.945);
    EXPECT_NEAR(RgbaF::fromQColor(saved.toQColor()).red, 0.945, 1e-4);
}

TEST(RgbaF, HexBytesAreDividedBy255)
{
    const RgbaF c = RgbaF::fromHex(0xFF6B4A);
    EXPECT_EQ(c, (RgbaF { 1.0, 107 / 255.0, 74 / 255.0, 1 }));
    EXPECT_EQ(c.toQColor(), QColor(0xFF, 0x6B, 0x4A));
}

TEST(RgbaF, ComponentsFromOutsideAreClampedOrRefused)
{
    EXPECT_EQ(RgbaF::fromComponents(-1, 2, 0.5, 1), (RgbaF { 0, 1, 0.5, 1 }));
    EXPECT_FALSE(RgbaF::fromComponents(std::nan(""), 0, 0, 1));
    EXPECT_FALSE(RgbaF::fromComponents(0, 0, 0, INFINITY));
    // Painting never sees an invalid QColor, whatever the fields hold.
    EXPECT_TRUE((RgbaF { NAN, 5, -3, 1 }).toQColor().isValid());
}
