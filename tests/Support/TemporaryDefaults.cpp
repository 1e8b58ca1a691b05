/*
 * Swaps the standard preferences store for one on a temporary file, holding the replaced store in
 * m_previous until the destructor puts it back.
 */
#include "Support/TemporaryDefaults.h"

#include <QFile>

TemporaryDefaults::TemporaryDefaults()
{
    m_previous = UserDefaults::replaceStandard(std::make_unique<UserDefaults>(filePath()));
}

TemporaryDefaults::~TemporaryDefaults()
{
    UserDefaults::replaceStandard(std::move(m_previous));
}

void TemporaryDefaults::reload()
{
    // The returned store is dropped, so m_previous still holds the one from before construction.
    UserDefaults::replaceStandard(std::make_unique<UserDefaults>(filePath()));
}

void TemporaryDefaults::writeFileAndReload(const QByteArray &text)
{
    QFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(filePath()));
    file.close();
    reload();
}

QByteArray TemporaryDefaults::fileText() const
{
    QFile file(filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
