/*
 * Checks how personal data is named, found and sorted into classes. The first test fixes the
 * strings that stand for each class, the second runs the detector over whole lines, and the third
 * calls the digit-count rule by itself. Lines hold e-mail addresses, phone numbers and runs of
 * digits, in several scripts, and the expected findings are listed in the order they occur in the
 * line.
 */
#include "Quillet/OCR/OCRTypes.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PIIClass, RawValuesTagsAndConfidence)
{
    struct Case
    {
        PIIClass cls;
        const char *raw;
        const char *tag;
        bool low;
    };
    // The raw value and the tag differ only for number, the one class of low confidence, whose tag
    // ends in a question mark.
    const std::vector<Case> cases = { { PIIClass::email, "email", "email", false },
        { PIIClass::phone, "phone", "phone", false }, { PIIClass::card, "card", "card", false },
        { PIIClass::number, "number", "number?", true } };
    for (const Case &c : cases) {
        EXPECT_EQ(rawValue(c.cls), QString::fromLatin1(c.raw));
        EXPECT_EQ(piiClassFromRawValue(QString::fromLatin1(c.raw)), c.cls);
        EXPECT_EQ(tag(c.cls), QString::fromLatin1(c.tag));
        EXPECT_EQ(isLowConfidence(c.cls), c.low);
    }
    // Reading a raw value back takes an exact match: other case, a plural, a leading space or the
    // tag in place of the raw value are all refused.
    for (const char *raw : { "Email", "PHONE", "cards", "number?", "", " card" })
        EXPECT_FALSE(piiClassFromRawValue(QString::fromLatin1(raw))) << raw;
}

namespace {
struct Found
{
    PIIClass cls;
    QString text;
    // Counted in UTF-16 units, as QString indexes: after an emoji, which takes two, and a space,
    // the digits start at 3.
    qsizetype start;
};

struct DetectorCase
{
    const char *name;
    QString line;
    std::vector<Found> expected;
};

// Needed for text outside Latin-1. A digit such as U+1D7CE becomes a surrogate pair, so five of
// them are ten units long but still count as five digits.
QString u(const char16_t *text)
{
    return QString::fromUtf16(text);
}
} // namespace

// Each finding's class, text and where it starts; the text is always the line's own characters.
TEST(PIIDetector, FindsAndClassifiesAsThePassesDecide)
{
    using enum PIIClass;
    const std::vector<DetectorCase> cases = {
        { "email among words", "Write to Jane.Doe+news@Mail.Example.org today",
            { { email, "Jane.Doe+news@Mail.Example.org", 9 } } },
        { "one-letter top-level domain", "me@example.c", {} },
        { "phone with parentheses", "Call (555) 123-4567 now", { { phone, "(555) 123-4567", 5 } } },
        { "phone with hyphens", "555-123-4567", { { phone, "555-123-4567", 0 } } },
        { "phone with dots", "555.123.4567", { { phone, "555.123.4567", 0 } } },
        { "phone with spaces", "555 123 4567", { { phone, "555 123 4567", 0 } } },
        { "phone with country code", "+1 555 123 4567", { { phone, "+1 555 123 4567", 0 } } },
        { "card in groups", "4111 1111 1111 1111", { { card, "4111 1111 1111 1111", 0 } } },
        { "nineteen digits are a card", "1234567890123456789",
            { { card, "1234567890123456789", 0 } } },
        { "twenty digits are a number", "12345678901234567890",
            { { number, "12345678901234567890", 0 } } },
        { "thirteen digits are a card", "1234567890123", { { card, "1234567890123", 0 } } },
        { "twelve digits are a number", "123456789012", { { number, "123456789012", 0 } } },
        { "five digits", "zip 12345", { { number, "12345", 4 } } },
        { "four digits", "year 2024", {} },
        { "too few digits with a hyphen", "12-34", {} },
        { "too few digits with spaces", "1 2 3", {} },
        { "digits ending an e-mail address", "user12345@example.com",
            { { email, "user12345@example.com", 0 } } },
        { "number before an e-mail address", "ID 987654 a@b.io",
            { { number, "987654", 3 }, { email, "a@b.io", 10 } } },
        { "e-mail, phone and number in one line", "x@y.com 555-123-4567 #99999",
            { { email, "x@y.com", 0 }, { phone, "555-123-4567", 8 }, { number, "99999", 22 } } },
        { "empty line", "", {} },
        { "nothing sensitive", "Nothing to see here.", {} },
        // \d is any Unicode decimal digit and \s any Unicode space.
        { "Arabic-Indic digits", u(u"رقم ١٢٣٤٥٦"), { { number, u(u"١٢٣٤٥٦"), 4 } } },
        { "fullwidth card digits", u(u"４１１１２２２２３３３３４４４４"),
            { { card, u(u"４１１１２２２２３３３３４４４４"), 0 } } },
        { "no-break space in a phone", u(u"555\u00A0123\u00A04567"),
            { { phone, u(u"555\u00A0123\u00A04567"), 0 } } },
        { "digits outside the basic plane",
            u(u"\U0001D7CE\U0001D7CF\U0001D7D0\U0001D7D1\U0001D7D2"),
            { { number, u(u"\U0001D7CE\U0001D7CF\U0001D7D0\U0001D7D1\U0001D7D2"), 0 } } },
        // A match that would split a character (a digit with a combining mark) is skipped.
        { "match ending inside a character", u(u"123456\u0301"), {} },
        { "match after an emoji", u(u"😀 123456"), { { number, "123456", 3 } } },
    };
    for (const DetectorCase &c : cases) {
        const std::vector<PIIMatch> found = PIIDetector::matches(c.line);
        // The sizes must agree before the loop indexes both lists, so a mismatch ends the test
        // here.
        ASSERT_EQ(found.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].cls, c.expected[i].cls) << c.name;
            EXPECT_EQ(found[i].text, c.expected[i].text) << c.name;
            EXPECT_EQ(found[i].start, c.expected[i].start) << c.name;
            // Cutting the line by start and length also checks the length, which the expected
            // findings do not state.
            EXPECT_EQ(c.line.mid(found[i].start, found[i].length), found[i].text) << c.name;
        }
    }
}

TEST(PIIDetector, ClassifiesNumbersByDigitCount)
{
    struct Case
    {
        const char *text;
        std::optional<PIIClass> cls;
    };
    // Only digits count, not separators: "12 34" has four and is nothing, "1-2-3-4-5" has five and
    // is a number. From 13 to 19 digits make a card, and the twentieth turns it back into a
    // number.
    const std::vector<Case> cases
        = { { "1234", std::nullopt }, { "12 34", std::nullopt }, { "12345", PIIClass::number },
              { "1-2-3-4-5", PIIClass::number }, { "123456789012", PIIClass::number },
              { "1234567890123", PIIClass::card }, { "1234 5678 9012 3456 789", PIIClass::card },
              { "12345678901234567890", PIIClass::number } };
    for (const Case &c : cases)
        EXPECT_EQ(PIIDetector::classifyNumber(QString::fromLatin1(c.text)), c.cls) << c.text;
}
