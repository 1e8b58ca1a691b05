/*
 * Sends annotation layers through serialize() and LayerCodec::deserialize() and checks the keys
 * written, the values restored and the treatment of bad input. kindCases() supplies plain and
 * styled layers for several tests, and copies are compared by serialising them again without the
 * id, which changes on every read. Other tests feed hand-written JSON through parsed() to check
 * defaults, clamping and required keys. The last ones check that layers with extreme values still
 * draw, that long input is cut, and that the editor stops at the same limits as the reader.
 */
#include "Quillet/Recents/LayerCodec.h"
#include "Quillet/Recents/LayerCodecKinds.h"

#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/EllipseLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/LineLayer.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/PixelateLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Editor/SpotlightLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Export/Flattener.h"
#include "Support/CanvasMouseDriver.h"
#include "Support/CanvasViewTesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Colours with more digits than 16 bits a channel keep, so a detour through QColor would show.
const RgbaF kOddColor { 0.123456789012, 0.987654321098, 0.5, 0.25 };
// The last two components lie just inside 0 and 1, so clamping has to leave them alone and
// rounding would show.
const RgbaF kOtherColor { 0.31415926535, 0.27182818284, 0.0000001, 0.999999999 };

// Reports a syntax error in the test's own JSON. Without that, a typo would give an empty object
// and pass for a layer that was rightly rejected.
QJsonObject parsed(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// What a session file makes of a dictionary: written as text and parsed again.
QJsonObject throughText(const QJsonObject &dictionary)
{
    // Numbers become decimal text on the way, so comparisons after this also cover the digits
    // written.
    return QJsonDocument::fromJson(QJsonDocument(dictionary).toJson(QJsonDocument::Compact))
        .object();
}

// Takes the dictionary by value, so the caller's keeps its id.
QJsonObject withoutId(QJsonObject dictionary)
{
    dictionary.remove(QStringLiteral("id"));
    return dictionary;
}

// QJsonObject::keys() comes back sorted, so the expected list is sorted as well after the two
// common keys are added.
QStringList sortedKeys(QStringList keys)
{
    keys << QStringLiteral("kind") << QStringLiteral("id");
    keys.sort();
    return keys;
}

// One layer class: a layer with every field at its initial value, the same geometry with every
// style field and transform changed, and the keys each of them writes (besides "kind" and "id").
struct KindCase
{
    // Both the expected value of "kind" and the label in failure messages.
    const char *kind;
    // A factory and not a layer, so each call gives a fresh object with its own id and tests
    // cannot affect one another.
    std::function<std::shared_ptr<AnnotationLayer>()> plain;
    QStringList plainKeys;
    std::function<std::shared_ptr<AnnotationLayer>()> styled;
    QStringList styledKeys;
    // Keys the reader cannot do without. UnreadableOptionalValuesLeaveTheInitialOnes treats the
    // remaining ones as optional and fills them with junk.
    QStringList requiredKeys;
};

// Moves the three transform fields off the values at which their keys are left out. A case that
// calls this has to add transformKeys to its styledKeys.
template <typename Layer> void transform(Layer &layer)
{
    layer.rotation = 0.7;
    layer.flipH = true;
    layer.flipV = true;
}

std::vector<KindCase> kindCases()
{
    // These fractions are exact in binary, so the coordinates can be compared without tolerance.
    const QPointF a(12.5, -30.25);
    const QPointF b(240.125, 96);
    const QStringList transformKeys { "rotation", "flipH", "flipV" };
    std::vector<KindCase> cases;
    // Head scale and head position appear among the styled keys alone, because an arrow with the
    // initial head leaves both out.
    cases.push_back({ "arrow", [=] { return std::make_shared<ArrowLayer>(a, b); },
        { "start", "end", "lineWidth", "strokeColor" },
        [=] {
            auto layer = std::make_shared<ArrowLayer>(a, b);
            layer->lineWidth = 7.25;
            layer->strokeColor = kOddColor;
            layer->headScale = 1.4;
            layer->headAtStart = true;
            transform(*layer);
            return layer;
        },
        QStringList { "start", "end", "lineWidth", "strokeColor", "headScale", "headAtStart" }
            + transformKeys,
        { "start", "end" } });
    cases.push_back({ "line", [=] { return std::make_shared<LineLayer>(a, b); },
        { "start", "end", "lineWidth", "strokeColor" },
        [=] {
            // The ends are swapped compared with the plain line. A reader or writer that sorted
            // the points would change the dictionary and fail the comparison.
            auto layer = std::make_shared<LineLayer>(b, a);
            // The smallest width the reader lets through, so it has to come back unchanged.
            layer->lineWidth = 0.5;
            layer->strokeColor = kOtherColor;
            transform(*layer);
            return layer;
        },
        QStringList { "start", "end", "lineWidth", "strokeColor" } + transformKeys,
        { "start", "end" } });
    cases.push_back({ "rect", [=] { return std::make_shared<RectLayer>(a, b); },
        { "p1", "p2", "lineWidth", "strokeColor" },
        [=] {
            // Here p1 lies below and to the right of p2. The corners have to stay as given and not
            // be sorted into top left and bottom right.
            auto layer = std::make_shared<RectLayer>(b, a);
            layer->lineWidth = 12;
            layer->strokeColor = kOddColor;
            layer->cornerRadius = 8;
            transform(*layer);
            return layer;
        },
        QStringList { "p1", "p2", "lineWidth", "strokeColor", "cornerRadius" } + transformKeys,
        { "p1", "p2" } });
    cases.push_back({ "ellipse", [=] { return std::make_shared<EllipseLayer>(a, b); },
        { "p1", "p2", "lineWidth", "strokeColor" },
        [=] {
            // Rotation is changed without the flips, so the transform keys have to be written
            // independently of one another.
            auto layer = std::make_shared<EllipseLayer>(a, b);
            layer->lineWidth = 99.5;
            layer->strokeColor = kOtherColor;
            layer->rotation = -3;
            return layer;
        },
        { "p1", "p2", "lineWidth", "strokeColor", "rotation" }, { "p1", "p2" } });
    // A redaction has no style of its own. The styled case just swaps the corners, and both cases
    // write the same two keys.
    cases.push_back({ "redact", [=] { return std::make_shared<RedactLayer>(a, b); }, { "p1", "p2" },
        [=] { return std::make_shared<RedactLayer>(b, a); }, { "p1", "p2" }, { "p1", "p2" } });
    // The dim value is written even at its initial value, unlike the transform keys.
    cases.push_back({ "spotlight", [=] { return std::make_shared<SpotlightLayer>(a, b); },
        { "p1", "p2", "dim" },
        [=] {
            auto layer = std::make_shared<SpotlightLayer>(a, b);
            layer->dim = 0.123456789;
            return layer;
        },
        { "p1", "p2", "dim" }, { "p1", "p2" } });
    cases.push_back({ "stamp", [=] { return std::make_shared<StampLayer>(a, StampGlyph::check); },
        { "center", "glyph", "diameter", "strokeColor" },
        [=] {
            auto layer = std::make_shared<StampLayer>(a, StampGlyph::thumbsUp);
            layer->diameter = 61.5;
            layer->strokeColor = kOddColor;
            // The counterpart of the ellipse case: one flip without rotation or the other flip.
            layer->flipV = true;
            return layer;
        },
        { "center", "glyph", "diameter", "strokeColor", "flipV" }, { "center", "glyph" } });
    cases.push_back({ "numberedStamp", [=] { return std::make_shared<NumberedStampLayer>(b, 1); },
        { "center", "number", "diameter", "fillColor" },
        [=] {
            // The number is -(2^53 + 1), which a double cannot hold; going through one would give
            // -9007199254740992.
            auto layer = std::make_shared<NumberedStampLayer>(b, -9007199254740993);
            // The largest diameter the reader accepts, so the bound itself has to survive.
            layer->diameter = 2000;
            layer->fillColor = kOtherColor;
            layer->flipH = true;
            // There is no tolerance around zero: a tiny rotation is still written.
            layer->rotation = 1e-12;
            return layer;
        },
        { "center", "number", "diameter", "fillColor", "flipH", "rotation" },
        { "center", "number" } });
    // An empty text is still written under "text", yet the key is not required for reading; the
    // origin alone is enough.
    cases.push_back({ "text", [=] { return std::make_shared<TextLayer>(a, QString()); },
        { "origin", "text", "fontSize", "textColor", "haloColor" },
        [=] {
            // A line break, a letter outside ASCII and a character that takes two UTF-16 units all
            // have to survive the trip through JSON.
            auto layer
                = std::make_shared<TextLayer>(b, QString::fromUtf8("Hello\nW\u00f6rld \U0001F44D"));
            layer->fontSize = 17.6;
            layer->textColor = kOddColor;
            // The switch is written when off, so "haloEnabled" appears among the styled keys and
            // not the plain ones.
            layer->haloEnabled = false;
            layer->haloColor = kOtherColor;
            transform(*layer);
            return layer;
        },
        QStringList { "origin", "text", "fontSize", "textColor", "haloEnabled", "haloColor" }
            + transformKeys,
        { "origin" } });
    // One point is enough for a stroke. The styled layer adds points without gaining keys, since
    // they all go into "points".
    cases.push_back({ "pen", [=] { return std::make_shared<PenLayer>(std::vector<QPointF> { a }); },
        { "points", "lineWidth", "strokeColor" },
        [=] {
            auto layer = std::make_shared<PenLayer>(std::vector<QPointF> { a, b, QPointF(3, 4) });
            layer->lineWidth = 9.75;
            layer->strokeColor = kOddColor;
            return layer;
        },
        { "points", "lineWidth", "strokeColor" }, { "points" } });
    cases.push_back({ "highlighter",
        [=] { return std::make_shared<HighlighterLayer>(std::vector<QPointF> { a }); },
        { "points", "lineWidth" },
        [=] {
            auto layer = std::make_shared<HighlighterLayer>(std::vector<QPointF> { b, a });
            layer->lineWidth = 22;
            // Far enough from the initial 0.38 for the key to be written.
            layer->alpha = 0.55;
            return layer;
        },
        { "points", "lineWidth", "alpha" }, { "points" } });
    cases.push_back(
        { "blur", [=] { return std::make_shared<BlurLayer>(std::vector<QPointF> { a }); },
            { "brushPath", "brushRadius", "blurRadius" },
            [=] {
                // The path is given to the constructor, so these points are stored without the
                // brush filling in points between them.
                auto layer = std::make_shared<BlurLayer>(std::vector<QPointF> { a, b });
                layer->brushRadius = 37.5;
                layer->blurRadius = 3.25;
                return layer;
            },
            { "brushPath", "brushRadius", "blurRadius" }, { "brushPath" } });
    cases.push_back(
        { "pixelate", [=] { return std::make_shared<PixelateLayer>(std::vector<QPointF> { a }); },
            { "brushPath", "brushRadius", "pixelScale" },
            [=] {
                // The path returns to its first point, and the repetition has to be kept. The
                // radius is the lowest value the reader accepts.
                auto layer = std::make_shared<PixelateLayer>(std::vector<QPointF> { b, a, b });
                layer->brushRadius = 1;
                layer->pixelScale = 200;
                return layer;
            },
            { "brushPath", "brushRadius", "pixelScale" }, { "brushPath" } });
    return cases;
}

// The copy is a new layer of the same kind that writes the same dictionary, id aside.
void expectSameSavedFields(const AnnotationLayer &original, const QJsonObject &source)
{
    // The source is separate from the original so that one check serves both the dictionary in
    // memory and the one that went through text. Comparing what both layers write avoids a list of
    // fields for each kind.
    const std::shared_ptr<AnnotationLayer> copy = LayerCodec::deserialize(source);
    // Fatal, because the copy is dereferenced below.
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->kind(), original.kind());
    EXPECT_NE(copy->id(), original.id());
    EXPECT_EQ(withoutId(copy->serialize()), withoutId(original.serialize()));
}

} // namespace

TEST(LayerCodec, EveryKindRoundTripsWithExactlyItsKeys)
{
    const std::vector<KindCase> cases = kindCases();
    QSet<QString> kinds;
    for (const KindCase &c : cases) {
        // Collected to check the table itself at the end of the test.
        kinds.insert(QString::fromLatin1(c.kind));
        for (const bool styled : { false, true }) {
            SCOPED_TRACE(testing::Message() << c.kind << (styled ? " styled" : " plain"));
            const std::shared_ptr<AnnotationLayer> layer = styled ? c.styled() : c.plain();
            const QJsonObject saved = layer->serialize();
            // Exact lists, so a key written needlessly at its initial value fails just like a
            // missing one.
            EXPECT_EQ(saved.keys(), sortedKeys(styled ? c.styledKeys : c.plainKeys));
            EXPECT_EQ(saved.value("kind"), QString::fromLatin1(c.kind));
            // QUuid writes lower case, while the saved form is upper case without braces.
            EXPECT_EQ(saved.value("id"), layer->id().toString(QUuid::WithoutBraces).toUpper());
            expectSameSavedFields(*layer, saved);
            expectSameSavedFields(*layer, throughText(saved));
        }
    }
    // No kind may appear twice in the table, and their number has to match allLayerKinds. A new
    // layer kind therefore fails here until kindCases() has an entry for it.
    EXPECT_EQ(kinds.size(), qsizetype(cases.size()));
    EXPECT_EQ(kinds.size(), qsizetype(allLayerKinds.size()));
}

TEST(LayerCodec, ColoursAndNumbersComeBackExactlyThroughText)
{
    // 0.1, 0.2 and 1/3 have no exact binary form, so they show whether enough digits are written.
    // 2e8 stays below the coordinate limit and must not be clamped.
    auto arrow = std::make_shared<ArrowLayer>(QPointF(0.1, 0.2), QPointF(1.0 / 3, 2e8));
    arrow->strokeColor = kOddColor;
    arrow->lineWidth = 4.000000001;
    arrow->rotation = -2.718281828459045;
    // The cast gives null both when nothing could be read and when the layer is of another kind.
    const auto read = std::dynamic_pointer_cast<ArrowLayer>(
        LayerCodec::deserialize(throughText(arrow->serialize())));
    ASSERT_TRUE(read);
    // Comparing the components first shows which one is off; the exact comparison of the whole
    // colour follows.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(read->strokeColor.components()[i], kOddColor.components()[i], 1e-9);
    EXPECT_EQ(read->strokeColor, kOddColor);
    EXPECT_EQ(read->start, QPointF(0.1, 0.2));
    EXPECT_EQ(read->end, QPointF(1.0 / 3, 2e8));
    EXPECT_EQ(read->lineWidth, 4.000000001);
    EXPECT_EQ(read->rotation, -2.718281828459045);
}

TEST(LayerCodec, EveryReadGivesANewId)
{
    for (const KindCase &c : kindCases()) {
        SCOPED_TRACE(c.kind);
        const std::shared_ptr<AnnotationLayer> layer = c.styled();
        const QJsonObject saved = layer->serialize();
        const auto first = LayerCodec::deserialize(saved);
        // Reading one dictionary twice has to give two ids. The saved id is written but not taken
        // over, so two layers made from the same entry never share one.
        const auto second = LayerCodec::deserialize(saved);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first->id(), layer->id());
        EXPECT_NE(second->id(), layer->id());
        EXPECT_NE(first->id(), second->id());
        // A missing id would still differ from the saved one, hence the separate check for null.
        EXPECT_FALSE(first->id().isNull());
    }
}

TEST(LayerCodec, UnreadableOptionalValuesLeaveTheInitialOnes)
{
    // Only the required keys of the styled layer survive; every other key holds something of the
    // wrong kind, including non-finite numbers that only an in-memory dictionary can carry.
    const QStringList booleanKeys { "headAtStart", "haloEnabled", "flipH", "flipV" };
    const QStringList stringKeys { "text" };
    for (const KindCase &c : kindCases()) {
        // The styled layer is used because it writes optional keys that a plain one leaves out.
        const QJsonObject styled = c.styled()->serialize();
        QJsonObject required;
        for (const QString &key : c.requiredKeys)
            required.insert(key, styled.value(key));
        required.insert("kind", styled.value("kind"));
        // Read from the required keys alone, this layer shows the initial value of every optional
        // field and is the yardstick for the junk below.
        const std::shared_ptr<AnnotationLayer> reference = LayerCodec::deserialize(required);
        ASSERT_TRUE(reference) << c.kind;

        // The three-number array looks like a colour without its alpha, and the object like half a
        // point, so near misses have to be refused too.
        const QJsonValue junk[] = { QJsonValue(), QJsonArray { 1, 0, 0 },
            QJsonObject { { "x", 1 } }, QString("NaN"), true, kNaN, kInf, -kInf };
        for (const QJsonValue &value : junk) {
            QJsonObject dictionary = required;
            for (const QString &key : styled.keys()) {
                if (c.requiredKeys.contains(key) || key == "kind" || key == "id")
                    continue;
                // A string is a proper value for a text and a boolean for a switch. Putting them
                // there would change the layer rightly, so those pairs are skipped.
                if ((value.isString() && stringKeys.contains(key))
                    || (value.isBool() && booleanKeys.contains(key)))
                    continue;
                dictionary.insert(key, value);
            }
            // Prints the whole dictionary on a failure, as several keys hold junk at the same
            // time.
            SCOPED_TRACE(testing::Message()
                << c.kind << " with " << QJsonDocument(dictionary).toJson().constData());
            const std::shared_ptr<AnnotationLayer> read = LayerCodec::deserialize(dictionary);
            ASSERT_TRUE(read);
            EXPECT_EQ(withoutId(read->serialize()), withoutId(reference->serialize()));
        }
    }
}

TEST(LayerCodec, OutOfRangeNumbersAreClampedOnReading)
{
    struct Case
    {
        const char *json;
        const char *key;
        QJsonValue expected; // as the read layer writes it again; undefined when absent
    };
    // Clamping and falling back are different. A lineWidth of -3 becomes the lower bound 0.5 and
    // 1e300 becomes 100, while the string "NaN" is no number and leaves the initial 4. A
    // cornerRadius of -1 ends as 0, which is not written, so the expected value is undefined.
    // Colour components are clamped one by one: [2, -1, 0.5, 7] gives [1, 0, 0.5, 1].
    const Case cases[] = {
        { R"({"kind":"arrow","start":{"x":0,"y":0},"end":{"x":9,"y":9},"lineWidth":-3})",
            "lineWidth", 0.5 },
        { R"({"kind":"arrow","start":{"x":0,"y":0},"end":{"x":9,"y":9},"lineWidth":1e300})",
            "lineWidth", 100 },
        { R"({"kind":"arrow","start":{"x":0,"y":0},"end":{"x":9,"y":9},"lineWidth":"NaN"})",
            "lineWidth", 4 },
        { R"({"kind":"arrow","start":{"x":0,"y":0},"end":{"x":9,"y":9},"headScale":1e300})",
            "headScale", 10 },
        { R"({"kind":"arrow","start":{"x":0,"y":0},"end":{"x":9,"y":9},"headScale":-1})",
            "headScale", 0.1 },
        { R"({"kind":"arrow","start":{"x":1e300,"y":-1e300},"end":{"x":9,"y":9}})", "start",
            QJsonObject { { "x", 1e9 }, { "y", -1e9 } } },
        { R"({"kind":"line","start":{"x":0,"y":0},"end":{"x":9,"y":9},"lineWidth":0})", "lineWidth",
            0.5 },
        { R"({"kind":"rect","p1":{"x":0,"y":0},"p2":{"x":9,"y":9},"cornerRadius":-1})",
            "cornerRadius", QJsonValue(QJsonValue::Undefined) },
        { R"({"kind":"rect","p1":{"x":0,"y":0},"p2":{"x":9,"y":9},"cornerRadius":1e9})",
            "cornerRadius", 500 },
        { R"({"kind":"ellipse","p1":{"x":0,"y":0},"p2":{"x":9,"y":9},"strokeColor":[2,-1,0.5,7]})",
            "strokeColor", QJsonArray { 1, 0, 0.5, 1 } },
        { R"({"kind":"spotlight","p1":{"x":0,"y":0},"p2":{"x":9,"y":9},"dim":7})", "dim", 1 },
        { R"({"kind":"spotlight","p1":{"x":0,"y":0},"p2":{"x":9,"y":9},"dim":-0.5})", "dim", 0 },
        { R"({"kind":"stamp","center":{"x":0,"y":0},"glyph":"fire","diameter":-5})", "diameter",
            1 },
        { R"({"kind":"stamp","center":{"x":0,"y":0},"glyph":"fire","diameter":1e300})", "diameter",
            2000 },
        { R"({"kind":"numberedStamp","center":{"x":0,"y":0},"number":3,"diameter":0})", "diameter",
            1 },
        { R"({"kind":"text","origin":{"x":0,"y":0},"fontSize":1})", "fontSize", 4 },
        { R"({"kind":"text","origin":{"x":0,"y":0},"fontSize":1e300})", "fontSize", 512 },
        { R"({"kind":"text","origin":{"x":0,"y":0},"textColor":[0.5,0.5,0.5,-1]})", "textColor",
            QJsonArray { 0.5, 0.5, 0.5, 0 } },
        { R"({"kind":"pen","points":[{"x":0,"y":0}],"lineWidth":-1})", "lineWidth", 0.5 },
        { R"({"kind":"highlighter","points":[{"x":0,"y":0}],"lineWidth":1e300})", "lineWidth",
            200 },
        { R"({"kind":"highlighter","points":[{"x":0,"y":0}],"alpha":2})", "alpha", 1 },
        { R"({"kind":"highlighter","points":[{"x":0,"y":0}],"alpha":-1})", "alpha", 0 },
        { R"({"kind":"blur","brushPath":[{"x":0,"y":0}],"brushRadius":0})", "brushRadius", 1 },
        { R"({"kind":"blur","brushPath":[{"x":0,"y":0}],"blurRadius":-4})", "blurRadius", 0 },
        { R"({"kind":"blur","brushPath":[{"x":0,"y":0}],"blurRadius":1e300})", "blurRadius", 200 },
        { R"({"kind":"pixelate","brushPath":[{"x":0,"y":0}],"pixelScale":0})", "pixelScale", 1 },
        { R"({"kind":"pixelate","brushPath":[{"x":5e300,"y":0}],"brushRadius":1e300})",
            "brushRadius", 200 },
        { R"({"kind":"pixelate","brushPath":[{"x":5e300,"y":0}]})", "brushPath",
            QJsonArray { QJsonObject { { "x", 1e9 }, { "y", 0 } } } },
        // A finite rotation, however large, is an angle; only its absence or a non-number is 0.
        { R"({"kind":"stamp","center":{"x":0,"y":0},"glyph":"fire","rotation":1e300})", "rotation",
            1e300 },
        { R"({"kind":"stamp","center":{"x":0,"y":0},"glyph":"fire","rotation":"NaN"})", "rotation",
            QJsonValue(QJsonValue::Undefined) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // A number out of range must not cost the layer, so each of these has to be readable.
        const std::shared_ptr<AnnotationLayer> layer = LayerCodec::deserialize(parsed(c.json));
        ASSERT_TRUE(layer);
        // value() gives Undefined for an absent key, which is how a case states that nothing is
        // written.
        EXPECT_EQ(layer->serialize().value(QLatin1String(c.key)), c.expected);
    }
}

TEST(LayerCodec, RequiredKeysDecideWhetherThereIsALayer)
{
    struct Case
    {
        const char *json;
        bool readable;
    };
    // Kinds and glyphs are case-sensitive, and unknown ones give no layer. Extra members of a
    // point are ignored. In a list of points, an object without a usable x and y is dropped, so
    // the pen with {"x":3} in second place still has one point; an entry that is not an object,
    // such as 5, makes the whole list unreadable. A list with no points left gives no layer.
    const Case cases[] = {
        { R"({})", false },
        { R"({"start":{"x":0,"y":0},"end":{"x":9,"y":9}})", false },
        { R"({"kind":"Arrow","start":{"x":0,"y":0},"end":{"x":9,"y":9}})", false },
        { R"({"kind":"square","p1":{"x":0,"y":0},"p2":{"x":9,"y":9}})", false },
        { R"({"kind":3,"start":{"x":0,"y":0},"end":{"x":9,"y":9}})", false },
        { R"({"kind":"arrow","start":{"x":0,"y":0},"end":{"x":9,"y":9}})", true },
        { R"({"kind":"arrow","start":{"x":0,"y":0}})", false },
        { R"({"kind":"arrow","start":{"x":0,"y":0},"end":[9,9]})", false },
        { R"({"kind":"line","start":{"x":"0","y":0},"end":{"x":9,"y":9}})", false },
        { R"({"kind":"rect","p1":{"x":10,"y":20},"p2":{"x":9,"y":9,"z":1}})", true },
        { R"({"kind":"rect","p1":{"x":10},"p2":{"x":9,"y":9}})", false },
        { R"({"kind":"ellipse","p1":{"x":10,"y":null},"p2":{"x":9,"y":9}})", false },
        { R"({"kind":"redact","p1":{"x":10,"y":20}})", false },
        { R"({"kind":"spotlight","p1":{"x":true,"y":20},"p2":{"x":9,"y":9}})", false },
        { R"({"kind":"stamp","center":{"x":0,"y":0},"glyph":"check"})", true },
        { R"({"kind":"stamp","center":{"x":0,"y":0},"glyph":"Check"})", false },
        { R"({"kind":"stamp","center":{"x":0,"y":0},"glyph":"sparkle"})", false },
        { R"({"kind":"stamp","center":{"x":0,"y":0},"glyph":1})", false },
        { R"({"kind":"stamp","glyph":"check"})", false },
        { R"({"kind":"numberedStamp","center":{"x":0,"y":0},"number":7})", true },
        { R"({"kind":"numberedStamp","center":{"x":0,"y":0},"number":"7"})", false },
        { R"({"kind":"numberedStamp","center":{"x":0,"y":0},"number":1e300})", false },
        { R"({"kind":"numberedStamp","center":{"x":0,"y":0}})", false },
        { R"({"kind":"text","origin":{"x":0,"y":0}})", true },
        { R"({"kind":"text","text":"hello"})", false },
        { R"({"kind":"pen","points":[{"x":1,"y":2},{"x":3}]})", true },
        { R"({"kind":"pen","points":[{"x":1,"y":2},5]})", false },
        { R"({"kind":"pen","points":[]})", false },
        { R"({"kind":"pen","points":[{"x":3}]})", false },
        { R"({"kind":"highlighter","points":{"x":1,"y":2}})", false },
        { R"({"kind":"highlighter","points":[{"x":1,"y":2}]})", true },
        { R"({"kind":"blur","brushPath":[{"x":1,"y":2}]})", true },
        { R"({"kind":"blur","points":[{"x":1,"y":2}]})", false },
        { R"({"kind":"pixelate","brushPath":[[1,2]]})", false },
        { R"({"kind":"pixelate","brushPath":[{"x":1,"y":2}]})", true },
    };
    // Not fatal, so one wrong case does not hide the others.
    for (const Case &c : cases)
        EXPECT_EQ(LayerCodec::deserialize(parsed(c.json)) != nullptr, c.readable) << c.json;
}

TEST(LayerCodec, NumberedStampNumbersAreTruncatedOrTakenWhole)
{
    struct Case
    {
        // Kept as text so that the JSON parser, and not the C++ compiler, turns the digits into a
        // number.
        const char *number;
        qint64 expected;
    };
    // Fractions are cut towards zero: -7.9 gives -7, where rounding down would give -8.
    // 9007199254740993 is 2^53 + 1 and would lose its last digit as a double, so whole numbers
    // have to be read as integers. The last case is the lowest value of 64 bits.
    const Case cases[] = {
        { "7.9", 7 },
        { "-7.9", -7 },
        { "0", 0 },
        { "9007199254740993", 9007199254740993 },
        { "-9223372036854775808", std::numeric_limits<qint64>::min() },
    };
    for (const Case &c : cases) {
        const QByteArray json = QByteArray(R"({"center":{"x":1,"y":2},"number":)") + c.number + "}";
        // The typed form knows its class from the template argument, so the dictionary needs no
        // "kind".
        const auto layer = LayerCodec::deserialize<NumberedStampLayer>(parsed(json.constData()));
        ASSERT_TRUE(layer) << c.number;
        EXPECT_EQ(layer->number, c.expected) << c.number;
    }
}

TEST(LayerCodecValues, NumbersIntegersPointsAndColours)
{
    using namespace LayerCodec;
    const QJsonObject v = parsed(R"({"int":10,"fraction":-2.5,"huge":1e300,"text":"7","yes":true,
        "nothing":null,"list":[1],"object":{}})");
    EXPECT_EQ(cgFloat(v.value("int")), 10.0);
    EXPECT_EQ(cgFloat(v.value("fraction")), -2.5);
    // The basic reader does not clamp; limits belong to the individual fields.
    EXPECT_EQ(cgFloat(v.value("huge")), 1e300);
    // "absent" is not in the object, so it stands for an undefined value. The boolean is refused
    // as well and does not count as 1.
    for (const char *key : { "text", "yes", "nothing", "list", "object", "absent" }) {
        EXPECT_EQ(cgFloat(v.value(QLatin1String(key))), std::nullopt) << key;
        EXPECT_EQ(integer(v.value(QLatin1String(key))), std::nullopt) << key;
    }
    EXPECT_EQ(cgFloat(QJsonValue(kNaN)), std::nullopt);
    EXPECT_EQ(cgFloat(QJsonValue(kInf)), std::nullopt);
    EXPECT_EQ(integer(v.value("int")), 10);
    EXPECT_EQ(integer(v.value("fraction")), -2);
    EXPECT_EQ(integer(v.value("huge")), std::nullopt);
    EXPECT_EQ(integer(QJsonValue(kNaN)), std::nullopt);
    // The largest 64-bit integer is about 9.22e18. A double beyond it has to be refused before
    // conversion, since converting it would be undefined behaviour.
    EXPECT_EQ(integer(QJsonValue(9.3e18)), std::nullopt);

    EXPECT_EQ(point(parsed(R"({"p":{"x":10,"y":20}})").value("p")), QPointF(10, 20));
    // Neither the order of the members nor an extra one of another type matters.
    EXPECT_EQ(
        point(parsed(R"({"p":{"y":-0.5,"x":1.25,"z":"w"}})").value("p")), QPointF(1.25, -0.5));
    EXPECT_EQ(point(parsed(R"({"p":{"x":10}})").value("p")), std::nullopt);
    EXPECT_EQ(point(parsed(R"({"p":[10,20]})").value("p")), std::nullopt);
    EXPECT_EQ(point(QJsonObject { { "x", kNaN }, { "y", 0 } }), std::nullopt);
    // Unlike plain numbers, coordinates are clamped as soon as a point is read: 2e9 comes down to
    // the limit of 1e9, and -1e300 goes up to -1e9.
    EXPECT_EQ(point(parsed(R"({"p":{"x":-1e300,"y":2e9}})").value("p")),
        QPointF(-kCoordinateLimit, kCoordinateLimit));

    EXPECT_EQ(points(parsed(R"({"p":[{"x":1,"y":2},{"x":3}]})").value("p")),
        std::vector<QPointF> { QPointF(1, 2) });
    // A point with an unreadable coordinate is left out and the ones around it are joined, so the
    // stroke goes from (1, 2) to (5, 6).
    EXPECT_EQ(points(parsed(R"({"p":[{"x":1,"y":2},{"x":"3","y":4},{"x":5,"y":6}]})").value("p")),
        (std::vector<QPointF> { QPointF(1, 2), QPointF(5, 6) }));
    // An entry that is not an object empties the result, even though a good point came before it.
    // The empty list is the sign of failure here, where the single-value readers give nullopt.
    EXPECT_TRUE(points(parsed(R"({"p":[{"x":1,"y":2},5]})").value("p")).empty());
    EXPECT_TRUE(points(parsed(R"({"p":[{"x":1,"y":2},[3,4]]})").value("p")).empty());
    EXPECT_TRUE(points(parsed(R"({"p":{"x":1,"y":2}})").value("p")).empty());
    EXPECT_TRUE(points(QJsonValue()).empty());

    struct ColourCase
    {
        const char *json;
        // Empty when the colour is unreadable, as opposed to merely out of range.
        std::optional<RgbaF> expected;
    };
    // Four numbers are needed and further entries are ignored. One component of the wrong type
    // spoils the whole colour.
    const ColourCase colours[] = {
        { "[0.945, 0.262, 0.478, 1]", RgbaF { 0.945, 0.262, 0.478, 1 } },
        { "[1, 0, 0, 1, 9]", RgbaF { 1, 0, 0, 1 } },
        { "[1, 0, 0]", std::nullopt },
        { "[]", std::nullopt },
        { "[1, 0, \"0\", 1]", std::nullopt },
        { "[1, 0, 0, null]", std::nullopt },
        { "[2, -1, 0.5, 7]", RgbaF { 1, 0, 0.5, 1 } },
        { "{\"red\": 1}", std::nullopt },
        { "\"#ff0000\"", std::nullopt },
    };
    for (const ColourCase &c : colours) {
        // The value is wrapped in an object because parsed() returns the top-level object of a
        // document.
        const QByteArray json = QByteArray("{\"c\":") + c.json + "}";
        EXPECT_EQ(color(parsed(json.constData()).value("c")), c.expected) << c.json;
    }
    EXPECT_EQ(color(QJsonArray { 1, kNaN, 0, 1 }), std::nullopt);

    // Fixes the order of the components as red, green, blue, alpha.
    EXPECT_EQ(colorArray(kOddColor),
        (QJsonArray { kOddColor.red, kOddColor.green, kOddColor.blue, kOddColor.alpha }));
    EXPECT_EQ(pointValue(QPointF(1.5, -2)), (QJsonObject { { "x", 1.5 }, { "y", -2.0 } }));
}

TEST(LayerCodec, ConditionalKeysFollowTheirFields)
{
    // The highlighter's alpha is written only when it is more than 0.0001 away from 0.38.
    HighlighterLayer nearlyDefault(std::vector<QPointF> { QPointF(1, 1) });
    // This is 0.00005 away from 0.38, within the tolerance, so the key is left out. Reading then
    // gives exactly 0.38: such a small difference is lost on purpose of the format.
    nearlyDefault.alpha = 0.38005;
    EXPECT_FALSE(nearlyDefault.serialize().contains("alpha"));
    const auto read = LayerCodec::deserialize<HighlighterLayer>(nearlyDefault.serialize());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->alpha, 0.38);

    // The text layer's halo switch is written only when it is off; its colour always.
    TextLayer text(QPointF(3, 4), "hi");
    EXPECT_FALSE(text.serialize().contains("haloEnabled"));
    EXPECT_TRUE(text.serialize().contains("haloColor"));
    text.haloEnabled = false;
    // An absent key gives an undefined value, which is not equal to false, so this also shows that
    // the key is there.
    EXPECT_EQ(text.serialize().value("haloEnabled"), false);
    const auto readText = LayerCodec::deserialize<TextLayer>(text.serialize());
    ASSERT_TRUE(readText);
    EXPECT_FALSE(readText->haloEnabled);
    EXPECT_EQ(readText->text, "hi");
    // A text that is not a string reads as the empty text.
    QJsonObject numberText = text.serialize();
    // The origin is intact, so the layer is still read and just the text falls back.
    numberText.insert("text", 5);
    EXPECT_EQ(LayerCodec::deserialize<TextLayer>(numberText)->text, QString());

    // An arrow with head scale 1 and its head at the end writes neither key; a rectangle with
    // square corners, no rotation and no flips writes only its geometry and style.
    EXPECT_EQ(ArrowLayer(QPointF(), QPointF(1, 1)).serialize().keys(),
        sortedKeys({ "start", "end", "lineWidth", "strokeColor" }));
    RectLayer rect(QPointF(), QPointF(5, 5));
    // Set explicitly so that the check does not rest on the initial radius.
    rect.cornerRadius = 0;
    EXPECT_EQ(rect.serialize().keys(), sortedKeys({ "p1", "p2", "lineWidth", "strokeColor" }));
    const auto readRect = LayerCodec::deserialize<RectLayer>(rect.serialize());
    ASSERT_TRUE(readRect);
    // The absent keys have to read as no radius, no rotation and no flips, or leaving them out
    // would change the layer.
    EXPECT_EQ(readRect->cornerRadius, 0);
    EXPECT_EQ(readRect->rotation, 0);
    EXPECT_FALSE(readRect->flipH || readRect->flipV);
}

TEST(LayerCodec, LayersReadFromExtremeValuesStillDrawAndAnswer)
{
    // The largest values a file can get past the readers: coordinates at the limit, every size
    // at the top of its range, a huge rotation. Each layer must draw, hit-test and give its boxes
    // without trouble.
    const QJsonObject far { { "x", 1e300 }, { "y", -1e300 } };
    // In the middle of the picture, which is 200 pixels at a ratio of 2 and so 100 units wide.
    const QJsonObject near { { "x", 50 }, { "y", 50 } };
    // After clamping, the path runs from (1e9, -1e9) through (50, 50) to (-1e9, 1e9), so it
    // crosses the picture and cannot be dismissed as lying outside.
    const QJsonArray path { far, near, QJsonObject { { "x", -1e300 }, { "y", 1e300 } } };
    const double huge = 1e300;
    // The sizes come down to the top of their ranges, for example 100 for an arrow's line width,
    // while the rotation stays at 1e300. The stamp number -9.2e18 is just inside the 64-bit range,
    // so it is drawn with all its digits.
    const QJsonObject dictionaries[] = {
        { { "kind", "arrow" }, { "start", far }, { "end", near }, { "lineWidth", huge },
            { "headScale", huge }, { "headAtStart", true }, { "rotation", huge } },
        { { "kind", "line" }, { "start", far }, { "end", near }, { "lineWidth", huge } },
        { { "kind", "rect" }, { "p1", far }, { "p2", near }, { "lineWidth", huge },
            { "cornerRadius", huge }, { "rotation", 1.0 } },
        { { "kind", "ellipse" }, { "p1", far }, { "p2", near }, { "lineWidth", huge } },
        { { "kind", "redact" }, { "p1", far }, { "p2", near } },
        { { "kind", "spotlight" }, { "p1", far }, { "p2", near }, { "dim", huge } },
        { { "kind", "stamp" }, { "center", near }, { "glyph", "fire" }, { "diameter", huge } },
        { { "kind", "numberedStamp" }, { "center", far }, { "number", -9.2e18 },
            { "diameter", huge } },
        { { "kind", "text" }, { "origin", near }, { "text", QString(2000, QChar('W')) },
            { "fontSize", huge }, { "rotation", huge } },
        { { "kind", "pen" }, { "points", path }, { "lineWidth", huge } },
        { { "kind", "highlighter" }, { "points", path }, { "lineWidth", huge } },
        { { "kind", "blur" }, { "brushPath", path }, { "brushRadius", huge },
            { "blurRadius", huge } },
        { { "kind", "pixelate" }, { "brushPath", path }, { "brushRadius", huge },
            { "pixelScale", huge } },
    };
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Has to agree with the scale of 2 given to ScreenshotImage below.
    image.setDevicePixelRatio(2);
    const ScreenshotImage picture { image, 2, std::nullopt };
    for (const QJsonObject &dictionary : dictionaries) {
        SCOPED_TRACE(dictionary.value("kind").toString().toStdString());
        const std::shared_ptr<AnnotationLayer> layer = LayerCodec::deserialize(dictionary);
        ASSERT_TRUE(layer);
        // Finite sizes show that clamped coordinates and the huge rotation did not add up to an
        // infinity or NaN.
        const QRectF box = layer->worldBounds();
        EXPECT_TRUE(std::isfinite(box.width()) && std::isfinite(box.height()));
        // What these calls return is left open; the point is that they come back at all.
        layer->hitTest(QPointF(50, 50));
        layer->handlePositions();
        layer->handleHit(QPointF(50, 50), 8);
        // Draws the layer through the export path.
        EXPECT_TRUE(Flattener::flatten(picture, { layer }, {}, MarginColor::white));
    }
}

// What a session file may hold is bounded far above what anyone draws, so that reading and
// drawing a hostile one costs bounded time: longer strokes and texts are cut, extra layers left.
TEST(LayerCodec, StrokesTextsAndLayerListsAreCutAtTheirLimits)
{
    const qsizetype over = LayerCodec::kMaximumPointsPerStroke + 5;
    QJsonArray longStroke;
    // Points run along rows of 1000, one unit apart, with a jump back at the end of a row. That
    // keeps the stroke short enough for the number of points to end it and not its length.
    for (qsizetype i = 0; i < over; ++i)
        longStroke.append(QJsonObject { { "x", double(i % 1000) }, { "y", double(i / 1000) } });
    for (const char *kind : { "pen", "highlighter" }) {
        SCOPED_TRACE(kind);
        const auto layer
            = LayerCodec::deserialize(QJsonObject { { "kind", kind }, { "points", longStroke } });
        ASSERT_TRUE(layer);
        const QJsonArray kept = layer->serialize()["points"].toArray();
        EXPECT_EQ(kept.size(), LayerCodec::kMaximumPointsPerStroke);
        // The start of the stroke is kept and the tail dropped, so the last point left is the one
        // at index limit - 1.
        EXPECT_EQ(kept.last(), longStroke.at(LayerCodec::kMaximumPointsPerStroke - 1));
    }
    for (const char *kind : { "blur", "pixelate" }) {
        SCOPED_TRACE(kind);
        // Brush strokes hold their points under another key but share the same limit.
        const auto layer = LayerCodec::deserialize(
            QJsonObject { { "kind", kind }, { "brushPath", longStroke } });
        ASSERT_TRUE(layer);
        EXPECT_EQ(
            layer->serialize()["brushPath"].toArray().size(), LayerCodec::kMaximumPointsPerStroke);
    }

    // A stroke whose steps cross the picture ends where it would grow past the length limit.
    QJsonArray zigzag;
    // Each step is 1000 long, so n points make a stroke of 1000 * (n - 1). The steps that fit are
    // the limit divided by 1000, and the starting point adds one more; a step that ends exactly on
    // the limit is kept.
    for (int i = 0; i < 1000; ++i)
        zigzag.append(QJsonObject { { "x", i % 2 ? 1000.0 : 0.0 }, { "y", 0.0 } });
    const auto cut
        = LayerCodec::deserialize(QJsonObject { { "kind", "pen" }, { "points", zigzag } });
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->serialize()["points"].toArray().size(),
        qsizetype(LayerCodec::kMaximumStrokeLength / 1000) + 1);

    // A text is cut at the limit, but never between the halves of a surrogate pair.
    const QJsonObject origin { { "x", 0.0 }, { "y", 0.0 } };
    for (const QString &tail : { QString(u'x'), QString::fromUtf8("\xF0\x9F\x98\x80") }) {
        // The tail starts at the last unit that still fits. A single "x" takes it and is kept. The
        // other character needs two UTF-16 units, so its second half would fall outside and the
        // whole character is dropped, leaving limit - 1 units.
        const QString text = QString(LayerCodec::kMaximumTextLength - 1, u'\n') + tail + "more";
        const auto layer = LayerCodec::deserialize(
            QJsonObject { { "kind", "text" }, { "origin", origin }, { "text", text } });
        ASSERT_TRUE(layer);
        const QString kept = layer->serialize()["text"].toString();
        EXPECT_EQ(kept,
            text.left(tail.size() == 1 ? LayerCodec::kMaximumTextLength
                                       : LayerCodec::kMaximumTextLength - 1));
    }

    QJsonArray layers;
    // Start and end are the same point, which is still a readable line.
    const QJsonObject line { { "kind", "line" }, { "start", origin }, { "end", origin } };
    layers.append(QJsonObject { { "kind", "unknown" } });
    // With the unknown entry in front, the list holds four entries more than the limit.
    for (qsizetype i = 0; i < LayerCodec::kMaximumLayers + 3; ++i)
        layers.append(line);
    // The unreadable first one counts against the limit too: the limit is on what is read.
    EXPECT_EQ(LayerCodec::deserializeLayers(layers).size(), size_t(LayerCodec::kMaximumLayers - 1));
    // Anything but an array gives no layers, even an object that looks like one.
    EXPECT_TRUE(LayerCodec::deserializeLayers(QJsonObject { { "kind", "line" } }).empty());
}

// The editor stops a stroke or a text where the reader would cut it, so that what it drew reads
// back whole.
TEST(LayerCodec, WhatTheEditorDrawsReadsBackWhole)
{
    const qsizetype most = LayerCodec::kMaximumPointsPerStroke;
    // Counts the points left after writing and reading. An unreadable layer gives -1, which no
    // expected count can equal.
    const auto readBack = [](const AnnotationLayer &layer, const char *key) {
        const auto copy = LayerCodec::deserialize(layer.serialize());
        return copy ? copy->serialize()[key].toArray().size() : -1;
    };
    struct Stroke
    {
        const char *name;
        // Step i of the stroke.
        std::function<QPointF(qsizetype)> step;
        // Points that should be left both in the layer and after reading it back.
        qsizetype kept;
    };
    // Together the two strokes reach each limit separately, the number of points and the length,
    // so an editor that watched just one of them would fail.
    const QList<Stroke> strokes {
        // Short steps on rows: the count ends it.
        { "many points", [](qsizetype i) { return QPointF(2.0 * (i % 1000), 2.0 * (i / 1000)); },
            most },
        // Steps across a wide picture: the length ends it, with the step that reaches it exactly.
        { "a long way", [](qsizetype i) { return QPointF(i % 2 ? 1000.0 : 0.0, 0); },
            qsizetype(LayerCodec::kMaximumStrokeLength / 1000) + 1 },
    };
    for (const Stroke &stroke : strokes) {
        SCOPED_TRACE(stroke.name);
        // The constructor takes step 0, which is why the loop starts at 1.
        PenLayer pen({ stroke.step(0) });
        HighlighterLayer highlighter({ stroke.step(0) });
        // Goes past the point limit on purpose: appendPoint() has to refuse the surplus itself.
        for (qsizetype i = 1; i < most + 10; ++i) {
            pen.appendPoint(stroke.step(i));
            highlighter.appendPoint(stroke.step(i));
        }
        // The count in the layer is checked before the count read back. If the second were
        // smaller, a saved stroke would come back shorter than it was drawn.
        EXPECT_EQ(qsizetype(pen.points.size()), stroke.kept);
        EXPECT_EQ(readBack(pen, "points"), stroke.kept);
        EXPECT_EQ(qsizetype(highlighter.points.size()), stroke.kept);
        EXPECT_EQ(readBack(highlighter, "points"), stroke.kept);
    }

    // A thin brush fills its path densely: three points to a point of the drag.
    BlurLayer blur({ QPointF(0, 0) });
    PixelateLayer pixelate({ QPointF(0, 0) });
    // Set before any point is appended, because the radius decides how densely the path is filled.
    blur.brushRadius = pixelate.brushRadius = 1;
    // Twenty drags of 10,000 units are few points in themselves; the ones filled in between take
    // the path to the limit.
    for (int i = 1; i <= 20; ++i) {
        blur.appendBrushPoint(QPointF(i % 2 ? 10000.0 : 0.0, 0));
        pixelate.appendBrushPoint(QPointF(i % 2 ? 10000.0 : 0.0, 0));
    }
    EXPECT_EQ(qsizetype(blur.brushPath.size()), most);
    EXPECT_EQ(readBack(blur, "brushPath"), most);
    EXPECT_EQ(qsizetype(pixelate.brushPath.size()), most);
    EXPECT_EQ(readBack(pixelate, "brushPath"), most);

    // Typing stops at the text bound.
    ShownCanvas shown;
    // One unit below the limit, so there is room for a single typed letter.
    auto text = std::make_shared<TextLayer>(
        QPointF(10, 10), QString(LayerCodec::kMaximumTextLength - 1, u'a'));
    // The cursor counts characters and not UTF-16 units, so its place at the end comes from
    // characterCount(). From there, typing appends.
    text->cursorIndex = TextLayer::characterCount(text->text);
    // The layer is put on the canvas before it becomes the one being edited, and the key presses
    // then reach it through the canvas.
    shown.canvas->replaceLayers({ text });
    CanvasViewTesting::setEditingTextLayer(*shown.canvas, text);
    QTest::keyClicks(shown.canvas.get(), QStringLiteral("bcd"));
    // Of "bcd" the "b" fits and the other two are refused, so the text ends in "ab".
    EXPECT_EQ(text->text.size(), LayerCodec::kMaximumTextLength);
    EXPECT_TRUE(text->text.endsWith(u"ab"));
    const auto copy = LayerCodec::deserialize(text->serialize());
    ASSERT_TRUE(copy);
    // The text at the limit has to come back uncut, which shows that editor and reader count its
    // length in the same way.
    EXPECT_EQ(copy->serialize()["text"].toString(), text->text);
}
