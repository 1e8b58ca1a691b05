#pragma once

#include "Quillet/Platform/Result.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <sys/types.h>

// A handoff file that passed every check. It stays open, so that loading and deleting act on the
// file that was checked and never on whatever the name points at later.
class HandoffFile
{
public:
    HandoffFile(QString path, int descriptor, dev_t device, ino_t inode);
    ~HandoffFile();
    HandoffFile(HandoffFile &&other) noexcept;
    HandoffFile &operator=(HandoffFile &&other) noexcept;
    HandoffFile(const HandoffFile &) = delete;
    HandoffFile &operator=(const HandoffFile &) = delete;

    const QString &path() const { return m_path; }
    int descriptor() const { return m_descriptor; }
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }

    // The open file as a path ("/proc/self/fd/N"), for readers that only take a path: it names the
    // checked file even after its name has been moved or replaced.
    QString descriptorPath() const;

    // Unlinks the name only while it still names this file (same device and inode); true when it
    // did.
    bool removeIfUnchanged() const;

private:
    QString m_path;
    int m_descriptor = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// Why a handoff path was turned away; the case name is for tests and debugging.
enum class HandoffRejection {
    pattern, // not "/tmp/quillet-share-<UUID>.png" to the letter
    symbolicLink,
    unopenable, // missing, or no permission
    notRegularFile, // directory, FIFO, device, socket
    notOwnedByUser,
    hardLinked,
    writableByOthers,
    tooLarge,
};

QString rawValue(HandoffRejection rejection);

// Accepts only a file that the share extension can have written for this user, and the URL that
// names it. Nothing here follows a link, blocks on a special file, or touches a rejected file.
namespace QuilletURLValidator {

inline constexpr QStringView kScheme = u"x-quillet";
inline constexpr QStringView kHost = u"annotate";
inline constexpr QStringView kPathItem = u"path";
inline constexpr QStringView kHandoffFolder = u"/tmp";

// The value of the handoff URL's one "path" item, percent-decoded once and fully (as UTF-8), or
// none for a malformed URL. Scheme, host and item name are compared on the raw text (a URL parser
// lower-cases the first two); the URL must be "x-quillet://annotate?path=VALUE" with nothing else:
// no user, port, path or fragment, and no other or repeated query item. The decoded value is what
// the pattern judges, so a second layer of encoding ("%252F") stays visible and is refused.
std::optional<QString> handoffPathItem(QStringView url);

// True when the path is "/tmp/quillet-share-", a hyphenated UUID of hexadecimal digits in either
// case, and ".png", as a whole-string match. Percent-encoding or any other spelling fails.
bool pathMatchesHandoffPattern(QStringView path);

// Opens the named file without following a link or blocking, and checks the open file: a regular
// file of this user, one link, not writable by group or others, within the import's byte limit.
Result<HandoffFile, HandoffRejection> validatedHandoffURL(const QString &fromPath);

} // namespace QuilletURLValidator
