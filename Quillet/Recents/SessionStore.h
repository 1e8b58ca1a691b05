#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/CanvasPadding.h"
#include "Quillet/Export/MarginColor.h"
#include "Quillet/Recents/LayerCodec.h"
#include "Quillet/Recents/RecentEntry.h"
#include "Quillet/Recents/SessionFiles.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class SerialWriteQueue;

// Every note of the editor on disk: one folder per note under root(), named by its id, with the
// base picture, the session file and an optional thumbnail and pre-margin snapshot; beside them
// the recents list and the marker of the note open in the editor.
//
// Saves run on one writer thread in submission order. A save is written into a fresh folder that
// then takes the note's place in one rename, so the picture and the session file on disk always
// come from the same save, whenever the process ends. Every other operation runs on the calling
// thread (the main thread in the application), but for thumbnailAsync(), which reads on a thread
// of its own; deleteSession() hands its file work to the writer and waits for it, so it is ordered
// with the saves around it.
class SessionStore final : public QObject
{
    Q_OBJECT

public:
    struct LoadedSession
    {
        // The stored pixels at devicePixelRatio = backing scale, with a source rectangle at the
        // origin of the stored point size (or the picture's own size when none is stored).
        ScreenshotImage screenshot;
        LayerList layers;
        QString filename;
        CanvasPadding padding;
    };

    struct RecoverableSession
    {
        QUuid id;
        // The distant past when the session file has no usable "savedAt".
        QDateTime savedAt;
    };

    static constexpr int maxRecents = 30;
    // Files are read only up to these sizes; anything larger counts as unreadable.
    static constexpr int64_t kMaxSessionFileBytes = LayerCodec::kMaximumSessionFileBytes;
    static constexpr int64_t kMaxRecentsFileBytes = 4 * 1024 * 1024;
    static constexpr int64_t kMaxMarkerBytes = 4096;
    static constexpr int64_t kMaxThumbnailFileBytes = 64 * 1024 * 1024;
    static constexpr int64_t kMaxThumbnailPixels = 4096 * 4096;

    // Without an override the base folder is "Quillet" in the user's data folder, after the former
    // product's "Vorel" folder beside it has been moved there once; root() is its "sessions".
    explicit SessionStore(
        std::optional<QString> rootOverride = std::nullopt, QObject *parent = nullptr);
    // Waits for the saves already queued.
    ~SessionStore() override;

    QString root() const { return m_root; }
    QString recentsURL() const;
    QString activeURL() const;

    // Told on the main thread once a save has run: whether it was written and, when not, why.
    using SaveDone = std::function<void(bool written, const QString &failure)>;

    // A recents thumbnail the writer draws from the saved note (Flattener::thumbnail), so that the
    // caller's thread neither flattens nor scales the picture.
    struct DrawnThumbnail
    {
        double side = 200;
        MarginColor marginColor = MarginColor::white;
    };

    // Takes the layers' dictionaries and the picture now and writes them later on the writer.
    void save(const QUuid &sessionID, const QString &filename, const ScreenshotImage &screenshot,
        const LayerList &layers, const std::optional<QImage> &thumbnail,
        const CanvasPadding &padding, SaveDone done = {});
    void save(const QUuid &sessionID, const QString &filename, const ScreenshotImage &screenshot,
        const LayerList &layers, const DrawnThumbnail &thumbnail, const CanvasPadding &padding,
        SaveDone done = {});
    // The same save, waiting for it and for every save queued before it. True when the picture and
    // the session file were written.
    bool saveSync(const QUuid &sessionID, const QString &filename,
        const ScreenshotImage &screenshot, const LayerList &layers,
        const std::optional<QImage> &thumbnail, const CanvasPadding &padding);
    bool saveSync(const QUuid &sessionID, const QString &filename,
        const ScreenshotImage &screenshot, const LayerList &layers, const DrawnThumbnail &thumbnail,
        const CanvasPadding &padding);
    // Why the last save that failed did ("No space left on device"); read after saveSync().
    QString lastSaveFailure() const { return m_saveFailure; }

    // One process per data folder keeps the active note, whichever took it first and for as long
    // as it lives: another instance of the same user (on another display) neither restores nor
    // marks it, so two windows never edit one note, and does not tidy what a running save is
    // writing. A folder where the lock cannot be made keeps the marker as before.
    bool ownsActiveMarker();
    // Both do nothing for a store that does not own the marker.
    void markActive(const QUuid &sessionID);
    void unmarkActive();
    std::optional<QUuid> activeSessionID() const;
    // The active note when it would load: its session file parses and its picture's header reads.
    // A marker naming a note without one, or an unreadable one, is removed (the note stays listed).
    std::optional<RecoverableSession> recoverableActiveSession();

    std::optional<LoadedSession> loadSession(const QUuid &sessionID) const;
    std::optional<QImage> thumbnail(const QUuid &sessionID) const;
    // The same picture read on the store's reader thread, or kept from an earlier read until the
    // note is saved or deleted again; `done` hears it on the store's thread, at once when kept.
    void thumbnailAsync(const QUuid &sessionID, std::function<void(std::optional<QImage>)> done);
    // Newest first; empty when the file is missing, unreadable or does not decode as a whole.
    QList<RecentEntry> recents() const;
    void deleteSession(const QUuid &sessionID);

signals:
    // "QuilletRecentsChanged": always emitted on the main thread.
    void quilletRecentsChanged();

private:
    struct PendingSave;
    struct WrittenPicture;

    PendingSave pendingSave(const QUuid &sessionID, const QString &filename,
        const ScreenshotImage &screenshot, const LayerList &layers,
        const std::optional<QImage> &thumbnail, const CanvasPadding &padding) const;
    void enqueue(std::shared_ptr<PendingSave> pending, SaveDone done);
    bool performSaveWaiting(PendingSave &pending);
    bool performSave(const PendingSave &save);
    void upsertRecent(const RecentEntry &entry);
    void postRecentsChanged();
    // On the store's thread: a kept thumbnail of the note is read again when next asked for.
    void forgetThumbnail(const QUuid &sessionID);
    void postForgetThumbnail(const QUuid &sessionID);

    QString m_root;
    // The open lock file whose exclusive lock makes this process the active marker's keeper.
    std::shared_ptr<SessionFiles::Descriptor> m_ownerLock;
    bool m_ownerLockUnavailable = false;
    // The last picture the writer put on disk; touched only on the writer.
    std::unique_ptr<WrittenPicture> m_writtenPicture;
    // Why the writer's last failed save failed; written only on the writer.
    QString m_saveFailure;
    // Thumbnails read, the reads under way with who waits for them, and how often each note's
    // thumbnail was forgotten (a read begun before that is not kept); the store's thread only.
    QHash<QUuid, std::optional<QImage>> m_thumbnails;
    QHash<QUuid, QList<std::function<void(std::optional<QImage>)>>> m_thumbnailWaiters;
    QHash<QUuid, quint64> m_thumbnailForgotten;
    // Last, so that they are stopped (running what is queued) before anything they use goes.
    std::unique_ptr<SerialWriteQueue> m_writeQueue;
    std::unique_ptr<SerialWriteQueue> m_readQueue;
};
