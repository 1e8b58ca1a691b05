/*
 * Checks a filled box layer that hides what lies beneath it, from its corner geometry to its
 * flattened pixels. The two corners may come in any order, y runs upwards, and corner drags follow
 * the same rule as the stroked rectangle's. Unlike that rectangle, the box offers no rotation
 * handle, its whole inside is hit, and its hit area is exactly its bounds with no margin for a
 * line.
 */
#include "Quillet/Editor/RedactLayer.h"

#include "Support/ShapeTesting.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
const QColor kBlack(0, 0, 0);
// A colour with three distinct non-black channels, so any trace of the picture inside the box, or
// of black outside it, shows up.
const QColor kPicture(200, 100, 50);
} // namespace

TEST(RedactLayer, BoxHandlesAndHitsOfUnorderedCorners)
{
    const RedactLayer box(QPointF(50, 40), QPointF(10, 20));
    EXPECT_EQ(box.kind(), LayerKind::redact);
    EXPECT_TRUE(rectNear(box.bounds(), QRectF(10, 20, 40, 20)));
    EXPECT_TRUE(rectNear(box.worldBounds(), QRectF(10, 20, 40, 20)));
    const QList<HandlePosition> expected {
        { LayerHandle::rectTopLeft, QPointF(10, 40) },
        { LayerHandle::rectTopRight, QPointF(50, 40) },
        { LayerHandle::rectBottomLeft, QPointF(10, 20) },
        { LayerHandle::rectBottomRight, QPointF(50, 20) },
    };
    EXPECT_EQ(box.handlePositions(), expected);
    // The far edges are outside.
    EXPECT_TRUE(box.hitTest(QPointF(10, 20)));
    EXPECT_TRUE(box.hitTest(QPointF(49.9, 39.9)));
    // Points on the left and bottom edges belong to the box, while x = 50 and y = 40 do not.
    EXPECT_FALSE(box.hitTest(QPointF(50, 30)));
    EXPECT_FALSE(box.hitTest(QPointF(30, 40)));
    EXPECT_EQ(box.handleHit(QPointF(30, 30), 5), LayerHandle::body);
    EXPECT_EQ(box.handleHit(QPointF(30, 45), 5), std::nullopt);
    // The point is inside the box and about 2.8 from the corner; corners are tried before the
    // body, or they could not be grabbed from within.
    EXPECT_EQ(box.handleHit(QPointF(48, 38), 5), LayerHandle::rectTopRight);
    // With a reach covering two corners the earlier one in order wins.
    EXPECT_EQ(box.handleHit(QPointF(30, 40), 25), LayerHandle::rectTopLeft);
}

TEST(RedactLayer, FlatBoxIsNeverHitButItsCornersAreStillGrabbed)
{
    const RedactLayer flat(QPointF(0, 10), QPointF(40, 10));
    // With the far edges excluded, a height of zero leaves no point that can be inside.
    EXPECT_FALSE(flat.hitTest(QPointF(20, 10)));
    EXPECT_EQ(flat.handleHit(QPointF(20, 10), 3), std::nullopt);
    // The two right corners coincide at (40, 10), and the top one comes first in the order.
    EXPECT_EQ(flat.handleHit(QPointF(40, 10), 3), LayerHandle::rectTopRight);
    EXPECT_EQ(flattenOnPlain({ std::make_shared<RedactLayer>(flat.p1, flat.p2) }).image,
        flattenOnPlain({}).image);
}

TEST(RedactLayer, MovesByTheCornerRule)
{
    RedactLayer box(QPointF(0, 50), QPointF(100, 0));
    box.move(LayerHandle::rectTopLeft, QPointF(30, 10));
    EXPECT_EQ(box.p1, QPointF(30, 60));
    EXPECT_EQ(box.p2, QPointF(100, 0));
    // p2 holds both the right x and the bottom y, so it takes the whole step: (100, 0) becomes
    // (95, 4).
    box.move(LayerHandle::rectBottomRight, QPointF(-5, 4));
    EXPECT_EQ(box.p2, QPointF(95, 4));
    box.move(LayerHandle::body, QPointF(1, 1));
    EXPECT_EQ(box.p1, QPointF(31, 61));
    EXPECT_EQ(box.p2, QPointF(96, 5));
    // A step for a handle the box does not offer must leave both corners as they were.
    for (LayerHandle ignored :
        { LayerHandle::rotation, LayerHandle::rectTop, LayerHandle::arrowEnd })
        box.move(ignored, QPointF(9, 9));
    EXPECT_EQ(box.p1, QPointF(31, 61));
    EXPECT_EQ(box.p2, QPointF(96, 5));
}

TEST(RedactLayer, SavesOnlyItsCorners)
{
    const RedactLayer box(QPointF(1, 2), QPointF(3, 4));
    const QJsonObject saved = box.serialize();
    EXPECT_EQ(savedKeys(saved), (QStringList { "id", "kind", "p1", "p2" }));
    EXPECT_EQ(saved.value("kind").toString(), "redact");
    EXPECT_EQ(saved.value("p1").toObject(), (QJsonObject { { "x", 1.0 }, { "y", 2.0 } }));
}

TEST(RedactLayer, CoversItsBoxWithOpaqueBlack)
{
    auto box = std::make_shared<RedactLayer>(QPointF(150, 90), QPointF(50, 30));
    // The edges fall on whole pixels at each of these scales; at 1.5, x = 50 is pixel 75. That is
    // why samples 0.2 points either side of an edge can demand exact colours with no blending.
    for (double scale : { 1.0, 1.5, 2.0 }) {
        SCOPED_TRACE(scale);
        const FlatCanvas flat = flattenOnPlain({ box }, scale, QSizeF(200, 120), kPicture);
        EXPECT_TRUE(flat.near(QPointF(100, 60), kBlack, 0));
        EXPECT_TRUE(flat.near(QPointF(50.2, 30.2), kBlack, 0));
        EXPECT_TRUE(flat.near(QPointF(149.8, 89.8), kBlack, 0));
        EXPECT_TRUE(flat.near(QPointF(49.8, 60), kPicture, 0));
        EXPECT_TRUE(flat.near(QPointF(150.2, 60), kPicture, 0));
        EXPECT_TRUE(flat.near(QPointF(100, 90.2), kPicture, 0));
    }
}
