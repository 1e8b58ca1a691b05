/*
 * Runs a small parser that returns either a number or an error code, then reads both sides of the
 * Result, and finally moves a move-only value out of one.
 */
#include "Quillet/Platform/Result.h"

#include <QString>

#include <gtest/gtest.h>

namespace {
enum class ParseError { empty, notANumber };

Result<int, ParseError> parse(const QString &text)
{
    // Has to come first: toInt fails on empty text too, which would then be reported as
    // notANumber.
    if (text.isEmpty())
        return Failure(ParseError::empty);
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return Failure(ParseError::notANumber);
    return value;
}
} // namespace

TEST(Result, CarriesEitherTheValueOrTheError)
{
    const auto good = parse(QStringLiteral("42"));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), 42);

    const auto empty = parse(QString());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), ParseError::empty);
    EXPECT_EQ(parse(QStringLiteral("x")).error(), ParseError::notANumber);
    EXPECT_EQ(parse(QStringLiteral("x")).valueOr(-1), -1);
}

TEST(Result, MovesItsValueOut)
{
    Result<std::unique_ptr<int>, ParseError> owned(std::make_unique<int>(7));
    // Calling value on an rvalue lets the unique_ptr be moved out; it cannot be copied.
    std::unique_ptr<int> taken = std::move(owned).value();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, 7);
}
