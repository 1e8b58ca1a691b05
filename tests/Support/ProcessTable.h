#pragma once

#include <QByteArray>
#include <QList>

namespace ProcessTable {

// The processes whose parent is `parent` and whose command name (as /proc/PID/stat gives it) is
// `name`, zombies included.
QList<qint64> childrenNamed(qint64 parent, const QByteArray &name);

} // namespace ProcessTable
