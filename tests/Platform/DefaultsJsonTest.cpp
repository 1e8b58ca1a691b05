/*
 * Pins down the JSON text of stored defaults: what parses, which typed accessor answers for a
 * value, and what survives being written and read back. parseMember tests reading alone, while
 * roundTrip sends a value through serialize and then parse. An accessor gives nullopt for a value
 * of another kind, so the tests check refusals as closely as answers. A text that breaks the
 * grammar at one point yields no dictionary at all.
 */
#include "Quillet/Platform/DefaultsJson.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Wraps the value because parse takes only whole objects: "2.5" is read as {"k": 2.5}. A refused
// text and a missing key both give nullopt.
std::optional<DefaultsValue> parseMember(const QByteArray &json)
{
    std::optional<DefaultsJson::Dictionary> parsed = DefaultsJson::parse("{\"k\": " + json + "}");
    if (!parsed || !parsed->contains(QStringLiteral("k")))
        return std::nullopt;
    return parsed->value(QStringLiteral("k"));
}

DefaultsValue roundTrip(const DefaultsValue &value)
{
    const DefaultsJson::Dictionary values { { QStringLiteral("k"), value } };
    std::optional<DefaultsJson::Dictionary> parsed
        = DefaultsJson::parse(DefaultsJson::serialize(values));
    // An ASSERT would return without a value, which a function with a result cannot do; the
    // fallback below keeps a failed parse from being dereferenced.
    EXPECT_TRUE(parsed);
    return parsed ? parsed->value(QStringLiteral("k")) : DefaultsValue::fromBool(false);
}

} // namespace

TEST(DefaultsJson, WholeNumbersAndFractionsStayApart)
{
    struct Case
    {
        const char *json;
        // Here and in number, nullopt means that the accessor must refuse, not that the case is
        // unchecked.
        std::optional<qint64> integer;
        std::optional<double> number;
    };
    // Spelling decides, not value: a point or an exponent makes 2.0 and 2e0 fractions, though both
    // equal 2. A whole number answers both accessors, rounded where a double needs it:
    // 9223372036854775807 reads as the double 9223372036854775808.
    const Case cases[] = {
        { "2", 2, 2 },
        { "2.0", std::nullopt, 2 },
        { "2.5", std::nullopt, 2.5 },
        { "-0", 0, 0 },
        { "2e0", std::nullopt, 2 },
        { "-17E+2", std::nullopt, -1700 },
        { "9223372036854775807", std::numeric_limits<qint64>::max(), 9223372036854775807.0 },
        { "-9223372036854775808", std::numeric_limits<qint64>::min(), -9223372036854775808.0 },
        // Too large for 64 bits: still a number, no longer a whole one.
        { "9223372036854775808", std::nullopt, 9223372036854775808.0 },
        // Beyond a double: kept in the file, but not a number.
        { "1e999", std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        std::optional<DefaultsValue> value = parseMember(c.json);
        // Holds for 1e999 too: the member is present although neither number accessor can answer.
        ASSERT_TRUE(value);
        EXPECT_EQ(value->toInteger(), c.integer);
        EXPECT_EQ(value->toNumber(), c.number);
        EXPECT_EQ(value->toBool(), std::nullopt);
    }
}

TEST(DefaultsJson, OnlyTrueAndFalseAreBooleans)
{
    EXPECT_EQ(parseMember("true")->toBool(), true);
    EXPECT_EQ(parseMember("false")->toBool(), false);
    EXPECT_EQ(parseMember("true")->toNumber(), std::nullopt);
    // Neither 0 and 1 nor quoted text is converted, and a one-element array is not unwrapped.
    for (const char *json : { "0", "1", "\"true\"", "null", "[true]" }) {
        SCOPED_TRACE(json);
        EXPECT_EQ(parseMember(json)->toBool(), std::nullopt);
    }
}

TEST(DefaultsJson, DoublesRoundTripBitForBit)
{
    // Chosen to strain the writer: 0.1 + 0.2 needs 17 significant digits, 5e-324 is the smallest
    // positive double, and 2.0 and 1e20 are whole values that must still read as fractions.
    for (double value : { 0.945, 0.1 + 0.2, 2.0, -0.0, 1e20, 1e-300, 5e-324, 123456789.125,
             std::numeric_limits<double>::max(), -std::numeric_limits<double>::min() }) {
        SCOPED_TRACE(value);
        const DefaultsValue back = roundTrip(DefaultsValue::fromDouble(value));
        ASSERT_TRUE(back.toNumber());
        // Bits are compared because == holds between -0.0 and 0.0 and would hide a lost sign.
        EXPECT_EQ(std::bit_cast<quint64>(*back.toNumber()), std::bit_cast<quint64>(value));
        // Written with a point or an exponent, so it never comes back as a whole number.
        EXPECT_EQ(back.toInteger(), std::nullopt);
    }
    // The extremes need all 64 bits; a detour through a double would round the maximum up to 2^63,
    // which no qint64 holds.
    for (qint64 value : { qint64(0), qint64(-5), std::numeric_limits<qint64>::max(),
             std::numeric_limits<qint64>::min() })
        EXPECT_EQ(roundTrip(DefaultsValue::fromInteger(value)).toInteger(), value);
}

TEST(DefaultsJson, StringsRoundTripAndEscapesDecode)
{
    // The quote, the backslash and the control characters have to be written as escapes, since the
    // parser refuses a raw tab inside a string. The emoji takes two UTF-16 units, which must stay
    // together.
    const QString awkward = QStringLiteral("quote \" backslash \\ tab\t nl\n bell\x07 é ✓ 😀 /");
    EXPECT_EQ(roundTrip(DefaultsValue::fromString(awkward)).toString(), awkward);
    EXPECT_EQ(roundTrip(DefaultsValue::fromString(QString())).toString(), QString());

    EXPECT_EQ(parseMember(R"("a\u00e9\/\ud83d\ude00")")->toString(), QStringLiteral("aé/😀"));
    // A lone surrogate cannot live in UTF-8: it becomes the replacement character.
    EXPECT_EQ(parseMember(R"("x\ud800y")")->toString(), QStringLiteral("x\uFFFDy"));

    // U+FEFF at the start of a string is text, not a byte order mark: each read lost one.
    const QString marks = QStringLiteral("\uFEFF\uFEFFmarked");
    EXPECT_EQ(roundTrip(DefaultsValue::fromString(marks)).toString(), marks);
    const std::optional<DefaultsJson::Dictionary> keyed
        = DefaultsJson::parse("{\"\xEF\xBB\xBF\xEF\xBB\xBF\": 6}");
    ASSERT_TRUE(keyed);
    // Keys follow the same rule as values: both leading marks survive.
    EXPECT_EQ(keyed->keys(), QStringList { QStringLiteral("\uFEFF\uFEFF") });
}

TEST(DefaultsJson, DataIsAnObjectWithBase64)
{
    // Every byte value once, including zero and bytes that are not valid UTF-8.
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    EXPECT_EQ(roundTrip(DefaultsValue::fromData(bytes)).toData(), bytes);
    EXPECT_EQ(roundTrip(DefaultsValue::fromData(QByteArray())).toData(), QByteArray());
    // The length is given because the array holds a zero byte, where a plain C string would end.
    EXPECT_EQ(parseMember(R"({"data": "AAE="})")->toData(), QByteArray("\x00\x01", 2));

    // Anything else shaped like an object is kept but is not data.
    for (const char *json : { R"({"data": "!!!"})", R"({"data": 1})", R"({"data": "AA==", "x": 1})",
             R"({})", R"({"Data": "AA=="})", R"("AA==")" }) {
        SCOPED_TRACE(json);
        std::optional<DefaultsValue> value = parseMember(json);
        ASSERT_TRUE(value);
        // Data takes exactly one member, spelled "data", with valid base64 text. One more key, a
        // capital D or a bare string is enough to lose it.
        EXPECT_EQ(value->toData(), std::nullopt);
    }
}

TEST(DefaultsJson, ArraysHoldAnyValues)
{
    // The integer 1 and the double 1 sit side by side because they differ only in how they are
    // written; the inner array checks nesting.
    const DefaultsValue::Array array { DefaultsValue::fromInteger(1), DefaultsValue::fromDouble(1),
        DefaultsValue::fromString(QStringLiteral("x")), DefaultsValue::fromData(QByteArray("ab")),
        DefaultsValue::fromArray({ DefaultsValue::fromBool(true) }) };
    const DefaultsValue back = roundTrip(DefaultsValue::fromArray(array));
    ASSERT_TRUE(back.toArray());
    EXPECT_EQ(*back.toArray(), array);
}

TEST(DefaultsJson, UntypedValuesAreKeptVerbatim)
{
    const QByteArray text = R"({"a": null, "b": {"x": [1, {"y": null}]}, "c": [null, 2]})";
    std::optional<DefaultsJson::Dictionary> parsed = DefaultsJson::parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->value("a").isUntyped());
    EXPECT_TRUE(parsed->value("b").isUntyped());
    EXPECT_EQ(parsed->value("b").toData(), std::nullopt);
    std::optional<DefaultsJson::Dictionary> again
        = DefaultsJson::parse(DefaultsJson::serialize(*parsed));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *parsed);
    // The spacing inside the object is part of the check, so writing it out again in another
    // layout would fail.
    EXPECT_TRUE(DefaultsJson::serialize(*parsed).contains(R"({"x": [1, {"y": null}]})"));
}

TEST(DefaultsJson, RejectsWhatIsNotOneObject)
{
    // Correct JSON, but 100 levels deep: it is refused for its nesting alone.
    const QByteArray deep = QByteArray(100, '[') + QByteArray(100, ']');
    // Mostly near misses of the grammar, such as a trailing comma, a leading zero or a second
    // object after the first. The last case gives its length, 9, to include the zero byte after
    // the 8 characters; without it the text would end early and be valid.
    const QByteArray cases[] = {
        "",
        "   ",
        "[]",
        "\"text\"",
        "{",
        "{\"a\": }",
        "{\"a\": 1,}",
        "{\"a\" 1}",
        "{a: 1}",
        "{\"a\": 01}",
        "{\"a\": 1.}",
        "{\"a\": .5}",
        "{\"a\": +1}",
        "{\"a\": tru}",
        "{\"a\": NaN}",
        "{\"a\": \"x\ty\"}",
        "{\"a\": \"\\q\"}",
        "{\"a\": \"\xff\"}",
        "{} {}",
        "{}x",
        "{\"a\": " + deep + "}",
        QByteArray("{\"a\": 1}\0", 9),
    };
    for (const QByteArray &text : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(DefaultsJson::parse(text), std::nullopt);
    }
}

TEST(DefaultsJson, AcceptsWhitespaceAByteOrderMarkAndRepeatedKeys)
{
    // The mark is skipped at the start of the text, ahead of the whitespace. For a repeated key
    // the later value wins, here 2.
    std::optional<DefaultsJson::Dictionary> parsed
        = DefaultsJson::parse("\xEF\xBB\xBF \r\n\t{ \"a\" : 1 , \"a\" : 2 }\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value("a").toInteger(), 2);
    // An empty object is a valid, empty dictionary, unlike the empty text refused above.
    EXPECT_EQ(DefaultsJson::parse("{}"), DefaultsJson::Dictionary());
}
