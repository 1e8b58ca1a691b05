/*
 * Converts note ids to and from the upper-case text used as folder names, checking the characters
 * before QUuid reads them.
 */
#include "Quillet/Recents/SessionId.h"

namespace SessionId {

QString text(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parse(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool ok
            = hyphenPlace ? c == u'-' : (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
        if (!ok)
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // fromString() also returns the null id on failure, so a null result counts only when the text
    // spells it.
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return id;
}

} // namespace SessionId
