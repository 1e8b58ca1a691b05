/*
 * Opens the recognition plugin on first need, passes it images as RGBA pixels and turns the JSON
 * it returns into typed tokens and proposals. Recognition goes through callJSON, which takes the
 * handle from the Plugin, looks up the entry points, calls one and parses its string; the readers
 * then check that value field by field. tokensFromJson and scanFromJson feed given text to the
 * same readers. The plugin's mutex guards its load state and background future, while the idle
 * timers belong to the application's thread.
 */
#include "Quillet/OCR/VisionOCR.h"

#include "QuilletVision/QuilletVision.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace VisionOCR {

Plugin::Plugin(QString path)
    : m_path(std::move(path))
{ }

Plugin &Plugin::shared()
{
    // The first call fixes the path, so the application object must exist by then: without it the
    // path is empty, which is not absolute, and handle() would record a lasting failure.
    static Plugin plugin(defaultPath());
    return plugin;
}

QString Plugin::defaultPath()
{
    if (!QCoreApplication::instance())
        return {};
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
        + QStringLiteral("/../lib/quillet/libQuilletVision.so"));
}

void *Plugin::handle()
{
    // Held through dlopen as well, so threads arriving during the first load wait for its outcome
    // instead of starting another.
    std::lock_guard lock(m_mutex);
    if (m_state != State::untried)
        return m_handle;
    // Only an absolute path: a bare name would send dlopen searching the library path.
    if (QDir::isAbsolutePath(m_path)) {
        ++m_loadAttempts;
        // RTLD_NOW makes an unresolved function fail the load here rather than at its first call;
        // RTLD_LOCAL keeps the plugin's symbols from resolving those of libraries loaded later.
        m_handle = ::dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL);
    }
    m_state = m_handle ? State::opened : State::failed;
    return m_handle;
}

int Plugin::loadAttempts() const
{
    std::lock_guard lock(m_mutex);
    return m_loadAttempts;
}

namespace {

using JsonEntryPoint = char *(*)(const quillet_vision_image *);
using FreeEntryPoint = void (*)(char *);

std::optional<QJsonValue> parse(QByteArrayView json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

// The entry points are looked up on every call, so one missing now is tried again next time.
int releaseIdle(void *handle)
{
    auto release = reinterpret_cast<int32_t (*)()>(::dlsym(handle, "quillet_vision_release_idle"));
    return release ? int(release()) : 0;
}

// Each engine holds its model, some 20 MB: a while after the last use they go, and the next
// recognition loads one again. The handle is never closed, so the timer may outlive its plugin.
void scheduleIdleRelease(void *handle)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !handle)
        return;
    // Recognition may run on a worker, but a QTimer must be started in the thread it lives in, so
    // the work is queued to the application's thread.
    QMetaObject::invokeMethod(
        app,
        [handle] {
            static QHash<void *, QPointer<QTimer>> timers; // touched on the main thread only
            QPointer<QTimer> &timer = timers[handle];
            if (!timer) {
                timer = new QTimer(QCoreApplication::instance());
                timer->setSingleShot(true);
                QObject::connect(timer, &QTimer::timeout, [handle] { releaseIdle(handle); });
            }
            // Starting a running timer restarts it: uses at 0 s and 50 s lead to one release at
            // about 110 s, not at 60 s.
            timer->start(Plugin::kIdleReleaseMilliseconds);
        },
        Qt::QueuedConnection);
}

std::optional<QJsonValue> callJSON(Plugin &plugin, const char *name, const QImage &image)
{
    void *handle = plugin.handle();
    if (!handle || image.isNull())
        return std::nullopt;
    auto entryPoint = reinterpret_cast<JsonEntryPoint>(::dlsym(handle, name));
    auto release = reinterpret_cast<FreeEntryPoint>(::dlsym(handle, "quillet_vision_free"));
    // Both symbols are required before the call, so no string is produced that could not be
    // released.
    if (!entryPoint || !release)
        return std::nullopt;

    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        return std::nullopt;
    // This struct only borrows the buffer of `rgba`, which must stay alive until the entry point
    // returns.
    const quillet_vision_image pixels { rgba.width(), rgba.height(), int32_t(rgba.bytesPerLine()),
        rgba.constBits() };
    char *json = entryPoint(&pixels);
    // Scheduled before the null check, because a call that returns nothing may still have left an
    // engine loaded.
    scheduleIdleRelease(handle);
    if (!json)
        return std::nullopt;
    // The string is the caller's to release exactly once, whether it parses or not.
    std::optional<QJsonValue> value = parse(QByteArrayView(json, qsizetype(std::strlen(json))));
    release(json);
    return value;
}

std::optional<double> num(const QJsonValue &value)
{
    // A missing key reads as undefined, so it is refused here just like a number written as a
    // string.
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// A box from outside: every number finite, the rectangle clamped into the unit square.
std::optional<QRectF> rect(const QJsonObject &object)
{
    const auto x = num(object.value(QStringLiteral("x")));
    const auto y = num(object.value(QStringLiteral("y")));
    const auto w = num(object.value(QStringLiteral("w")));
    const auto h = num(object.value(QStringLiteral("h")));
    if (!x || !y || !w || !h)
        return std::nullopt;
    if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*w) || !std::isfinite(*h))
        return std::nullopt;
    // A negative size is turned round: x 0.5 with w -0.2 spans 0.3 to 0.5.
    const double left = std::min(*x, *x + *w), right = std::max(*x, *x + *w);
    const double bottom = std::min(*y, *y + *h), top = std::max(*y, *y + *h);
    // Finite inputs can still overflow when added: x and w of 1e308 give an infinite right edge.
    if (!std::isfinite(right - left) || !std::isfinite(top - bottom))
        return std::nullopt;
    // Clamping edges instead of the size keeps the visible part in place: x 0.9 with w 0.3 becomes
    // 0.9 to 1.0. A box wholly outside is kept with zero width or height.
    const double x0 = std::clamp(left, 0.0, 1.0), x1 = std::clamp(right, 0.0, 1.0);
    const double y0 = std::clamp(bottom, 0.0, 1.0), y1 = std::clamp(top, 0.0, 1.0);
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

std::optional<OCRToken> token(const QJsonObject &object)
{
    const QJsonValue text = object.value(QStringLiteral("t"));
    const auto box = rect(object);
    if (!text.isString() || !box)
        return std::nullopt;
    return OCRToken { text.toString(), *box };
}

std::optional<PIIProposal> proposal(const QJsonObject &object)
{
    const QJsonValue text = object.value(QStringLiteral("t"));
    const QJsonValue cls = object.value(QStringLiteral("c"));
    const auto box = rect(object);
    if (!text.isString() || !cls.isString() || !box)
        return std::nullopt;
    const auto piiClass = piiClassFromRawValue(cls.toString());
    if (!piiClass)
        return std::nullopt;
    return PIIProposal { text.toString(), *piiClass, *box };
}

// An array is read only when every element is an object; otherwise it gives nothing.
template <typename T, typename Read> std::vector<T> readArray(const QJsonValue &value, Read read)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); }))
        return {};
    std::vector<T> items;
    for (const QJsonValue &element : array) {
        // An object with a bad field loses only itself, whereas a non-object has already voided
        // the array: a good entry beside {} survives, beside 5 it does not.
        if (auto item = read(element.toObject()))
            items.push_back(std::move(*item));
    }
    return items;
}

std::vector<OCRToken> tokensFrom(const std::optional<QJsonValue> &value)
{
    return value ? readArray<OCRToken>(*value, token) : std::vector<OCRToken>();
}

OCRScan scanFrom(const std::optional<QJsonValue> &value)
{
    if (!value || !value->isObject())
        return {};
    const QJsonObject object = value->toObject();
    // The lists are read independently, so a missing or malformed "proposals" still leaves the
    // tokens.
    return OCRScan { readArray<OCRToken>(object.value(QStringLiteral("tokens")), token),
        readArray<PIIProposal>(object.value(QStringLiteral("proposals")), proposal) };
}

} // namespace

QFuture<bool> Plugin::prepareInBackground()
{
    std::lock_guard lock(m_mutex);
    // Checked and set under the lock, so all callers share one task. The worker's own handle()
    // call waits for this lock, and the task keeps a bare `this`, so the plugin must outlive it.
    if (!m_prepared)
        m_prepared = QtConcurrent::run([this] { return isAvailable(*this); });
    return *m_prepared;
}

bool isAvailable(Plugin &plugin)
{
    void *handle = plugin.handle();
    if (!handle)
        return false;
    auto available = reinterpret_cast<int (*)()>(::dlsym(handle, "quillet_vision_available"));
    const bool loads = available && available() == 1;
    scheduleIdleRelease(handle);
    return loads;
}

int Plugin::releaseIdleEngines()
{
    // handle() opens a plugin not yet tried, so even this call can trigger the one load attempt.
    void *loaded = handle();
    return loaded ? releaseIdle(loaded) : 0;
}

std::vector<OCRToken> recognizeText(const QImage &image, Plugin &plugin)
{
    return tokensFrom(callJSON(plugin, "quillet_vision_lines_json", image));
}

OCRScan scan(const QImage &image, Plugin &plugin)
{
    return scanFrom(callJSON(plugin, "quillet_vision_scan_json", image));
}

std::vector<OCRToken> tokensFromJson(QByteArrayView json)
{
    return tokensFrom(parse(json));
}

OCRScan scanFromJson(QByteArrayView json)
{
    return scanFrom(parse(json));
}

} // namespace VisionOCR
