/*
 * Loads a JSON file into a map once, answers lookups from memory and writes the whole map out
 * again when a stored value changes. Both the store and the look into another domain go through
 * readFile(), which only reports what it found; load() decides what happens to a bad file. One
 * mutex per store guards its two maps and is held during the write, so files are replaced in the
 * order of the changes. A separate mutex guards the pointer to the shared store.
 */
#include "Quillet/Platform/UserDefaults.h"

#include "Quillet/Platform/DefaultsJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDefaults, "defaults")

namespace {

// Far beyond any real preference file; a larger one is treated as not parsing.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// The outcomes are kept apart because load() treats them differently: a missing file may be
// created, an unreadable one must not be overwritten, and an unparsable one is moved out of the
// way.
enum class ReadOutcome { missing, unreadable, unparsable, ok };

ReadOutcome readFile(const QString &path, UserDefaults::Dictionary &values)
{
    // Opened without blocking and checked on the open descriptor: a FIFO in the file's place would
    // block the open (and start-up) for ever, and a device would never end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadOutcome::missing : ReadOutcome::unreadable;
    struct stat status;
    // A directory also opens read-only without an error, and is turned away here.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return ReadOutcome::unreadable;
    }
    QFile file;
    // AutoCloseHandle gives the descriptor to the QFile, so the returns further down need no close
    // of their own.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return ReadOutcome::unreadable;
    }
    if (file.size() > kMaxFileSize)
        return ReadOutcome::unparsable;
    // The read has its own bound because the file may grow after its size was taken.
    const QByteArray text = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return ReadOutcome::unreadable;
    std::optional<UserDefaults::Dictionary> parsed = DefaultsJson::parse(text);
    if (!parsed)
        return ReadOutcome::unparsable;
    // Assigned only on success; with the other outcomes the caller's dictionary is left as it was.
    values = std::move(*parsed);
    return ReadOutcome::ok;
}

// "<file>.corrupt", or the first free "<file>.corrupt.N", so an earlier casualty is kept too.
QString corruptPath(const QString &path)
{
    const QString base = path + QStringLiteral(".corrupt");
    QString candidate = base;
    // exists() follows links and is false for a dangling one, so the second test is needed to
    // count that name as taken.
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = base + QLatin1Char('.') + QString::number(n);
    return candidate;
}

// Protects the pointer below, not the contents of the store, which has its own mutex.
QMutex standardMutex;
std::unique_ptr<UserDefaults> standardStore;

} // namespace

UserDefaults::UserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    // No lock is needed, as no other thread can know the object before its constructor ends.
    load();
}

void UserDefaults::load()
{
    switch (readFile(m_filePath, m_values)) {
    case ReadOutcome::missing:
    case ReadOutcome::ok:
        return;
    case ReadOutcome::unreadable:
        qCWarning(lcDefaults) << "cannot read" << m_filePath
                              << "- keeping preferences in memory only";
        // Later changes still reach the map and can be read back, but writeLocked() returns at
        // once and they end with the process.
        m_writable = false;
        return;
    case ReadOutcome::unparsable: {
        m_values.clear();
        // After a successful move the old name is free and the store stays writable, so the next
        // change creates a new file there.
        const QString aside = corruptPath(m_filePath);
        // rename(2) rather than QFile::rename, which copies when it cannot rename.
        if (std::rename(
                QFile::encodeName(m_filePath).constData(), QFile::encodeName(aside).constData())
            == 0) {
            qCWarning(lcDefaults) << m_filePath << "does not parse; moved aside to" << aside;
        } else {
            qCWarning(lcDefaults) << m_filePath << "does not parse and cannot be moved aside"
                                  << "- keeping preferences in memory only";
            m_writable = false;
        }
        return;
    }
    }
}

UserDefaults &UserDefaults::standard()
{
    // Held across the test and the creation, so that threads racing on first use get the same
    // store.
    QMutexLocker locker(&standardMutex);
    if (!standardStore)
        standardStore = std::make_unique<UserDefaults>(domainFilePath(u"Quillet"));
    return *standardStore;
}

std::unique_ptr<UserDefaults> UserDefaults::replaceStandard(std::unique_ptr<UserDefaults> store)
{
    QMutexLocker locker(&standardMutex);
    // After the swap, store holds the previous object, or null if none was open.
    std::swap(store, standardStore);
    return store;
}

QString UserDefaults::domainFilePath(QStringView domainName)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1Char('/') + domainName.toString() + QStringLiteral("/preferences.json");
}

std::optional<UserDefaults::Dictionary> UserDefaults::readPersistentDomain(const QString &filePath)
{
    Dictionary values;
    if (readFile(filePath, values) != ReadOutcome::ok)
        return std::nullopt;
    return values;
}

std::optional<DefaultsValue> UserDefaults::object(QStringView key) const
{
    QMutexLocker locker(&m_mutex);
    const QString name = key.toString();
    // A stored value hides the registered default even if its type is wrong: with a string stored
    // and the integer 5 registered, integer() gives none, not 5.
    if (auto it = m_values.constFind(name); it != m_values.cend())
        return *it;
    if (auto it = m_registered.constFind(name); it != m_registered.cend())
        return *it;
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolean(QStringView key) const
{
    // object() returns a copy made under the lock, so the conversion can run after the lock is
    // released. The other typed getters work the same way.
    std::optional<DefaultsValue> value = object(key);
    return value ? value->toBool() : std::nullopt;
}

std::optional<qint64> UserDefaults::integer(QStringView key) const
{
    std::optional<DefaultsValue> value = object(key);
    return value ? value->toInteger() : std::nullopt;
}

std::optional<double> UserDefaults::number(QStringView key) const
{
    std::optional<DefaultsValue> value = object(key);
    return value ? value->toNumber() : std::nullopt;
}

std::optional<QString> UserDefaults::string(QStringView key) const
{
    std::optional<DefaultsValue> value = object(key);
    return value ? value->toString() : std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(QStringView key) const
{
    std::optional<DefaultsValue> value = object(key);
    return value ? value->toData() : std::nullopt;
}

std::optional<DefaultsValue::Array> UserDefaults::array(QStringView key) const
{
    std::optional<DefaultsValue> value = object(key);
    return value ? value->toArray() : std::nullopt;
}

void UserDefaults::setObject(QStringView key, const DefaultsValue &value)
{
    if (!value.isFinite()) {
        qCWarning(lcDefaults) << "refusing a non-finite number for" << key;
        return;
    }
    QMutexLocker locker(&m_mutex);
    const QString name = key.toString();
    // An equal value causes no write. Only stored values are compared, so setting a key to its
    // registered default still stores it.
    if (auto it = m_values.constFind(name); it != m_values.cend() && *it == value)
        return;
    m_values.insert(name, value);
    writeLocked();
}

void UserDefaults::removeObject(QStringView key)
{
    QMutexLocker locker(&m_mutex);
    // Removing an absent key leaves the file alone. After a removal, a registered default for the
    // key shows through again.
    if (m_values.remove(key.toString()) > 0)
        writeLocked();
}

void UserDefaults::registerDefaults(const Dictionary &defaults)
{
    QMutexLocker locker(&m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        // A non-finite default is skipped without a message while the rest are still added. A
        // later default replaces an earlier one for the same key.
        if (it->isFinite())
            m_registered.insert(it.key(), it.value());
    }
}

UserDefaults::Dictionary UserDefaults::persistentDomain() const
{
    QMutexLocker locker(&m_mutex);
    return m_values;
}

// The caller must hold m_mutex, which is not recursive and so cannot be locked again here. A
// failure is logged and not reported to the caller: the change stays in memory, and the next
// change writes the whole map again.
void UserDefaults::writeLocked() const
{
    if (!m_writable)
        return;
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcDefaults) << "cannot create" << info.absolutePath();
        return;
    }
    // The data goes to a temporary file that replaces the old one in commit(), so a failed write
    // leaves the previous preferences in place.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcDefaults) << "cannot write" << m_filePath << file.errorString();
        return;
    }
    // The result is not tested here because commit() also fails after a write error.
    file.write(DefaultsJson::serialize(m_values));
    if (!file.commit())
        qCWarning(lcDefaults) << "cannot write" << m_filePath << file.errorString();
}
