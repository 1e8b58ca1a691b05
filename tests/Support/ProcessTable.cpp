#include "Support/ProcessTable.h"

#include <QDir>
#include <QFile>

namespace ProcessTable {

QList<qint64> childrenNamed(qint64 parent, const QByteArray &name)
{
    QList<qint64> found;
    const QByteArray command = '(' + name + ')';
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid …"; the name may hold spaces and parentheses, so the fields
        // after it are counted from its last ')'.
        const QByteArray fields = stat.readAll();
        const qsizetype close = fields.lastIndexOf(')');
        const QList<QByteArray> rest = fields.mid(close + 2).split(' ');
        if (fields.contains(command) && rest.size() > 1 && rest[1].toLongLong() == parent)
            found.append(entry.toLongLong());
    }
    return found;
}

} // namespace ProcessTable
