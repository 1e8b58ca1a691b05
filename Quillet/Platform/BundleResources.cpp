/*
 * Builds resource paths from the executable's folder and hands out only those that name an
 * existing file, so callers need to test just for an empty string.
 */
#include "Quillet/Platform/BundleResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace BundleResources {

QString root()
{
    if (!QCoreApplication::instance())
        return {};
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quillet"));
}

QString path(QStringView folder, QStringView name, QStringView extension)
{
    const QString base = root();
    // A name is one path component: nothing may reach outside the resources.
    if (base.isEmpty() || name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
        return {};
    const QString file
        = base + u'/' + folder.toString() + u'/' + name.toString() + u'.' + extension.toString();
    // A folder of that name does not count; a link to a file does, as isFile follows it.
    return QFileInfo(file).isFile() ? file : QString();
}

} // namespace BundleResources
