#pragma once

#include "Quillet/App/AppDelegate.h"
#include "Quillet/Recents/SessionStore.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

// The coordinator's operations as the delegate and the panel call them, written down in order.
class RecordingCoordinator final : public CoordinatorPort
{
public:
    explicit RecordingCoordinator(std::shared_ptr<QStringList> calls)
        : m_calls(std::move(calls))
    { }
    void captureRegion() override { *m_calls << QStringLiteral("captureRegion"); }
    void captureFullScreen() override { *m_calls << QStringLiteral("captureFullScreen"); }
    void openImageFromDisk() override { *m_calls << QStringLiteral("openImageFromDisk"); }
    void openPDFFromDisk() override { *m_calls << QStringLiteral("openPDFFromDisk"); }
    void openBlankCanvas() override { *m_calls << QStringLiteral("openBlankCanvas"); }
    void pasteFromClipboard() override { *m_calls << QStringLiteral("pasteFromClipboard"); }
    GlobalShortcut *captureShortcut() override { return nullptr; }

private:
    std::shared_ptr<QStringList> m_calls;
};

// A window controller over a real session store in a temporary folder, with a plain widget for
// its window; the note "in the editor" is currentSessionID.
class StoreBackedWindow final : public WindowControllerPort
{
public:
    StoreBackedWindow(const QString &root, std::shared_ptr<QStringList> calls)
        : m_store(root)
        , m_calls(std::move(calls))
    {
        m_window.resize(400, 300);
    }

    QWidget *window() const override { return const_cast<QWidget *>(&m_window); }
    void showWindow() override
    {
        *m_calls << QStringLiteral("showWindow");
        m_window.show();
    }
    void prepareForTermination() override { *m_calls << QStringLiteral("prepareForTermination"); }
    void discardCurrentNote() override { *m_calls << QStringLiteral("discardCurrentNote"); }
    void loadFromRecent(const QUuid &id) override
    {
        *m_calls << QStringLiteral("loadFromRecent ") + id.toString(QUuid::WithoutBraces);
    }
    std::optional<QImage> recentThumbnail(const QUuid &id) override
    {
        return m_store.thumbnail(id);
    }
    void deleteRecent(const QUuid &id) override
    {
        m_store.deleteSession(id);
        if (id == currentSessionID)
            m_store.unmarkActive();
    }
    QList<RecentEntry> recentCaptures() override { return m_store.recents(); }
    SessionStore *sessionStore() const override { return const_cast<SessionStore *>(&m_store); }

    SessionStore &store() { return m_store; }
    QUuid currentSessionID;

    // Saves a small white note, with a thumbnail when asked; waits for it.
    QUuid saveNote(const QString &filename, bool withThumbnail = true)
    {
        QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
        image.setColorSpace(QColorSpace::SRgb);
        image.fill(Qt::white);
        image.setDevicePixelRatio(2);
        const QUuid id = QUuid::createUuid();
        std::optional<QImage> thumbnail;
        if (withThumbnail) {
            QImage small(20, 15, QImage::Format_ARGB32_Premultiplied);
            small.fill(Qt::red);
            thumbnail = small;
        }
        m_store.saveSync(
            id, filename, ScreenshotImage { image, 2, std::nullopt }, {}, thumbnail, {});
        return id;
    }

private:
    SessionStore m_store;
    QWidget m_window;
    std::shared_ptr<QStringList> m_calls;
};

// Points XDG_RUNTIME_DIR at a fresh folder while it lives, so that the launch's sweep of the
// capture folder never touches one that other programs on this machine use.
struct PrivateRuntimeFolder
{
    QTemporaryDir folder;
    QByteArray previous = qgetenv("XDG_RUNTIME_DIR");

    PrivateRuntimeFolder() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path())); }
    ~PrivateRuntimeFolder()
    {
        if (previous.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", previous);
    }
};

// A delegate with the recording coordinator and a store-backed window, launched.
struct LaunchedShell
{
    PrivateRuntimeFolder runtime;
    QTemporaryDir folder;
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
    StoreBackedWindow *window = nullptr;
    std::unique_ptr<AppDelegate> delegate;

    explicit LaunchedShell(bool launch = true)
    {
        delegate = std::make_unique<AppDelegate>(
            std::make_unique<RecordingCoordinator>(calls), [this](CoordinatorPort *) {
                auto made = std::make_unique<StoreBackedWindow>(folder.path(), calls);
                window = made.get();
                return made;
            });
        if (launch) {
            delegate->applicationDidFinishLaunching();
            calls->clear();
        }
    }
};
