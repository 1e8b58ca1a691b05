/*
 * Gives each stamp glyph two texts: a plain name for saving and the characters to draw. Reading a
 * name back searches with the same function that writes it, so both directions share one table.
 * The split between classic glyphs and emoji decides which font and drawing route a stamp takes.
 */
#include "Quillet/Editor/StampGlyph.h"

QString rawValue(StampGlyph glyph)
{
    // With no default case, compilers can warn when a new glyph is not handled. A value outside
    // the enum would reach Q_UNREACHABLE, which is undefined behaviour, so file input has to go
    // through stampGlyphFromRawValue().
    switch (glyph) {
    case StampGlyph::check:
        return QStringLiteral("check");
    case StampGlyph::cross:
        return QStringLiteral("cross");
    case StampGlyph::question:
        return QStringLiteral("question");
    case StampGlyph::thumbsUp:
        return QStringLiteral("thumbsUp");
    case StampGlyph::thumbsDown:
        return QStringLiteral("thumbsDown");
    case StampGlyph::heart:
        return QStringLiteral("heart");
    case StampGlyph::fire:
        return QStringLiteral("fire");
    case StampGlyph::star:
        return QStringLiteral("star");
    case StampGlyph::laugh:
        return QStringLiteral("laugh");
    case StampGlyph::wow:
        return QStringLiteral("wow");
    case StampGlyph::party:
        return QStringLiteral("party");
    case StampGlyph::warning:
        return QStringLiteral("warning");
    case StampGlyph::target:
        return QStringLiteral("target");
    case StampGlyph::lightbulb:
        return QStringLiteral("lightbulb");
    case StampGlyph::hundred:
        return QStringLiteral("hundred");
    }
    Q_UNREACHABLE();
}

std::optional<StampGlyph> stampGlyphFromRawValue(QStringView text)
{
    // Only glyphs listed in allStampGlyphs can be found, so one missing there could be saved but
    // not read back.
    for (StampGlyph glyph : allStampGlyphs) {
        if (text == rawValue(glyph))
            return glyph;
    }
    return std::nullopt;
}

namespace {
QString fromCodePoints(std::initializer_list<char32_t> codePoints)
{
    // Built from UTF-32 because most emoji lie above U+FFFF: 0x1F44D becomes two QChars, a
    // surrogate pair.
    return QString::fromUcs4(codePoints.begin(), qsizetype(codePoints.size()));
}
} // namespace

QString displayString(StampGlyph glyph)
{
    switch (glyph) {
    case StampGlyph::check:
        return fromCodePoints({ 0x2713 });
    case StampGlyph::cross:
        return fromCodePoints({ 0x2717 });
    case StampGlyph::question:
        return QStringLiteral("?");
    case StampGlyph::thumbsUp:
        return fromCodePoints({ 0x1F44D });
    case StampGlyph::thumbsDown:
        return fromCodePoints({ 0x1F44E });
    case StampGlyph::heart:
        // U+FE0F asks for the colour emoji form of a character that also has a plain text form.
        return fromCodePoints({ 0x2764, 0xFE0F });
    case StampGlyph::fire:
        return fromCodePoints({ 0x1F525 });
    case StampGlyph::star:
        return fromCodePoints({ 0x2B50 });
    case StampGlyph::laugh:
        return fromCodePoints({ 0x1F602 });
    case StampGlyph::wow:
        return fromCodePoints({ 0x1F62E });
    case StampGlyph::party:
        return fromCodePoints({ 0x1F389 });
    case StampGlyph::warning:
        return fromCodePoints({ 0x26A0, 0xFE0F });
    case StampGlyph::target:
        return fromCodePoints({ 0x1F3AF });
    case StampGlyph::lightbulb:
        return fromCodePoints({ 0x1F4A1 });
    case StampGlyph::hundred:
        return fromCodePoints({ 0x1F4AF });
    }
    Q_UNREACHABLE();
}

bool isEmoji(StampGlyph glyph)
{
    // Anything not named here counts as emoji, so a new classic glyph must be added or StampLayer
    // would draw it with the emoji font.
    return glyph != StampGlyph::check && glyph != StampGlyph::cross
        && glyph != StampGlyph::question;
}

StampGlyph next(StampGlyph glyph)
{
    switch (glyph) {
    case StampGlyph::check:
        return StampGlyph::cross;
    case StampGlyph::cross:
        return StampGlyph::question;
    // Takes in question, which closes the cycle, as well as the emoji.
    default:
        return StampGlyph::check;
    }
}
