#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <memory>

class QThread;

// Short event sounds (the click sounds) played through libcanberra. Playing never waits: every
// request goes to a thread of the player's own, where the sound server is opened on first use.
// Without a sound device or server the sound is simply not heard; nothing is reported to the user.
class SoundPlayer final
{
public:
    // What the last request on the player's thread came to.
    enum class Outcome { none, played, silent };

    static SoundPlayer &shared();

    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer &) = delete;
    SoundPlayer &operator=(const SoundPlayer &) = delete;

    // An id for a WAV file (RIFF/WAVE with a format and a data chunk), 0 when the file is missing
    // or not one. Loading the same file again gives the same id.
    uint32_t load(const QString &path);
    QString pathOf(uint32_t id) const;
    // Queues the sound; an unknown id plays nothing.
    void play(uint32_t id);
    // The system's alert sound.
    static void playAlert();

    // For tests: waits until the requests queued so far have been handled (false when that took
    // longer than the timeout), and what the last one came to.
    bool waitForIdle(int milliseconds);
    Outcome lastOutcome() const;
    int requestsHandled() const;

    // A well-formed WAV header with PCM data.
    static bool isPlayableWave(const QByteArray &head);

private:
    struct Worker;

    mutable QMutex m_mutex;
    QHash<uint32_t, QString> m_paths;
    uint32_t m_nextID = 1;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<Worker> m_worker;
};
