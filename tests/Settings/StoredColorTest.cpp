/*
 * Pins down the stored form of a colour and what its reader accepts. The expected bytes are built
 * here by a separate writer and compared with the encoder's; then colours are sent through both
 * directions and damaged data is fed to the decoder. Non-finite components are refused both ways,
 * while finite ones outside 0 to 1 are clamped on decoding.
 */
#include "Quillet/Settings/StoredColor.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Gives 4 + 4 * 8 = 36 bytes, with alpha starting at 4 + 3 * 8 = 28. Nothing is checked or
// clamped, so it can also build data the decoder must refuse.
QByteArray colorBytes(double r, double g, double b, double a)
{
    QByteArray data("sRGB");
    for (double c : { r, g, b, a }) {
        char bytes[8];
        qToBigEndian(std::bit_cast<quint64>(c), bytes);
        data.append(bytes, 8);
    }
    return data;
}

} // namespace

TEST(StoredColor, LayoutIsATagAndFourBigEndianDoubles)
{
    const RgbaF color { 0.945, 0.262, 0.478, 1 };
    std::optional<QByteArray> data = StoredColor::encode(color);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), StoredColor::kSize);
    EXPECT_EQ(*data, colorBytes(0.945, 0.262, 0.478, 1));
    // 1.0 is 0x3FF0000000000000.
    EXPECT_EQ(data->mid(28).toHex(), "3ff0000000000000");
}

TEST(StoredColor, ComponentsRoundTripBitForBit)
{
    // Includes values that a detour through float or short text would alter: 0.1 + 0.2 is not the
    // double 0.3, 5e-324 is the smallest subnormal, and nextafter gives the largest double below
    // 1.
    const RgbaF colors[] = {
        { 0.945, 0.262, 0.478, 1 },
        { 0, 0, 0, 0.7 },
        { 0.1 + 0.2, 1.0 / 3.0, 5e-324, std::nextafter(1.0, 0.0) },
        RgbaF::fromHex(0xFF6B4A),
    };
    for (const RgbaF &color : colors) {
        std::optional<RgbaF> back = StoredColor::decode(*StoredColor::encode(color));
        ASSERT_TRUE(back);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(std::bit_cast<quint64>(back->components()[i]),
                std::bit_cast<quint64>(color.components()[i]));
    }
}

TEST(StoredColor, ColoursThatCannotBeKeptAreNotEncoded)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(StoredColor::encode({ nan, 0, 0, 1 }), std::nullopt);
    EXPECT_EQ(StoredColor::encode({ 0, 0, 0, inf }), std::nullopt);
}

TEST(StoredColor, DecodingRefusesOtherDataAndClampsComponents)
{
    const QByteArray good = colorBytes(0.5, 0.5, 0.5, 1);
    const QByteArray refused[] = {
        QByteArray(),
        good.left(35),
        good + 'x',
        "srgb" + good.mid(4),
        colorBytes(std::nan(""), 0, 0, 1),
        colorBytes(0, 0, 0, -std::numeric_limits<double>::infinity()),
        QByteArray("bplist00\xd4\x01\x02\x03", 12),
    };
    for (const QByteArray &data : refused) {
        SCOPED_TRACE(data.toHex().toStdString());
        EXPECT_EQ(StoredColor::decode(data), std::nullopt);
    }
    EXPECT_EQ(StoredColor::decode(colorBytes(1.5, -0.25, 0.5, 2)), (RgbaF { 1, 0, 0.5, 1 }));
}
