#pragma once

#include <QString>

#include <optional>

// The private folder where the screenshot tool writes its PNG files, and their names.
namespace CaptureTempFiles {

// $XDG_RUNTIME_DIR/QuilletCaptures, else /tmp/QuilletCaptures-<uid>.
QString directory();

// True when the folder exists, or was created owner-only, and is a real directory owned by this
// user. A symbolic link or a folder owned by someone else is refused with a log line and left as
// it is. An existing folder of ours with wider permissions is narrowed to owner-only.
bool ensureDirectory();

// A new "quillet-capture-<UUID>.png" path inside the folder; none when the folder is refused, so
// nothing is ever written through a planted link.
std::optional<QString> newCaptureURL();

// Deletes the file (a link is removed, never followed); errors are ignored.
void remove(const QString &path);

// Empties the folder: every entry, file or folder, regardless of age. Links are removed, never
// followed; a missing or refused folder is left alone.
void sweepStaleFiles();

} // namespace CaptureTempFiles
