#include "Quillet/Recents/SessionStore.h"

#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/PixelateLayer.h"
#include "Quillet/Export/ExportGeometry.h"
#include "Quillet/Export/Flattener.h"
#include "Quillet/Export/MarginColor.h"
#include "Quillet/Export/PaddingValidator.h"
#include "Quillet/Export/PngEncoder.h"
#include "Quillet/Platform/PixelView.h"
#include "Quillet/Recents/LayerCodec.h"
#include "Quillet/Recents/SerialWriteQueue.h"
#include "Quillet/Recents/SessionFiles.h"
#include "Quillet/Recents/SessionId.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimeZone>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <typeinfo>

Q_LOGGING_CATEGORY(lcSessionStore, "sessionstore")

using SessionFiles::Descriptor;

namespace {

const QString kRecentsFile = QStringLiteral("recents.json");
const QString kActiveFile = QStringLiteral("active.uuid");
const QString kOwnerLockFile = QStringLiteral("active.lock");
const QString kBaseFile = QStringLiteral("base.png");
const QString kSessionFile = QStringLiteral("session.json");
const QString kSnapshotFile = QStringLiteral("session.prepad.json");
const QString kThumbnailFile = QStringLiteral("thumbnail.png");
const QString kCorruptRecents = QStringLiteral("recents.json.corrupt");

// A save is put together under this name beside the note's folder and then exchanged with it;
// afterwards the name holds the previous folder until it is removed. A deletion moves the folder
// here first, so that a note is never seen half removed.
const QString kStagingPrefix = QStringLiteral(".staging-");
// Only where the file system cannot exchange two names: the previous folder waits here while the
// new one is renamed into place.
const QString kAsidePrefix = QStringLiteral(".previous-");

constexpr double kDefaultBackingScale = 2.0;
// A stored scale outside this range would make a canvas of absurd size from a few pixels.
constexpr double kSmallestBackingScale = 0.25;
constexpr double kLargestBackingScale = 16;
// PNG stores four bytes a pixel at most, plus a filter byte a row and the compressor's overhead.
constexpr int64_t kMaxPictureFileBytes = ExportGeometry::kPixelBudget * 5;
constexpr int kCorruptCopiesKept = 1000;

QString stagingName(const QString &idText)
{
    return kStagingPrefix + idText;
}

QString asideName(const QString &idText)
{
    return kAsidePrefix + idText;
}

// Qt refuses pictures above 128 MB by default; a scrolling capture within the pixel budget is
// larger than that, and 16-bit channels double it.
void raiseAllocationLimit()
{
    constexpr int64_t budgetMiB = ExportGeometry::kPixelBudget * 8 / (1024 * 1024);
    if (QImageReader::allocationLimit() < budgetMiB)
        QImageReader::setAllocationLimit(int(budgetMiB));
}

// PNG bytes with no extra properties, through the project's parallel encoder. Qt's writer, which
// still takes pictures of more than eight bits a channel, would write their text keys (a file's
// comments, author, software), so a picture carrying any is encoded through a view of its pixels
// that has none.
std::optional<QByteArray> pngData(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QImage source = image;
    if (!image.textKeys().isEmpty()) {
        source = PixelView::of(image);
        source.setColorTable(image.colorTable());
        source.setColorSpace(image.colorSpace());
    }
    return PngEncoder::encode(source, PngEncoder::Effort::compact);
}

// The picture in a file of the folder, decoded only when its header declares at most maxPixels;
// without decode, only whether the header says so.
std::optional<QImage> readImageAt(
    int folder, const QString &name, int64_t maxFileBytes, int64_t maxPixels, bool decode = true)
{
    Descriptor fd = SessionFiles::openRegularFileAt(folder, name, maxFileBytes);
    if (!fd.isOpen())
        return std::nullopt;
    QFile file;
    if (!file.open(fd.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    raiseAllocationLimit();
    QImageReader reader(&file);
    // The store's own PNGs go straight to Qt's reader: finding the format from the content loads
    // every image plugin to ask each first. Any other picture a folder holds is found that way.
    if (file.peek(PngEncoder::kSignature.size()) == PngEncoder::kSignature) {
        reader.setAutoDetectImageFormat(false);
        reader.setFormat("png");
    } else {
        reader.setDecideFormatFromContent(true);
    }
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || int64_t(size.width()) * size.height() > maxPixels)
        return std::nullopt;
    if (!decode)
        return QImage();
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QJsonObject> readSessionObject(int folder)
{
    const std::optional<QByteArray> bytes
        = SessionFiles::readFileAt(folder, kSessionFile, SessionStore::kMaxSessionFileBytes);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

double readBackingScale(const QJsonObject &session)
{
    const std::optional<double> scale = LayerCodec::cgFloat(session.value(u"backingScale"));
    if (!scale || *scale < kSmallestBackingScale || *scale > kLargestBackingScale)
        return kDefaultBackingScale;
    return *scale;
}

// The stored size, when it is positive and its bitmap at the scale stays within the pixel budget.
std::optional<QSizeF> readPointSize(const QJsonObject &session, double scale)
{
    const QJsonValue value = session.value(u"pointSize");
    if (!value.isObject())
        return std::nullopt;
    const std::optional<double> w = LayerCodec::cgFloat(value.toObject().value(u"w"));
    const std::optional<double> h = LayerCodec::cgFloat(value.toObject().value(u"h"));
    if (!w || !h || *w <= 0 || *h <= 0)
        return std::nullopt;
    const QSizeF size(*w, *h);
    const auto layout = ExportGeometry::pixelLayout(size, scale, CanvasPadding::zero());
    const auto pixels = layout ? layout->pixelCount() : std::nullopt;
    if (!pixels || *pixels <= 0 || *pixels > ExportGeometry::kPixelBudget)
        return std::nullopt;
    return size;
}

LayerList readLayers(const QJsonObject &session)
{
    const QJsonValue value = session.value(u"layers");
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return {};
    }
    // The codec bounds how many layers a file may bring, and what each may hold.
    return LayerCodec::deserializeLayers(value);
}

std::optional<SessionStore::LoadedSession> loadFrom(int folder)
{
    std::optional<QImage> image
        = readImageAt(folder, kBaseFile, kMaxPictureFileBytes, ExportGeometry::kPixelBudget);
    if (image)
        image = ScreenshotImage::canvasPixels(std::move(*image));
    if (!image || image->isNull())
        return std::nullopt;
    const std::optional<QJsonObject> session = readSessionObject(folder);
    if (!session)
        return std::nullopt;

    const double scale = readBackingScale(*session);
    const QJsonValue filename = session->value(u"filename");
    // The pixels are kept as stored: the scale gives the picture's own size in points and the
    // source rectangle the stored one.
    image->setDevicePixelRatio(scale);
    const QSizeF pointSize
        = readPointSize(*session, scale).value_or(image->deviceIndependentSize());
    const CanvasPadding padding = PaddingValidator::clamp(
        CanvasPadding::fromArray(session->value(u"canvasPadding")).value_or(CanvasPadding::zero()),
        pointSize, scale);

    SessionStore::LoadedSession loaded;
    loaded.screenshot
        = ScreenshotImage { std::move(*image), scale, QRectF(QPointF(0, 0), pointSize) };
    loaded.layers = readLayers(*session);
    loaded.filename = filename.isString() ? filename.toString() : QStringLiteral("Recovered");
    loaded.padding = padding;
    return loaded;
}

// A read that meets a folder which a save has just swapped out starts again on the new one.
template <typename T, typename Read>
std::optional<T> readSessionFolder(const QString &root, const QUuid &id, Read read)
{
    constexpr int attempts = 5;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const Descriptor rootFolder = SessionFiles::openFolder(root);
        if (!rootFolder.isOpen())
            return std::nullopt;
        const Descriptor folder = SessionFiles::openFolderAt(rootFolder.get(), SessionId::text(id));
        if (!folder.isOpen())
            return std::nullopt;
        std::optional<T> result = read(folder.get());
        if (result
            || !SessionFiles::isReplaced(rootFolder.get(), SessionId::text(id), folder.get()))
            return result;
    }
    return std::nullopt;
}

QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

std::optional<QDateTime> savedAtDate(const QJsonObject &session)
{
    const QJsonValue value = session.value(u"savedAt");
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    const double milliseconds = std::round(value.toDouble() * 1000);
    // Far beyond any real date, and inside what QDateTime and a 64-bit count can hold.
    constexpr double limit = 1e17;
    if (std::fabs(milliseconds) > limit)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), QTimeZone::utc());
}

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Removes a note's folder: first out of its name in one rename, so nothing ever finds it half
// removed, then the files. Links are removed, never followed.
void removeSessionFolder(int root, const QString &idText)
{
    // A folder left aside by an interrupted save would otherwise be put back at the next start.
    SessionFiles::removeTreeAt(root, asideName(idText));
    if (!SessionFiles::existsAt(root, idText))
        return;
    const QString staging = stagingName(idText);
    SessionFiles::removeTreeAt(root, staging);
    if (SessionFiles::renameAt(root, idText, staging, true))
        SessionFiles::removeTreeAt(root, staging);
    else
        SessionFiles::removeTreeAt(root, idText);
}

// Puts back a previous folder left aside by a save interrupted on a file system that cannot
// exchange names, and drops leftovers of interrupted saves.
void tidySessionNames(int root, const QString &idText)
{
    const QString aside = asideName(idText);
    if (SessionFiles::existsAt(root, aside)) {
        if (SessionFiles::existsAt(root, idText))
            SessionFiles::removeTreeAt(root, aside);
        else
            SessionFiles::renameAt(root, aside, idText, true);
    }
    SessionFiles::removeTreeAt(root, stagingName(idText));
}

void tidyStore(const QString &rootPath)
{
    const Descriptor root = SessionFiles::openFolder(rootPath);
    if (!root.isOpen())
        return;
    QStringList ids;
    QStringList temporaries;
    const int listing = ::dup(root.get());
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    while (dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (SessionFiles::isTemporaryName(name))
            temporaries.append(name);
        for (const QString &prefix : { kStagingPrefix, kAsidePrefix }) {
            if (name.startsWith(prefix)) {
                if (const auto id = SessionId::parse(QStringView(name).mid(prefix.size())))
                    ids.append(SessionId::text(*id));
            }
        }
    }
    ::closedir(dir);
    for (const QString &name : temporaries)
        SessionFiles::removeTreeAt(root.get(), name);
    ids.removeDuplicates();
    for (const QString &idText : ids)
        tidySessionNames(root.get(), idText);
}

// The recents as the writer updates them. A file that is there but does not read or decode is
// first kept aside under a name no earlier copy holds, so the notes it lists can be found again.
// Empty with keptAside false when it cannot be moved: rewriting it then would destroy it.
std::optional<QList<RecentEntry>> recentsForUpdate(int root)
{
    if (!SessionFiles::existsAt(root, kRecentsFile))
        return QList<RecentEntry>();
    const std::optional<QByteArray> bytes
        = SessionFiles::readFileAt(root, kRecentsFile, SessionStore::kMaxRecentsFileBytes);
    if (bytes) {
        if (std::optional<QList<RecentEntry>> entries = RecentEntry::decodeList(*bytes))
            return entries;
    }
    for (int copy = 0; copy < kCorruptCopiesKept; ++copy) {
        const QString name = copy == 0 ? kCorruptRecents
                                       : kCorruptRecents + QLatin1Char('.') + QString::number(copy);
        if (SessionFiles::renameAt(root, kRecentsFile, name, true))
            return QList<RecentEntry>();
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// A stroke's points are most of what a note's layers hold, and turning them into JSON is most of
// the time their dictionaries take: a stroke is copied instead (a copy of its fields, which the
// writer serialises under the original's id), everything else is taken as its dictionary.
struct LayerSnapshot
{
    QJsonObject dictionary;
    std::shared_ptr<const AnnotationLayer> stroke;
    QUuid id;

    QJsonObject saved() const
    {
        if (!stroke)
            return dictionary;
        QJsonObject written = stroke->serialize();
        written.insert(QStringLiteral("id"), SessionId::text(id));
        return written;
    }
};

template <typename Layer> const Layer *exactly(const AnnotationLayer &layer)
{
    return typeid(layer) == typeid(Layer) ? static_cast<const Layer *>(&layer) : nullptr;
}

LayerSnapshot snapshotOf(const AnnotationLayer &layer)
{
    if (const auto *pen = exactly<PenLayer>(layer)) {
        auto copy = std::make_shared<PenLayer>(pen->points);
        copy->strokeColor = pen->strokeColor;
        copy->lineWidth = pen->lineWidth;
        return { {}, std::move(copy), layer.id() };
    }
    if (const auto *highlighter = exactly<HighlighterLayer>(layer)) {
        auto copy = std::make_shared<HighlighterLayer>(highlighter->points);
        copy->lineWidth = highlighter->lineWidth;
        copy->alpha = highlighter->alpha;
        return { {}, std::move(copy), layer.id() };
    }
    if (const auto *blur = exactly<BlurLayer>(layer)) {
        auto copy = std::make_shared<BlurLayer>(blur->brushPath);
        copy->brushRadius = blur->brushRadius;
        copy->blurRadius = blur->blurRadius;
        return { {}, std::move(copy), layer.id() };
    }
    if (const auto *pixelate = exactly<PixelateLayer>(layer)) {
        auto copy = std::make_shared<PixelateLayer>(pixelate->brushPath);
        copy->brushRadius = pixelate->brushRadius;
        copy->pixelScale = pixelate->pixelScale;
        return { {}, std::move(copy), layer.id() };
    }
    return { layer.serialize(), nullptr, {} };
}

} // namespace

struct SessionStore::PendingSave
{
    QUuid id;
    QString filename;
    QImage image;
    double backingScale = kDefaultBackingScale;
    QSizeF pointSize;
    std::vector<LayerSnapshot> layers;
    std::optional<QImage> thumbnail;
    std::optional<DrawnThumbnail> drawnThumbnail;
    // The caller waits, and forgets the kept thumbnail itself afterwards.
    bool waitedFor = false;
    CanvasPadding padding;
    MarginColor marginColor = MarginColor::white;
};

// Which picture base.png holds: the image's cache key changes whenever its pixels are touched, and
// the file's identity shows that nobody replaced the file since.
struct SessionStore::WrittenPicture
{
    QUuid session;
    qint64 cacheKey = 0;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
};

SessionStore::SessionStore(std::optional<QString> rootOverride, QObject *parent)
    : QObject(parent)
    , m_writtenPicture(std::make_unique<WrittenPicture>())
{
    QString base;
    if (rootOverride) {
        base = *rootOverride;
    } else {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        base = data + QStringLiteral("/Quillet");
        const QString legacy = data + QStringLiteral("/Vorel");
        struct stat info;
        const bool baseMissing
            = ::lstat(QFile::encodeName(base).constData(), &info) != 0 && errno == ENOENT;
        if (baseMissing && QFileInfo(legacy).isDir()) {
            if (::rename(QFile::encodeName(legacy).constData(), QFile::encodeName(base).constData())
                == 0)
                qCInfo(lcSessionStore, "migrated session store Vorel -> Quillet");
            else
                qCWarning(lcSessionStore, "session store folder migration failed: %s",
                    qUtf8Printable(SessionFiles::lastError()));
        }
    }
    m_root = QDir::cleanPath(base + QStringLiteral("/sessions"));
    QDir().mkpath(m_root);
    if (ownsActiveMarker())
        tidyStore(m_root);
    m_writeQueue = std::make_unique<SerialWriteQueue>("sessionstore");
    m_readQueue = std::make_unique<SerialWriteQueue>("sessionreader");
}

SessionStore::~SessionStore()
{
    m_readQueue.reset();
    m_writeQueue.reset();
}

QString SessionStore::recentsURL() const
{
    return m_root + QLatin1Char('/') + kRecentsFile;
}

QString SessionStore::activeURL() const
{
    return m_root + QLatin1Char('/') + kActiveFile;
}

SessionStore::PendingSave SessionStore::pendingSave(const QUuid &sessionID, const QString &filename,
    const ScreenshotImage &screenshot, const LayerList &layers,
    const std::optional<QImage> &thumbnail, const CanvasPadding &padding) const
{
    // The editor goes on changing its layers while the writer works, so their dictionaries are
    // taken here; the images are shared copies that an edit would detach from.
    PendingSave save;
    save.id = sessionID;
    save.filename = filename;
    save.image = screenshot.image;
    save.backingScale = screenshot.backingScale;
    save.pointSize = screenshot.pointSize();
    save.layers.reserve(layers.size());
    for (const std::shared_ptr<AnnotationLayer> &layer : layers)
        save.layers.push_back(snapshotOf(*layer));
    save.thumbnail = thumbnail;
    save.padding = padding;
    if (!padding.isZero())
        save.marginColor = UserPreferences::loadMarginColor();
    return save;
}

void SessionStore::save(const QUuid &sessionID, const QString &filename,
    const ScreenshotImage &screenshot, const LayerList &layers,
    const std::optional<QImage> &thumbnail, const CanvasPadding &padding, SaveDone done)
{
    enqueue(std::make_shared<PendingSave>(
                pendingSave(sessionID, filename, screenshot, layers, thumbnail, padding)),
        std::move(done));
}

void SessionStore::save(const QUuid &sessionID, const QString &filename,
    const ScreenshotImage &screenshot, const LayerList &layers, const DrawnThumbnail &thumbnail,
    const CanvasPadding &padding, SaveDone done)
{
    auto pending = std::make_shared<PendingSave>(
        pendingSave(sessionID, filename, screenshot, layers, std::nullopt, padding));
    pending->drawnThumbnail = thumbnail;
    enqueue(std::move(pending), std::move(done));
}

void SessionStore::enqueue(std::shared_ptr<PendingSave> pending, SaveDone done)
{
    m_writeQueue->async([this, pending = std::move(pending), done = std::move(done)] {
        const bool written = performSave(*pending);
        if (!done)
            return;
        QMetaObject::invokeMethod(
            this,
            [done, written, failure = written ? QString() : m_saveFailure] {
                done(written, failure);
            },
            Qt::QueuedConnection);
    });
}

bool SessionStore::saveSync(const QUuid &sessionID, const QString &filename,
    const ScreenshotImage &screenshot, const LayerList &layers,
    const std::optional<QImage> &thumbnail, const CanvasPadding &padding)
{
    PendingSave pending = pendingSave(sessionID, filename, screenshot, layers, thumbnail, padding);
    return performSaveWaiting(pending);
}

bool SessionStore::saveSync(const QUuid &sessionID, const QString &filename,
    const ScreenshotImage &screenshot, const LayerList &layers, const DrawnThumbnail &thumbnail,
    const CanvasPadding &padding)
{
    PendingSave pending
        = pendingSave(sessionID, filename, screenshot, layers, std::nullopt, padding);
    pending.drawnThumbnail = thumbnail;
    return performSaveWaiting(pending);
}

bool SessionStore::performSaveWaiting(PendingSave &pending)
{
    pending.waitedFor = true;
    bool written = false;
    m_writeQueue->sync([&] { written = performSave(pending); });
    // At once as well: the caller may ask for the new thumbnail before the posted forget runs.
    forgetThumbnail(pending.id);
    return written;
}

bool SessionStore::performSave(const PendingSave &save)
{
    const QString idText = SessionId::text(save.id);
    m_saveFailure.clear();
    const auto contentWriteFailed = [this, &idText](const QString &description) {
        m_saveFailure = description;
        qCWarning(lcSessionStore, "save: content write failed for %s: %s", qUtf8Printable(idText),
            qUtf8Printable(description));
        return false;
    };

    if (!QDir().mkpath(m_root)) {
        m_saveFailure = QStringLiteral("cannot create %1").arg(m_root);
        qCWarning(lcSessionStore, "save: createDirectory failed: %s",
            qUtf8Printable(QStringLiteral("cannot create %1").arg(m_root)));
        return false;
    }
    const Descriptor root = SessionFiles::openFolder(m_root);
    if (!root.isOpen()) {
        m_saveFailure = SessionFiles::lastError();
        qCWarning(
            lcSessionStore, "save: createDirectory failed: %s", qUtf8Printable(m_saveFailure));
        return false;
    }
    tidySessionNames(root.get(), idText);
    const Descriptor live = SessionFiles::openFolderAt(root.get(), idText);

    // An unchanged picture is linked from the folder it already lives in instead of encoded again.
    WrittenPicture &written = *m_writtenPicture;
    bool reusePicture = false;
    if (live.isOpen() && written.session == save.id && written.cacheKey == save.image.cacheKey()) {
        struct stat info;
        reusePicture = ::fstatat(live.get(), QFile::encodeName(kBaseFile).constData(), &info,
                           AT_SYMLINK_NOFOLLOW)
                == 0
            && S_ISREG(info.st_mode) && info.st_dev == written.device
            && info.st_ino == written.inode && info.st_size == written.size;
    }
    std::optional<QByteArray> png;
    if (!reusePicture) {
        png = pngData(save.image);
        if (!png) {
            m_saveFailure = QStringLiteral("the picture could not be encoded");
            qCWarning(
                lcSessionStore, "save: base.png encode failed for %s", qUtf8Printable(idText));
            return false;
        }
    }

    QJsonArray layers;
    for (const LayerSnapshot &layer : save.layers)
        layers.append(layer.saved());
    QJsonObject session {
        { QStringLiteral("savedAt"), double(QDateTime::currentMSecsSinceEpoch()) / 1000 },
        { QStringLiteral("backingScale"), save.backingScale },
        { QStringLiteral("filename"), save.filename },
        { QStringLiteral("pointSize"),
            QJsonObject { { QStringLiteral("w"), save.pointSize.width() },
                { QStringLiteral("h"), save.pointSize.height() } } },
        { QStringLiteral("layers"), layers },
    };
    std::optional<QByteArray> snapshot;
    if (!save.padding.isZero()) {
        QJsonArray padding;
        for (const int64_t side : save.padding.array())
            padding.append(qint64(side));
        session.insert(QStringLiteral("canvasPadding"), padding);
        session.insert(QStringLiteral("marginColor"), rawValue(save.marginColor));
        session.insert(QStringLiteral("formatVersion"), 2);
        // The note's last session file without a margin, kept once.
        if (live.isOpen() && !SessionFiles::existsAt(live.get(), kSnapshotFile)) {
            const std::optional<QByteArray> previous
                = SessionFiles::readFileAt(live.get(), kSessionFile, kMaxSessionFileBytes);
            if (previous) {
                QJsonParseError error;
                const QJsonDocument document = QJsonDocument::fromJson(*previous, &error);
                if (error.error == QJsonParseError::NoError && document.isObject()
                    && !document.object().contains(u"canvasPadding"))
                    snapshot = previous;
            }
        }
    }
    // The reader refuses a larger file whole; such a note is kept compact, and one too large even
    // so is not written at all, so that the last version that reads stays on disk.
    QByteArray sessionBytes = QJsonDocument(session).toJson(QJsonDocument::Indented);
    if (sessionBytes.size() > kMaxSessionFileBytes)
        sessionBytes = QJsonDocument(session).toJson(QJsonDocument::Compact);
    if (sessionBytes.size() > kMaxSessionFileBytes || layers.size() > LayerCodec::kMaximumLayers)
        return contentWriteFailed(QStringLiteral("a session file of %1 bytes and %2 layers is more "
                                                 "than a note may hold (%3 bytes, %4 layers)")
                                      .arg(sessionBytes.size())
                                      .arg(layers.size())
                                      .arg(kMaxSessionFileBytes)
                                      .arg(LayerCodec::kMaximumLayers));

    const QString staging = stagingName(idText);
    if (::mkdirat(root.get(), QFile::encodeName(staging).constData(), 0777) != 0) {
        m_saveFailure = SessionFiles::lastError();
        qCWarning(
            lcSessionStore, "save: createDirectory failed: %s", qUtf8Printable(m_saveFailure));
        return false;
    }
    const Descriptor folder = SessionFiles::openFolderAt(root.get(), staging);
    const auto abandon = [&](const QString &description) {
        SessionFiles::removeTreeAt(root.get(), staging);
        return contentWriteFailed(description);
    };
    if (!folder.isOpen())
        return abandon(SessionFiles::lastError());

    if (reusePicture) {
        if (!SessionFiles::linkOrCopyAt(live.get(), folder.get(), kBaseFile))
            return abandon(SessionFiles::lastError());
    } else if (!SessionFiles::writeNewFileAt(folder.get(), kBaseFile, *png)) {
        return abandon(SessionFiles::lastError());
    }
    if (!SessionFiles::writeNewFileAt(folder.get(), kSessionFile, sessionBytes))
        return abandon(SessionFiles::lastError());

    bool thumbnailWritten = false;
    std::optional<QImage> thumbnail = save.thumbnail;
    if (save.drawnThumbnail) {
        // Layers of its own, read back from the dictionaries: the editor's go on changing.
        const ScreenshotImage note { save.image, save.backingScale,
            QRectF(QPointF(0, 0), save.pointSize) };
        thumbnail = Flattener::thumbnail(note, LayerCodec::deserializeLayers(layers), save.padding,
            save.drawnThumbnail->marginColor, save.drawnThumbnail->side);
    }
    if (thumbnail) {
        if (const std::optional<QByteArray> thumbnailPng = pngData(*thumbnail)) {
            thumbnailWritten
                = SessionFiles::writeNewFileAt(folder.get(), kThumbnailFile, *thumbnailPng);
            if (!thumbnailWritten)
                qCWarning(lcSessionStore, "save: thumbnail write failed: %s",
                    qUtf8Printable(SessionFiles::lastError()));
        }
    }
    if (!thumbnailWritten && live.isOpen())
        SessionFiles::linkOrCopyAt(live.get(), folder.get(), kThumbnailFile);

    bool snapshotWritten = false;
    if (snapshot) {
        snapshotWritten = SessionFiles::writeNewFileAt(folder.get(), kSnapshotFile, *snapshot);
    } else if (live.isOpen() && !SessionFiles::linkOrCopyAt(live.get(), folder.get(), kSnapshotFile)
        && errno != ENOENT) {
        // A snapshot once written is never dropped by a save.
        return abandon(SessionFiles::lastError());
    }

    struct stat picture;
    if (::fstatat(
            folder.get(), QFile::encodeName(kBaseFile).constData(), &picture, AT_SYMLINK_NOFOLLOW)
        != 0)
        return abandon(SessionFiles::lastError());
    if (!SessionFiles::syncFolder(folder.get()))
        return abandon(SessionFiles::lastError());

    // The one step that makes the save: the new folder takes the note's name in a single rename.
    if (SessionFiles::existsAt(root.get(), idText)) {
        if (!SessionFiles::exchangeAt(root.get(), staging, idText)) {
            if (errno != EINVAL && errno != ENOSYS)
                return abandon(SessionFiles::lastError());
            const QString aside = asideName(idText);
            if (!SessionFiles::renameAt(root.get(), idText, aside, true))
                return abandon(SessionFiles::lastError());
            if (!SessionFiles::renameAt(root.get(), staging, idText, true)) {
                const QString description = SessionFiles::lastError();
                SessionFiles::renameAt(root.get(), aside, idText, true);
                return abandon(description);
            }
            SessionFiles::removeTreeAt(root.get(), aside);
        }
        SessionFiles::removeTreeAt(root.get(), staging);
    } else if (!SessionFiles::renameAt(root.get(), staging, idText, true)) {
        return abandon(SessionFiles::lastError());
    }
    SessionFiles::syncFolder(root.get());

    written = WrittenPicture { save.id, save.image.cacheKey(), picture.st_dev, picture.st_ino,
        picture.st_size };
    if (snapshotWritten)
        qCInfo(lcSessionStore, "canvas-expand: wrote pre-padding snapshot for %s",
            qUtf8Printable(idText));

    if (!save.waitedFor)
        postForgetThumbnail(save.id);
    upsertRecent(RecentEntry { save.id, QDateTime::currentDateTimeUtc(), save.filename,
        save.pointSize.width(), save.pointSize.height(), layers.size() });
    return true;
}

void SessionStore::upsertRecent(const RecentEntry &entry)
{
    const Descriptor root = SessionFiles::openFolder(m_root);
    if (root.isOpen()) {
        if (std::optional<QList<RecentEntry>> entries = recentsForUpdate(root.get())) {
            entries->removeIf([&entry](const RecentEntry &e) { return e.id == entry.id; });
            entries->prepend(entry);
            while (entries->size() > maxRecents) {
                postForgetThumbnail(entries->last().id);
                removeSessionFolder(root.get(), SessionId::text(entries->last().id));
                entries->removeLast();
            }
            SessionFiles::replaceFileAt(
                root.get(), kRecentsFile, RecentEntry::encodeList(*entries));
        }
    }
    postRecentsChanged();
}

void SessionStore::forgetThumbnail(const QUuid &sessionID)
{
    m_thumbnails.remove(sessionID);
    ++m_thumbnailForgotten[sessionID];
}

void SessionStore::postForgetThumbnail(const QUuid &sessionID)
{
    QMetaObject::invokeMethod(
        this, [this, sessionID] { forgetThumbnail(sessionID); }, Qt::QueuedConnection);
}

void SessionStore::thumbnailAsync(
    const QUuid &sessionID, std::function<void(std::optional<QImage>)> done)
{
    if (const auto kept = m_thumbnails.constFind(sessionID); kept != m_thumbnails.cend()) {
        if (done)
            done(*kept);
        return;
    }
    QList<std::function<void(std::optional<QImage>)>> &waiters = m_thumbnailWaiters[sessionID];
    waiters.append(std::move(done));
    if (waiters.size() > 1)
        return;
    const quint64 forgotten = m_thumbnailForgotten.value(sessionID);
    m_readQueue->async([this, root = m_root, sessionID, forgotten] {
        std::optional<QImage> image = readSessionFolder<QImage>(root, sessionID, [](int folder) {
            return readImageAt(folder, kThumbnailFile, kMaxThumbnailFileBytes, kMaxThumbnailPixels);
        });
        QMetaObject::invokeMethod(
            this,
            [this, sessionID, forgotten, image = std::move(image)] {
                if (m_thumbnailForgotten.value(sessionID) == forgotten)
                    m_thumbnails.insert(sessionID, image);
                const auto waiting = m_thumbnailWaiters.take(sessionID);
                for (const auto &waiter : waiting) {
                    if (waiter)
                        waiter(image);
                }
            },
            Qt::QueuedConnection);
    });
}

void SessionStore::postRecentsChanged()
{
    if (isMainThread()) {
        emit quilletRecentsChanged();
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { emit quilletRecentsChanged(); }, Qt::QueuedConnection);
}

bool SessionStore::ownsActiveMarker()
{
    if (m_ownerLock || m_ownerLockUnavailable)
        return true;
    // The lock is the process's: instances are processes, and every store of this one over the
    // same folder shares it.
    static std::mutex mutex;
    static QHash<QString, std::weak_ptr<Descriptor>> held;
    std::lock_guard guard(mutex);
    if (std::shared_ptr<Descriptor> shared = held.value(m_root).lock()) {
        m_ownerLock = std::move(shared);
        return true;
    }
    const Descriptor root = SessionFiles::openFolder(m_root);
    if (!root.isOpen())
        return true; // nothing to share: every write fails on its own
    // Read-only, so that an open lock never keeps the data folder's file system from being
    // remounted read-only.
    Descriptor lock(::openat(root.get(), QFile::encodeName(kOwnerLockFile).constData(),
        O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!lock.isOpen()) {
        qCWarning(lcSessionStore, "active note lock unavailable: %s",
            qUtf8Printable(SessionFiles::lastError()));
        m_ownerLockUnavailable = true;
        return true;
    }
    // Held by another process until it ends; asked again at the next mark, so a later instance
    // takes over once the first has quit.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    m_ownerLock = std::make_shared<Descriptor>(std::move(lock));
    held.insert(m_root, m_ownerLock);
    return true;
}

void SessionStore::markActive(const QUuid &sessionID)
{
    if (!ownsActiveMarker())
        return;
    const Descriptor root = SessionFiles::openFolder(m_root);
    if (root.isOpen())
        SessionFiles::replaceFileAt(root.get(), kActiveFile, SessionId::text(sessionID).toUtf8());
}

void SessionStore::unmarkActive()
{
    if (!ownsActiveMarker())
        return;
    const Descriptor root = SessionFiles::openFolder(m_root);
    if (root.isOpen())
        SessionFiles::removeTreeAt(root.get(), kActiveFile);
}

std::optional<QUuid> SessionStore::activeSessionID() const
{
    const Descriptor root = SessionFiles::openFolder(m_root);
    if (!root.isOpen())
        return std::nullopt;
    const std::optional<QByteArray> bytes
        = SessionFiles::readFileAt(root.get(), kActiveFile, kMaxMarkerBytes);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return SessionId::parse(text.trimmed());
}

std::optional<SessionStore::RecoverableSession> SessionStore::recoverableActiveSession()
{
    if (!ownsActiveMarker())
        return std::nullopt;
    const std::optional<QUuid> id = activeSessionID();
    if (!id)
        return std::nullopt;
    struct Found
    {
        std::optional<QDateTime> savedAt;
    };
    // A note that would not load is not offered: its session file must parse and its picture's
    // header must read, as loadSession() requires.
    const std::optional<Found> found
        = readSessionFolder<Found>(m_root, *id, [](int folder) -> std::optional<Found> {
              const std::optional<QJsonObject> session = readSessionObject(folder);
              if (!session
                  || !readImageAt(
                      folder, kBaseFile, kMaxPictureFileBytes, ExportGeometry::kPixelBudget, false))
                  return std::nullopt;
              return Found { savedAtDate(*session) };
          });
    if (!found) {
        unmarkActive();
        return std::nullopt;
    }
    return RecoverableSession { *id, found->savedAt.value_or(distantPast()) };
}

std::optional<SessionStore::LoadedSession> SessionStore::loadSession(const QUuid &sessionID) const
{
    // After the saves queued before it: a note just replaced may still be on its way to disk.
    m_writeQueue->sync([] {});
    return readSessionFolder<LoadedSession>(m_root, sessionID, loadFrom);
}

std::optional<QImage> SessionStore::thumbnail(const QUuid &sessionID) const
{
    return readSessionFolder<QImage>(m_root, sessionID, [](int folder) {
        return readImageAt(folder, kThumbnailFile, kMaxThumbnailFileBytes, kMaxThumbnailPixels);
    });
}

QList<RecentEntry> SessionStore::recents() const
{
    const Descriptor root = SessionFiles::openFolder(m_root);
    if (!root.isOpen())
        return {};
    const std::optional<QByteArray> bytes
        = SessionFiles::readFileAt(root.get(), kRecentsFile, kMaxRecentsFileBytes);
    if (!bytes)
        return {};
    return RecentEntry::decodeList(*bytes).value_or(QList<RecentEntry>());
}

void SessionStore::deleteSession(const QUuid &sessionID)
{
    // On the writer, after the saves queued before it: a save waiting there cannot bring the note
    // back, and the two never rewrite the recents at the same time.
    m_writeQueue->sync([this, &sessionID] {
        const Descriptor root = SessionFiles::openFolder(m_root);
        if (!root.isOpen())
            return;
        removeSessionFolder(root.get(), SessionId::text(sessionID));
        if (std::optional<QList<RecentEntry>> entries = recentsForUpdate(root.get())) {
            entries->removeIf([&sessionID](const RecentEntry &e) { return e.id == sessionID; });
            SessionFiles::replaceFileAt(
                root.get(), kRecentsFile, RecentEntry::encodeList(*entries));
        }
    });
    forgetThumbnail(sessionID);
    if (activeSessionID() == sessionID)
        unmarkActive();
    postRecentsChanged();
}
