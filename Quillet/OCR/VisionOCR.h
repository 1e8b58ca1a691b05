#pragma once

#include "Quillet/OCR/OCRTypes.h"

#include <QByteArrayView>
#include <QFuture>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

class QImage;

// The application's side of the text-recognition plugin: opens it, calls its entry points and
// rebuilds typed values from the JSON it returns. Every failure gives an empty result.
namespace VisionOCR {

// One plugin file, opened with dlopen by absolute path the first time it is needed, under a lock.
// A failed load is remembered: the file is not tried again. The handle is never closed.
class Plugin
{
public:
    explicit Plugin(QString path);
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    // The process-wide plugin at defaultPath().
    static Plugin &shared();
    // ../lib/quillet/libQuilletVision.so from the application's bin/ folder.
    static QString defaultPath();

    const QString &path() const { return m_path; }
    // The dlopen handle, or null when the plugin could not be loaded.
    void *handle();
    // How many times the file was handed to dlopen (zero or one).
    int loadAttempts() const;

    // Loads the plugin and one engine with its model on a worker thread, once, so that the first
    // recognition a user asks for does not wait for them. Resolves to isAvailable().
    QFuture<bool> prepareInBackground();

    // Frees the engines no recognition is using (a plugin without that entry point keeps them);
    // how many went. Every use also schedules this on the main thread, a while after the last.
    int releaseIdleEngines();
    static constexpr int kIdleReleaseMilliseconds = 60'000;

private:
    enum class State { untried, opened, failed };

    const QString m_path;
    mutable std::mutex m_mutex;
    State m_state = State::untried;
    void *m_handle = nullptr;
    int m_loadAttempts = 0;
    std::optional<QFuture<bool>> m_prepared;
};

// True when the plugin loaded and says its English model loads; false means "Text recognition
// unavailable" rather than "No text found".
bool isAvailable(Plugin &plugin = Plugin::shared());
// The lines in the plugin's (reading) order; empty on any failure.
std::vector<OCRToken> recognizeText(const QImage &image, Plugin &plugin = Plugin::shared());
OCRScan scan(const QImage &image, Plugin &plugin = Plugin::shared());

// The readers of the plugin's JSON. Lenient: a malformed entry is skipped and the others kept.
// Boxes must be finite and are clamped to 0...1.
std::vector<OCRToken> tokensFromJson(QByteArrayView json);
OCRScan scanFromJson(QByteArrayView json);

} // namespace VisionOCR
