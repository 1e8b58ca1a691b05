#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// The text form that names a note on disk: 36 characters, upper-case hexadecimal digits and four
// hyphens. Names read back from files only ever reach a path through parse(), which accepts
// nothing else, so neither "..", a slash nor a lower-case twin of a folder can be joined in.
namespace SessionId {

QString text(const QUuid &id);
std::optional<QUuid> parse(QStringView text);

} // namespace SessionId
