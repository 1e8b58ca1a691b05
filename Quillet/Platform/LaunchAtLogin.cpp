/*
 * Reads, writes and removes the desktop entry that starts the program at login. The entry file is
 * the only record: nothing is cached, so each isEnabled() call reads it again. Writing quotes the
 * path for the command line first and escapes the result as a string value second; reading undoes
 * the two layers in the opposite order. The object holds just the two paths, and the file helpers,
 * parser and quoting functions work on their arguments alone.
 */
#include "Quillet/Platform/LaunchAtLogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far beyond any real desktop entry; a larger file is not ours.
constexpr qint64 kMaxEntrySize = 64 * 1024;

// The entry's bytes when it is a regular file of sane size. Opened without blocking and checked on
// the open descriptor, so a FIFO or a device in its place cannot hang or mislead the check.
std::optional<QByteArray> readRegularFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info;
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxEntrySize) {
        // One byte more than the limit, so a file that grows after fstat() shows up as total >
        // kMaxEntrySize and is rejected instead of being cut short unnoticed.
        QByteArray buffer(kMaxEntrySize + 1, Qt::Uninitialized);
        qint64 total = 0;
        while (total < buffer.size()) {
            const ssize_t got = ::read(fd, buffer.data() + total, size_t(buffer.size() - total));
            // A signal can interrupt read() before any data arrives; that is no error, so the read
            // is tried again.
            if (got < 0 && errno == EINTR)
                continue;
            // End of file and a read error both end the loop, and the bytes gathered so far are
            // kept.
            if (got <= 0)
                break;
            total += got;
        }
        if (total <= kMaxEntrySize) {
            buffer.truncate(total);
            bytes = buffer;
        }
    }
    ::close(fd);
    return bytes;
}

// The escapes of a desktop entry's string values.
QString unescapeValue(QStringView value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            // Covers the escaped backslash; an unknown escape loses its backslash and keeps the
            // character.
            out += next;
            break;
        }
    }
    return out;
}

// Inverse of unescapeValue() for the text written here. Spaces stay plain, and line breaks must be
// escaped because parseEntry() splits the file at them.
QString escapeValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// The keys that decide whether the entry is in force. The defaults stand for absent keys: no
// command, not hidden, not switched off.
struct EntryFields
{
    QString exec;
    bool hidden = false;
    bool switchedOff = false;
};

// Collects the fields from the main group only, so an Exec in another group, such as an action's,
// is ignored. When a key repeats, the last one wins.
EntryFields parseEntry(const QString &text)
{
    EntryFields fields;
    bool inMainGroup = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // Splits at the first equals sign; later ones belong to the value, as in Exec=/opt/a=b.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals < 0)
            continue;
        const QStringView key = line.first(equals).trimmed();
        const QStringView value = line.sliced(equals + 1).trimmed();
        if (key == QLatin1String("Exec"))
            fields.exec = unescapeValue(value);
        else if (key == QLatin1String("Hidden"))
            fields.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("X-GNOME-Autostart-enabled"))
            fields.switchedOff = value == QLatin1String("false");
    }
    return fields;
}

// Compares the text first, which also works for files that don't exist, then the paths with
// symbolic links resolved.
bool samePath(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    // canonicalFilePath() is empty for a missing file, so without the check two different missing
    // files would count as equal.
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

} // namespace

LaunchAtLogin::LaunchAtLogin(QString entryPath, QString executablePath)
    : m_entryPath(std::move(entryPath))
    , m_executablePath(std::move(executablePath))
{ }

LaunchAtLogin LaunchAtLogin::forThisApplication()
{
    return LaunchAtLogin(defaultEntryPath(), QCoreApplication::applicationFilePath());
}

QString LaunchAtLogin::defaultEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/quillet.desktop");
}

bool LaunchAtLogin::isEnabled() const
{
    const std::optional<QByteArray> bytes = readRegularFile(m_entryPath);
    if (!bytes)
        return false;
    const EntryFields fields = parseEntry(QString::fromUtf8(*bytes));
    if (fields.hidden || fields.switchedOff)
        return false;
    const QString program = programOfExecValue(fields.exec);
    return !program.isEmpty() && samePath(program, m_executablePath);
}

Result<std::monostate, QString> LaunchAtLogin::registerItem() const
{
    // The result is not checked here: if the folder is still missing, open() below fails and its
    // error is returned.
    QDir().mkpath(QFileInfo(m_entryPath).absolutePath());
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Quillét\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(escapeValue(execValue(m_executablePath)));
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure before
    // that leaves an existing entry untouched.
    QSaveFile file(m_entryPath);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return Failure(
            QStringLiteral("Could not write %1: %2").arg(m_entryPath, file.errorString()));
    }
    return std::monostate {};
}

Result<std::monostate, QString> LaunchAtLogin::unregisterItem() const
{
    // ENOENT counts as success, so calling this twice is harmless.
    if (::unlink(QFile::encodeName(m_entryPath).constData()) == 0 || errno == ENOENT)
        return std::monostate {};
    return Failure(QStringLiteral("Could not remove %1: %2")
                       .arg(m_entryPath, QString::fromLocal8Bit(std::strerror(errno))));
}

// For /opt/a$b%c this gives "/opt/a\$b%%c", quotes included; escapeValue() then doubles the
// backslash in the file.
QString LaunchAtLogin::execValue(const QString &path)
{
    // Quoted as the desktop entry format asks; "%" would start a field code.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// Takes only the first word of the command, so arguments after it are ignored. Expects a value
// already passed through unescapeValue().
QString LaunchAtLogin::programOfExecValue(const QString &value)
{
    QStringView rest = QStringView(value).trimmed();
    QString program;
    if (rest.startsWith(QLatin1Char('"'))) {
        bool closed = false;
        for (qsizetype i = 1; i < rest.size(); ++i) {
            QChar c = rest[i];
            if (c == QLatin1Char('\\') && i + 1 < rest.size()) {
                c = rest[++i];
            } else if (c == QLatin1Char('"')) {
                closed = true;
                break;
            }
            program += c;
        }
        // A quote that is never closed makes the value unreadable; the empty result makes
        // isEnabled() return false.
        if (!closed)
            return QString();
    } else {
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != QLatin1Char(' ') && rest[end] != QLatin1Char('\t'))
            ++end;
        program = rest.first(end).toString();
    }
    // Undoes the doubling from execValue(), for quoted and unquoted programs alike.
    return program.replace(QLatin1String("%%"), QLatin1String("%"));
}
