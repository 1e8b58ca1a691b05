#pragma once

#include "Quillet/Recents/RecentEntry.h"

#include <QImage>
#include <QList>
#include <QUuid>

#include <optional>

class GlobalShortcut;
class QWidget;
class SessionStore;
struct ScreenshotImage;

// What the delegate and the menu-bar panel ask of the capture coordinator. The application wires
// the real coordinator behind it; a test may wire its own.
class CoordinatorPort
{
public:
    virtual ~CoordinatorPort() = default;

    virtual void captureRegion() = 0;
    virtual void captureFullScreen() = 0;
    virtual void openImageFromDisk() = 0;
    virtual void openPDFFromDisk() = 0;
    virtual void openBlankCanvas() = 0;
    virtual void pasteFromClipboard() = 0;
    // The capture shortcut it binds, for the settings form; may be null.
    virtual GlobalShortcut *captureShortcut() = 0;
};

// What the delegate and the menu-bar panel ask of the editor window controller.
class WindowControllerPort
{
public:
    virtual ~WindowControllerPort() = default;

    virtual QWidget *window() const = 0;
    virtual void showWindow() = 0;
    // Before a quit: saves the note; false when that failed and the user chose to stay.
    virtual bool shouldTerminate() { return true; }
    // Saves the note synchronously and clears its active mark (kept when the save failed).
    virtual void prepareForTermination() = 0;
    virtual void discardCurrentNote() = 0;
    virtual void loadFromRecent(const QUuid &id) = 0;
    virtual std::optional<QImage> recentThumbnail(const QUuid &id) = 0;
    // Deletes the note's session; clears the active mark when it is the note in the editor.
    virtual void deleteRecent(const QUuid &id) = 0;
    virtual QList<RecentEntry> recentCaptures() = 0;
    // The store whose quilletRecentsChanged() the panel follows; may be null.
    virtual SessionStore *sessionStore() const = 0;
    // A load token for a shared picture, taken when its decode starts, so that a capture or an
    // import begun meanwhile wins over it.
    virtual int issueSharedLoadToken() { return 0; }
    // "Opening picture…" while a shared picture decodes.
    virtual void showOpeningPicture(bool /*opening*/) { }
    // Lands a shared picture as a new note, not as a capture, unless a newer load began after
    // `token`: the outgoing note is saved first, or the user is asked before it is replaced. True
    // when the picture is the note now.
    virtual bool loadSharedImage(const ScreenshotImage &, int /*token*/) { return false; }
};
