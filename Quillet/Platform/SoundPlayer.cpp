/*
 * Plays WAV files through libcanberra on a low-priority thread of its own. play() looks the path
 * up under the mutex, counts the request and posts it to the worker; playFile() there opens the
 * library and the context on first use, records the outcome and then counts the request as
 * handled. waitForIdle() compares the two counters. After shutDown() has stopped the thread,
 * play() does nothing.
 */
#include "Quillet/Platform/SoundPlayer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <QtEndian>

#include <canberra.h>

#include <atomic>
#include <type_traits>

#include <dlfcn.h>

namespace {
Q_LOGGING_CATEGORY(lcSound, "sound")

// libcanberra and the sound libraries it pulls in are opened with the first sound, on the
// player's thread, rather than at every launch.
struct Canberra
{
    void *library = nullptr;
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_open) open = nullptr;
    decltype(&ca_context_play) play = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_strerror) describe = nullptr;

    // Why it could not be opened; empty once it is.
    QString load()
    {
        // RTLD_NOW resolves the library's functions here, so an unusable library fails at this
        // call and not in the middle of a later one.
        library = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return QString::fromLocal8Bit(::dlerror());
        // The function type comes from the member passed in, so each cast follows the prototype in
        // canberra.h.
        const auto symbol = [this](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                ::dlsym(library, name));
            return function != nullptr;
        };
        if (symbol(create, "ca_context_create") && symbol(changeProps, "ca_context_change_props")
            && symbol(open, "ca_context_open") && symbol(play, "ca_context_play")
            && symbol(destroy, "ca_context_destroy") && symbol(describe, "ca_strerror"))
            return {};
        // Some pointers may still be null here; playFile() then sets openFailed, so none of them
        // is called.
        return QStringLiteral("libcanberra lacks a function");
    }
};

} // namespace

struct SoundPlayer::Worker : QObject
{
    Canberra canberra;
    ca_context *context = nullptr;
    // Stays set after one failure: later requests end as silent without another attempt to open
    // anything.
    bool openFailed = false;
    // Raised by the caller of play(), while handled is raised on the player's thread; the player
    // is idle once handled has caught up.
    std::atomic<int> queued { 0 };
    std::atomic<int> handled { 0 };
    std::atomic<Outcome> outcome { Outcome::none };

    // A context exists only after load() succeeded, so destroy is set whenever it is needed.
    ~Worker() override
    {
        if (context)
            canberra.destroy(context);
    }

    // On the player's thread.
    void playFile(const QString &path)
    {
        Outcome result = Outcome::silent;
        if (!context && !openFailed) {
            if (const QString missing = canberra.load(); !missing.isEmpty()) {
                qCInfo(lcSound) << "no sound output:" << missing;
                openFailed = true;
            }
        }
        // Tested again because load() may just have failed.
        if (!context && !openFailed) {
            int status = canberra.create(&context);
            if (status == CA_SUCCESS)
                status = canberra.changeProps(context, CA_PROP_APPLICATION_NAME, "Quillet",
                    CA_PROP_APPLICATION_ID, "quillet", nullptr);
            if (status == CA_SUCCESS)
                status = canberra.open(context);
            if (status != CA_SUCCESS) {
                qCInfo(lcSound) << "no sound output:" << canberra.describe(status);
                // Creation can succeed and a later step fail, which leaves a context to free. The
                // null afterwards keeps the destructor from freeing it again and the code below
                // from playing on it.
                if (context)
                    canberra.destroy(context);
                context = nullptr;
                openFailed = true;
            }
        }
        if (context) {
            const QByteArray file = QFile::encodeName(path);
            // The final nullptr ends the variadic property list. Success means that libcanberra
            // accepted the request, not that the sound has finished.
            const int status = canberra.play(context, 0, CA_PROP_MEDIA_FILENAME, file.constData(),
                CA_PROP_EVENT_DESCRIPTION, "click", nullptr);
            if (status == CA_SUCCESS)
                result = Outcome::played;
            else
                qCDebug(lcSound) << "sound not played:" << canberra.describe(status);
        }
        // Stored before handled goes up, so whoever sees the new count also sees this outcome or a
        // later one.
        outcome = result;
        ++handled;
    }
};

SoundPlayer &SoundPlayer::shared()
{
    // Never destroyed; its thread is stopped with the application object, before the sound
    // libraries' own clean-up runs at exit.
    static SoundPlayer *player = [] {
        auto *made = new SoundPlayer;
        qAddPostRoutine([] { SoundPlayer::shared().shutDown(); });
        return made;
    }();
    return *player;
}

void SoundPlayer::shutDown()
{
    // Nothing to stop when the thread has already ended.
    if (!m_thread || !m_thread->isRunning())
        return;
    m_thread->quit();
    // A thread stuck in the sound server is left to the end of the process.
    if (m_thread->wait(1000))
        m_worker.reset();
}

SoundPlayer::SoundPlayer()
    : m_thread(std::make_unique<QThread>())
    , m_worker(std::make_unique<Worker>())
{
    m_thread->setObjectName(QStringLiteral("SoundPlayer"));
    // Moved before any request can be posted, so every playFile() call runs on the player's
    // thread.
    m_worker->moveToThread(m_thread.get());
    m_thread->start(QThread::LowPriority);
}

SoundPlayer::~SoundPlayer()
{
    // After shutDown() has stopped the thread, wait() returns at once.
    m_thread->quit();
    if (m_thread->wait(2000)) {
        m_worker.reset();
        m_thread.reset();
    } else {
        // Stuck in the sound server: leave both behind rather than destroy a running thread.
        (void)m_worker.release();
        (void)m_thread.release();
    }
}

// Walks the RIFF chunks from offset 12 until the data chunk decides. With a 16-byte format chunk
// the next header is at 12 + 8 + 16 = 36. Running out of bytes before a data chunk means not
// playable.
bool SoundPlayer::isPlayableWave(const QByteArray &head)
{
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return false;
    bool format = false;
    qsizetype at = 12;
    while (at + 8 <= head.size()) {
        const QByteArray id = head.mid(at, 4);
        const quint32 length = qFromLittleEndian<quint32>(head.constData() + at + 4);
        if (id == "fmt ") {
            if (length < 16 || at + 8 + 16 > head.size())
                return false;
            const quint16 encoding = qFromLittleEndian<quint16>(head.constData() + at + 8);
            const quint16 channels = qFromLittleEndian<quint16>(head.constData() + at + 10);
            // Encoding 1 is plain PCM; other encodings are refused, the extensible format among
            // them.
            format = encoding == 1 && channels >= 1;
            if (!format)
                return false;
        } else if (id == "data") {
            // A data chunk that comes before the format chunk is refused, as format is still
            // false.
            return format && length > 0;
        }
        // A chunk longer than the whole buffer cannot be followed by another one inside it.
        if (length > quint32(head.size()))
            return false;
        // Chunks are padded to an even length: one of 5 bytes advances by 8 + 5 + 1 = 14.
        at += 8 + qsizetype(length) + (length & 1);
    }
    return false;
}

uint32_t SoundPlayer::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Our clicks are a few kilobytes; the header check reads the whole of such a file.
    if (!isPlayableWave(file.read(1 << 20)))
        return 0;
    // Taken after the file has been read, so disk access holds up no other caller. Search and
    // insertion share the lock, so two threads loading one path get the same id.
    QMutexLocker lock(&m_mutex);
    for (auto it = m_paths.cbegin(); it != m_paths.cend(); ++it) {
        if (it.value() == path)
            return it.key();
    }
    const uint32_t id = m_nextID++;
    m_paths.insert(id, path);
    return id;
}

QString SoundPlayer::pathOf(uint32_t id) const
{
    QMutexLocker lock(&m_mutex);
    return m_paths.value(id);
}

void SoundPlayer::play(uint32_t id)
{
    const QString path = pathOf(id);
    if (path.isEmpty() || !m_worker || !m_thread->isRunning())
        return;
    // Counted before posting, so waitForIdle() cannot take the player for idle while this request
    // is on its way.
    ++m_worker->queued;
    Worker *worker = m_worker.get();
    // The worker is also the context object: the call runs on its thread and is dropped if the
    // worker is destroyed first.
    QMetaObject::invokeMethod(
        worker, [worker, path] { worker->playFile(path); }, Qt::QueuedConnection);
}

void SoundPlayer::playAlert()
{
    QApplication::beep();
}

bool SoundPlayer::waitForIdle(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    // Polls with the calling thread asleep, so that thread handles no events meanwhile. Without a
    // worker the player counts as idle.
    while (m_worker && m_worker->handled.load() < m_worker->queued.load()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QThread::msleep(5);
    }
    return true;
}

SoundPlayer::Outcome SoundPlayer::lastOutcome() const
{
    return m_worker ? m_worker->outcome.load() : Outcome::none;
}

int SoundPlayer::requestsHandled() const
{
    return m_worker ? m_worker->handled.load() : 0;
}
