/*
 * Checks a session store against real folders in a temporary data home, comparing what its methods
 * return with the bytes, names and inodes they leave on disk. The fixture supplies that home, a
 * store rooted in it and helpers that build paths or save a standard note. Saves run on a writer
 * in the order they were queued, so a test queues with save and then uses saveSync, on the same or
 * another note, to wait for what came before. Results that come back through the event loop, such
 * as save callbacks, recents signals and thumbnails read from disk, need waitUntil instead. Many
 * tests write, damage or link files by hand between two store calls, so the order of their steps
 * is part of what they check.
 */
#include "Quillet/Recents/SessionStore.h"

#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/PixelateLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Recents/LayerCodec.h"
#include "Quillet/Recents/SessionId.h"
#include "Quillet/Settings/UserPreferences.h"
#include "Recents/SessionStoreTesting.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Both colours are opaque, since qRgb sets alpha to 255, and they differ in each channel, so a
// pixel read back from a PNG can be compared directly and cannot pass for the other one.
const QRgb kRed = qRgb(200, 30, 40);
const QRgb kBlue = qRgb(20, 40, 210);

// Lets a test compare the complete set of keys in one go: an unexpected extra key fails it just as
// a missing one does.
QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Builds new layer objects on each call. A test that later compares ids or dictionaries with what
// it saved has to keep the list it got instead of calling this again.
LayerList twoLayers()
{
    return { std::make_shared<RectLayer>(QPointF(5, 5), QPointF(30, 20)),
        std::make_shared<TextLayer>(QPointF(8, 12), QStringLiteral("Hello")) };
}

// Works on its own copy, so the caller's dictionary keeps its id. Loading gives layers new ids,
// and without this two otherwise equal layers would compare as different.
QJsonObject withoutId(QJsonObject dictionary)
{
    dictionary.remove(QStringLiteral("id"));
    return dictionary;
}

// Uses lstat so that a symbolic link reports its own inode rather than its target's. The same
// number before and after a save shows that the file was linked or kept, not written anew. A
// failed lstat gives 0.
ino_t inodeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Gives each test its own data folder, preferences and default store, so notes and markers do not
// carry over from one test to the next.
class SessionStoreTest : public ::testing::Test
{
protected:
    // Only builds the path; nothing is created. Tests that need a folder without a save call
    // mkpath on it themselves.
    QString folder(const QUuid &id) const
    {
        return data.sessionsPath() + u'/' + SessionId::text(id);
    }
    QString fileIn(const QUuid &id, const char *name) const
    {
        return folder(id) + u'/' + QLatin1String(name);
    }
    QString rootFile(const char *name) const
    {
        return data.sessionsPath() + u'/' + QLatin1String(name);
    }

    // Saves through saveSync, so the files are on disk when it returns. The picture is 40 × 20
    // pixels at scale 2, hence 20 × 10 points, with two layers and no thumbnail. The picture and
    // layers are built anew on each call, and the default padding means no margin.
    bool saveNote(const QUuid &id, const QString &filename = QStringLiteral("Note.png"),
        const CanvasPadding &padding = {})
    {
        return store.saveSync(
            id, filename, solidPicture(40, 20, 2, kRed), twoLayers(), std::nullopt, padding);
    }

    // The order of these members matters: the store looks up its root when it is built, so the
    // temporary home has to exist by then. Destruction runs backwards, so the store is gone before
    // the home is.
    TemporaryDataHome data;
    TemporaryDefaults defaults;
    SessionStore store;
};

// No note has been saved yet, so finding the folder here shows that building the store creates it.
TEST_F(SessionStoreTest, RootIsSessionsInTheUsersDataFolder)
{
    EXPECT_EQ(store.root(), data.sessionsPath());
    EXPECT_TRUE(QFileInfo(data.sessionsPath()).isDir());
    EXPECT_EQ(store.recentsURL(), rootFile("recents.json"));
    EXPECT_EQ(store.activeURL(), rootFile("active.uuid"));
}

TEST_F(SessionStoreTest, SavesANoteWithoutMarginAsTheFiveKeysAndARecentsEntry)
{
    const QUuid id = QUuid::createUuid();
    ScreenshotImage picture = solidPicture(300, 200, 2, kRed);
    // Deliberately not what the pixels give: 300 × 200 at scale 2 would be 150 × 100 points. The
    // 150.5 × 99.5 expected below can therefore only come from this rectangle.
    picture.sourceRect = QRectF(400, 300, 150.5, 99.5);
    const LayerList layers = twoLayers();
    QImage thumbnail(100, 66, QImage::Format_ARGB32);
    thumbnail.fill(kBlue);
    // Seconds with a fraction, the unit of "savedAt" in session.json. The recents list writes its
    // date as text instead.
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000;

    ASSERT_TRUE(store.saveSync(id, QStringLiteral("Shot 1.png"), picture, layers, thumbnail, {}));

    // The complete list of files, so it also shows that a save without a margin writes no
    // session.prepad.json.
    EXPECT_EQ(QDir(folder(id)).entryList(QDir::Files, QDir::Name),
        QStringList({ "base.png", "session.json", "thumbnail.png" }));
    const QByteArray text = fileBytes(fileIn(id, "session.json"));
    EXPECT_TRUE(text.contains("\n    \"")) << "pretty-printed";
    const QJsonObject session = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(sortedKeys(session),
        QStringList({ "backingScale", "filename", "layers", "pointSize", "savedAt" }));
    // One second of slack below and sixty above allow for rounding and a slow machine while still
    // catching a wrong unit: milliseconds would be a thousand times too large.
    EXPECT_GE(session["savedAt"].toDouble(), before - 1);
    EXPECT_LE(session["savedAt"].toDouble(), before + 60);
    EXPECT_EQ(session["backingScale"].toDouble(), 2);
    EXPECT_EQ(session["filename"].toString(), "Shot 1.png");
    EXPECT_EQ(session["pointSize"].toObject(), QJsonObject({ { "w", 150.5 }, { "h", 99.5 } }));
    const QJsonArray savedLayers = session["layers"].toArray();
    ASSERT_EQ(savedLayers.size(), 2);
    // Compared with the very layers that were saved, ids included: the file keeps the ids, and it
    // is loading that replaces them.
    EXPECT_EQ(savedLayers[0].toObject(), layers[0]->serialize());
    EXPECT_EQ(savedLayers[1].toObject(), layers[1]->serialize());

    const QImage base(fileIn(id, "base.png"));
    EXPECT_EQ(base.size(), QSize(300, 200));
    EXPECT_EQ(base.pixel(10, 10), kRed);
    // The PNG carries no text entries, so nothing about the note travels inside the picture file.
    EXPECT_TRUE(base.textKeys().isEmpty());
    EXPECT_EQ(QImage(fileIn(id, "thumbnail.png")).size(), QSize(100, 66));

    const QJsonArray recents = QJsonDocument::fromJson(fileBytes(rootFile("recents.json"))).array();
    ASSERT_EQ(recents.size(), 1);
    const QJsonObject entry = recents[0].toObject();
    EXPECT_EQ(sortedKeys(entry),
        QStringList({ "filename", "id", "layerCount", "pointHeight", "pointWidth", "savedAt" }));
    EXPECT_EQ(entry["id"].toString(), SessionId::text(id));
    // Whole seconds in UTC with a final Z. The reader takes this form strictly: a later test shows
    // that a fraction or a missing zone makes the list unreadable.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)")
                    .match(entry["savedAt"].toString())
                    .hasMatch())
        << entry["savedAt"].toString().toStdString();
    EXPECT_EQ(entry["filename"].toString(), "Shot 1.png");
    EXPECT_EQ(entry["pointWidth"].toDouble(), 150.5);
    EXPECT_EQ(entry["pointHeight"].toDouble(), 99.5);
    EXPECT_EQ(entry["layerCount"].toInt(), 2);

    // The same list once more through the store, so writer and reader are checked against each
    // other as well as against the raw JSON.
    const QList<RecentEntry> read = store.recents();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].id, id);
    EXPECT_LE(std::abs(read[0].savedAt.secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST_F(SessionStoreTest, AMarginAddsItsKeysAndSnapshotsTheLastFileWithoutOneOnce)
{
    const QUuid id = QUuid::createUuid();
    // The margin colour is not an argument of saveSync. It comes from this preference and has to
    // be set before the save that writes "marginColor".
    defaults.store().setString(UserPreferences::Key::marginColor, QStringLiteral("black"));
    SessionStoreLog log;

    ASSERT_TRUE(saveNote(id));
    // Taken before the second save replaces session.json; the snapshot is later compared with
    // these bytes.
    const QByteArray withoutMargin = fileBytes(fileIn(id, "session.json"));
    ASSERT_TRUE(saveNote(id, QStringLiteral("Note.png"), CanvasPadding(4, 3, 2, 1)));

    // The snapshot is the earlier file byte for byte, with its old "savedAt", not the new session
    // written again without its margin keys.
    EXPECT_EQ(fileBytes(fileIn(id, "session.prepad.json")), withoutMargin);
    EXPECT_EQ(log.lines(),
        QStringList(
            { "info: canvas-expand: wrote pre-padding snapshot for " + SessionId::text(id) }));
    const QJsonObject session = jsonObjectAt(fileIn(id, "session.json"));
    EXPECT_EQ(sortedKeys(session),
        QStringList({ "backingScale", "canvasPadding", "filename", "formatVersion", "layers",
            "marginColor", "pointSize", "savedAt" }));
    // Four different values, so two swapped sides would show. The array keeps the order of the
    // CanvasPadding arguments.
    EXPECT_EQ(session["canvasPadding"].toArray(), QJsonArray({ 4, 3, 2, 1 }));
    EXPECT_EQ(session["marginColor"].toString(), "black");
    EXPECT_EQ(session["formatVersion"].toInt(), 2);

    // Later saves, with or without a margin, keep the first snapshot as it is.
    ASSERT_TRUE(saveNote(id));
    ASSERT_TRUE(saveNote(id, QStringLiteral("Note.png"), CanvasPadding(9, 9, 9, 9)));
    // By now the last file without a margin is a newer one, from the save just before the 9, 9, 9,
    // 9 margin. The snapshot still holds the first, and no second log line appeared.
    EXPECT_EQ(fileBytes(fileIn(id, "session.prepad.json")), withoutMargin);
    EXPECT_EQ(log.lines().size(), 1);

    // A note whose very first save has a margin has no earlier file to keep.
    const QUuid other = QUuid::createUuid();
    ASSERT_TRUE(saveNote(other, QStringLiteral("Other.png"), CanvasPadding(4, 3, 2, 1)));
    EXPECT_FALSE(QFile::exists(fileIn(other, "session.prepad.json")));
    EXPECT_EQ(log.lines().size(), 1);
}

TEST_F(SessionStoreTest, LoadsBackThePixelsScaleSizeLayersAndMargin)
{
    const QUuid id = QUuid::createUuid();
    // Odd sizes and a pattern that changes along both axes, so a shifted, flipped or cropped
    // picture would not compare equal. With scale 1.5, dividing gives about 200.67 × 100.67
    // points, not the 200.5 × 100.5 passed below.
    QImage image(301, 151, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    image.setDevicePixelRatio(1.5);
    // The point size of a crop at a fractional scale is not pixels ÷ scale.
    const ScreenshotImage picture { image, 1.5, QRectF(0, 0, 200.5, 100.5) };
    const LayerList layers = twoLayers();
    ASSERT_TRUE(store.saveSync(id, QStringLiteral("Crop.png"), picture, layers, std::nullopt,
        CanvasPadding(10, 0, 20, 5)));

    const std::optional<SessionStore::LoadedSession> loaded = store.loadSession(id);
    ASSERT_TRUE(loaded);
    const QImage &back = loaded->screenshot.image;
    EXPECT_EQ(back.size(), image.size());
    // The decoded PNG may come back in another pixel format, and QImage does not treat images of
    // different formats as equal, so it is converted first.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), image);
    EXPECT_EQ(back.devicePixelRatio(), 1.5);
    EXPECT_EQ(loaded->screenshot.backingScale, 1.5);
    // The saved size comes back as a rectangle at the origin. The file holds only width and height
    // under "pointSize", so a source position other than 0, 0 would not survive the trip.
    EXPECT_EQ(loaded->screenshot.sourceRect, QRectF(0, 0, 200.5, 100.5));
    EXPECT_EQ(loaded->filename, "Crop.png");
    EXPECT_EQ(loaded->padding, CanvasPadding(10, 0, 20, 5));
    ASSERT_EQ(loaded->layers.size(), 2u);
    for (size_t i = 0; i < layers.size(); ++i) {
        // What a layer says must survive, but its id must not: a loaded layer is a new object with
        // a new id, hence the removal here and the inequality below.
        EXPECT_EQ(withoutId(loaded->layers[i]->serialize()), withoutId(layers[i]->serialize()));
        EXPECT_NE(loaded->layers[i]->id(), layers[i]->id());
    }
}

// A session folder written by hand: a 40 × 20-pixel base.png and the given session file.
struct CraftedSession
{
    // Shown by SCOPED_TRACE when a check fails, which is how a failing row is found in the table.
    const char *name;
    QByteArray json;
    // This and the fields below are what loading the JSON should give, after defaults and limits,
    // not what the JSON says.
    double scale;
    QString filename;
    // Expected in points as the size of sourceRect, whose origin is 0, 0.
    QSizeF pointSize;
    size_t layerCount;
    CanvasPadding padding;
};

// One value that is missing or unusable falls back on its own and does not stop the note from
// loading.
TEST_F(SessionStoreTest, ReadsTheDefaultsAndLimitsOfCraftedSessionFiles)
{
    // A real layer's dictionary, so that where the layers of a row are dropped the cause is their
    // neighbour and not this entry.
    const QByteArray rect = QJsonDocument(RectLayer(QPointF(1, 1), QPointF(9, 9)).serialize())
                                .toJson(QJsonDocument::Compact);
    const QString recovered = QStringLiteral("Recovered");
    // The size worked out from the picture when the file gives none it can use: 40 × 20 pixels at
    // the default scale 2 make 20 × 10 points. The "scale one" row shows the same rule giving 40 ×
    // 20.
    const QSizeF own(20, 10);
    const CanvasPadding none;
    // Layers fail in two ways: an entry that is not an object empties the whole list, while an
    // object of an unknown kind is skipped and its neighbours stay. A margin with a bad value is
    // dropped as a whole, but one that is merely too large is cut side by side: 500 becomes 40,
    // twice the 20-point width, and the 7 stays.
    const std::vector<CraftedSession> cases {
        { "empty object", "{}", 2, recovered, own, 0, none },
        { "scale one", R"({"backingScale": 1})", 1, recovered, QSizeF(40, 20), 0, none },
        { "scale as text", R"({"backingScale": "1"})", 2, recovered, own, 0, none },
        { "zero scale", R"({"backingScale": 0})", 2, recovered, own, 0, none },
        { "negative scale", R"({"backingScale": -2})", 2, recovered, own, 0, none },
        { "huge scale", R"({"backingScale": 1e300})", 2, recovered, own, 0, none },
        { "filename", R"({"filename": "Mine.png"})", 2, "Mine.png", own, 0, none },
        { "filename not text", R"({"filename": 7})", 2, recovered, own, 0, none },
        { "point size", R"({"pointSize": {"w": 30, "h": 15.5}})", 2, recovered, QSizeF(30, 15.5), 0,
            none },
        { "point size without h", R"({"pointSize": {"w": 30}})", 2, recovered, own, 0, none },
        { "point size as text", R"({"pointSize": {"w": 30, "h": "15"}})", 2, recovered, own, 0,
            none },
        { "negative point size", R"({"pointSize": {"w": -30, "h": 15}})", 2, recovered, own, 0,
            none },
        { "point size beyond the budget", R"({"pointSize": {"w": 1e9, "h": 1e9}})", 2, recovered,
            own, 0, none },
        { "layers not an array", R"({"layers": {}})", 2, recovered, own, 0, none },
        { "layers with a non-object", "{\"layers\": [" + rect + ", 3]}", 2, recovered, own, 0,
            none },
        { "refused layer skipped",
            "{\"layers\": [" + rect + R"(, {"kind": "laser"}, )" + rect + "]}", 2, recovered, own,
            2, none },
        { "margin", R"({"canvasPadding": [1, 2, 3, 4]})", 2, recovered, own, 0,
            CanvasPadding(1, 2, 3, 4) },
        { "three margin values", R"({"canvasPadding": [1, 2, 3]})", 2, recovered, own, 0, none },
        { "negative margin", R"({"canvasPadding": [1, -2, 3, 4]})", 2, recovered, own, 0, none },
        { "fractional margin", R"({"canvasPadding": [1.5, 2, 3, 4]})", 2, recovered, own, 0, none },
        { "margin as text", R"({"canvasPadding": "1,2,3,4"})", 2, recovered, own, 0, none },
        { "margin beyond twice the picture", R"({"canvasPadding": [500, 0, 0, 7]})", 2, recovered,
            own, 0, CanvasPadding(40, 0, 0, 7) },
    };
    // Made at scale 1 although most rows expect 2, so the density seen after loading comes from
    // the session file or its default.
    const QImage picture = solidPicture(40, 20, 1, kRed).image;
    for (const CraftedSession &crafted : cases) {
        SCOPED_TRACE(crafted.name);
        const QUuid id = QUuid::createUuid();
        // The folder is made without the store, so the note is in no recents list. Loading needs
        // just the folder with its two files.
        ASSERT_TRUE(QDir().mkpath(folder(id)));
        ASSERT_TRUE(picture.save(fileIn(id, "base.png")));
        ASSERT_TRUE(writeBytes(fileIn(id, "session.json"), crafted.json));

        const std::optional<SessionStore::LoadedSession> loaded = store.loadSession(id);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->screenshot.backingScale, crafted.scale);
        // The scale has to reach the image as well as the screenshot's own field, and the pixel
        // size below must stay as it was.
        EXPECT_EQ(loaded->screenshot.image.devicePixelRatio(), crafted.scale);
        EXPECT_EQ(loaded->screenshot.image.size(), QSize(40, 20));
        EXPECT_EQ(loaded->screenshot.sourceRect, QRectF(QPointF(0, 0), crafted.pointSize));
        EXPECT_EQ(loaded->filename, crafted.filename);
        EXPECT_EQ(loaded->layers.size(), crafted.layerCount);
        EXPECT_EQ(loaded->padding, crafted.padding);
    }
}

// The opposite of the crafted files above: here the picture or the session file as a whole cannot
// be used, and the answer is no note rather than one filled with defaults.
TEST_F(SessionStoreTest, MissingOrBrokenFilesLoadNothing)
{
    struct Case
    {
        const char *name;
        // Receives the path of a freshly saved note's folder and spoils one thing in it.
        std::function<void(const QString &folder)> damage;
    };
    const std::vector<Case> cases {
        { "no folder", [](const QString &f) { QDir(f).removeRecursively(); } },
        { "no picture", [](const QString &f) { QFile::remove(f + "/base.png"); } },
        { "picture not an image",
            [](const QString &f) { writeBytes(f + "/base.png", "not a png"); } },
        { "no session file", [](const QString &f) { QFile::remove(f + "/session.json"); } },
        { "session file not JSON", [](const QString &f) { writeBytes(f + "/session.json", "{"); } },
        { "session file an array",
            [](const QString &f) { writeBytes(f + "/session.json", "[]"); } },
        { "session file beyond its bound",
            [](const QString &f) {
                // The filler alone is as long as the bound, so the text around it takes the file
                // beyond. It is still valid JSON, which leaves the size as the reason to refuse
                // it.
                QByteArray big = "{\"filename\": \"";
                big.append(QByteArray(SessionStore::kMaxSessionFileBytes, 'a'));
                writeBytes(f + "/session.json", big + "\"}");
            } },
        { "session file a link to a good one",
            [](const QString &f) {
                // The target is the note's own valid file, so a reader that followed the link
                // would load it. The refusal is about the link itself.
                QFile::rename(f + "/session.json", f + "/elsewhere.json");
                QFile::link(f + "/elsewhere.json", f + "/session.json");
            } },
        { "session file a folder",
            [](const QString &f) {
                // The file has to go first, since mkpath cannot make a folder under a name that a
                // file holds.
                QFile::remove(f + "/session.json");
                QDir().mkpath(f + "/session.json");
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = QUuid::createUuid();
        ASSERT_TRUE(saveNote(id));
        // Proves that the note loads before the damage, so the failure afterwards is due to the
        // damage and not to the save.
        ASSERT_TRUE(store.loadSession(id));
        c.damage(folder(id));
        EXPECT_FALSE(store.loadSession(id));
    }
}

TEST_F(SessionStoreTest, LoadsAScrollingCaptureBeyondQtsDefaultAllocationLimit)
{
    // The limit, in megabytes, holds for the whole process, so it is set here rather than taken as
    // an earlier test left it. The picture below needs 3000 × 30000 × 4 bytes, about 343 MB, well
    // beyond it.
    QImageReader::setAllocationLimit(128);
    const QUuid id = QUuid::createUuid();
    QImage tall(3000, 30000, QImage::Format_RGB32);
    ASSERT_FALSE(tall.isNull());
    tall.fill(kBlue);
    // A red last row on a blue picture: the check of pixel 2999, 29999 would notice a picture that
    // was only partly decoded.
    for (int x = 0; x < tall.width(); ++x)
        tall.setPixel(x, 29999, kRed);
    tall.setDevicePixelRatio(2);
    ASSERT_TRUE(store.saveSync(id, QStringLiteral("Scroll.png"),
        ScreenshotImage { tall, 2, std::nullopt }, {}, std::nullopt, {}));
    // Gives up this reference to the pixels before loading allocates a second picture of the same
    // size.
    tall = QImage();

    const std::optional<SessionStore::LoadedSession> loaded = store.loadSession(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->screenshot.image.size(), QSize(3000, 30000));
    EXPECT_EQ(loaded->screenshot.image.pixel(5, 5), kBlue);
    EXPECT_EQ(loaded->screenshot.image.pixel(2999, 29999), kRed);
    // Without a source rectangle the point size is pixels divided by scale: 3000 / 2 by 30000 / 2.
    EXPECT_EQ(loaded->screenshot.pointSize(), QSizeF(1500, 15000));
}

TEST_F(SessionStoreTest, KeepsTheThirtyNewestNotesAndDeletesTheFoldersBeyond)
{
    std::vector<QUuid> ids;
    // One more than the list keeps, so exactly the first note has to go.
    for (int i = 0; i < 31; ++i) {
        ids.push_back(QUuid::createUuid());
        ASSERT_TRUE(saveNote(ids.back(), QStringLiteral("Note %1").arg(i)));
    }
    QList<RecentEntry> recents = store.recents();
    ASSERT_EQ(recents.size(), 30);
    // Newest first: position 0 holds ids[30] and position 29 holds ids[1]. The saves can fall
    // within one second, which is as fine as the dates in recents.json get, so the order has to
    // follow the saves themselves.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(recents[i].id, ids[30 - i]) << i;
    // Leaving the list deletes the folder too, while the oldest note that is still listed keeps
    // its own.
    EXPECT_FALSE(QFileInfo::exists(folder(ids[0])));
    EXPECT_TRUE(QFileInfo::exists(folder(ids[1])));

    // Saving a listed note again moves it to the front without growing the list.
    ASSERT_TRUE(saveNote(ids[5], QStringLiteral("Again")));
    recents = store.recents();
    ASSERT_EQ(recents.size(), 30);
    EXPECT_EQ(recents[0].id, ids[5]);
    EXPECT_EQ(recents[0].filename, "Again");
    // The rest keep their order behind the moved note: ids[30] is now second and ids[1] still
    // last. As the list did not grow, no further folder was deleted.
    EXPECT_EQ(recents[1].id, ids[30]);
    EXPECT_EQ(recents.last().id, ids[1]);
    EXPECT_TRUE(QFileInfo::exists(folder(ids[1])));
}

TEST_F(SessionStoreTest, AListWithAnIdThatIsAPathDeletesNothingOutsideTheStore)
{
    // Thirty good entries and a thirty-first whose id leads out of the store: the next save would
    // drop that one and delete its folder, if the list were read.
    QTemporaryDir outside;
    ASSERT_TRUE(writeBytes(outside.filePath("precious.txt"), "keep me"));
    // A path relative to the sessions folder, so joining it to that folder would lead straight to
    // the outside one.
    const QString escape = QDir(data.sessionsPath()).relativeFilePath(outside.path());
    QList<RecentEntry> entries;
    for (int i = 0; i < 30; ++i)
        entries.append(RecentEntry {
            QUuid::createUuid(), QDateTime::currentDateTimeUtc(), QStringLiteral("n"), 1, 1, 0 });
    QJsonArray list = QJsonDocument::fromJson(RecentEntry::encodeList(entries)).array();
    // A copy of a good entry with nothing but the id changed, so the id alone decides whether the
    // list is read.
    QJsonObject bad = list[0].toObject();
    bad["id"] = escape;
    list.append(bad);
    const QByteArray text = QJsonDocument(list).toJson();
    ASSERT_TRUE(writeBytes(rootFile("recents.json"), text));

    // This save has to read the old list in order to add to it, which is where an accepted bad
    // entry would do its harm.
    ASSERT_TRUE(saveNote(QUuid::createUuid()));

    EXPECT_EQ(fileBytes(outside.filePath("precious.txt")), "keep me");
    EXPECT_EQ(fileBytes(rootFile("recents.json.corrupt")), text);
    // One entry, not thirty: a single bad id makes the whole list count as unreadable, so the good
    // entries are not carried over either. They remain in the copy set aside.
    EXPECT_EQ(store.recents().size(), 1);
}

TEST_F(SessionStoreTest, RecentsThatDoNotDecodeReadAsEmptyAndAreKeptAsideBeforeTheRewrite)
{
    const QString good = SessionId::text(QUuid::createUuid());
    const auto list
        = [](const QString &entry) { return QStringLiteral("[%1]").arg(entry).toUtf8(); };
    // Leaves the end of the object open through the tail, so a row can give "layerCount", spoil it
    // or omit it.
    const auto entry = [](const QString &id, const QString &savedAt, const QString &tail) {
        return QStringLiteral(R"({"id": "%1", "savedAt": "%2", "filename": "a", "pointWidth": 10,
            "pointHeight": 5%3})")
            .arg(id, savedAt, tail);
    };
    const QString date = QStringLiteral("2026-03-04T05:06:07Z");
    const QString complete = entry(good, date, QStringLiteral(R"(, "layerCount": 2)"));
    // Checks that the unspoiled entry decodes. Without this, a mistake in the template would make
    // the rows below pass for the wrong reason.
    ASSERT_EQ(RecentEntry::decodeList(list(complete)).value_or(QList<RecentEntry>()).size(), 1);

    struct Case
    {
        const char *name;
        QByteArray text;
    };
    // The rows change one thing at a time. In the first, a good entry stands before the bad one
    // and is lost with it. The path row is 6 + 30 = 36 characters, as long as a real id, so a
    // check of length alone would let it through.
    const std::vector<Case> cases {
        { "an entry without layerCount", list(complete + ", " + entry(good, date, {})) },
        { "a lower-case id", list(entry(good.toLower(), date, R"(, "layerCount": 2)")) },
        { "an id with braces", list(entry("{" + good + "}", date, R"(, "layerCount": 2)")) },
        { "an id that is a path",
            list(entry("../../" + good.left(30), date, R"(, "layerCount": 2)")) },
        { "a date with a fraction",
            list(entry(good, "2026-03-04T05:06:07.5Z", R"(, "layerCount": 2)")) },
        { "a date without zone", list(entry(good, "2026-03-04T05:06:07", R"(, "layerCount": 2)")) },
        { "a fractional layer count", list(entry(good, date, R"(, "layerCount": 2.5)")) },
        { "an object", "{}" },
        { "not JSON", "[{" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(rootFile("recents.json"), c.text));
        // Reading gives an empty list instead of an error; the copy set aside is made when the
        // list is next updated.
        EXPECT_TRUE(store.recents().isEmpty());
    }

    // Each update keeps the file aside first, under a name no earlier copy has.
    ASSERT_TRUE(writeBytes(rootFile("recents.json"), cases[0].text));
    const QUuid first = QUuid::createUuid();
    ASSERT_TRUE(saveNote(first));
    EXPECT_EQ(fileBytes(rootFile("recents.json.corrupt")), cases[0].text);
    ASSERT_EQ(store.recents().size(), 1);
    EXPECT_EQ(store.recents()[0].id, first);

    ASSERT_TRUE(writeBytes(rootFile("recents.json"), cases[1].text));
    // The id belongs to no note, yet the deletion still updates the list, so the unreadable file
    // is set aside here just as it is by a save.
    store.deleteSession(QUuid::createUuid());
    // The first copy is untouched, and the second gets a numbered name instead of overwriting it.
    EXPECT_EQ(fileBytes(rootFile("recents.json.corrupt")), cases[0].text);
    EXPECT_EQ(fileBytes(rootFile("recents.json.corrupt.1")), cases[1].text);
    EXPECT_TRUE(store.recents().isEmpty());
    // The update left a readable, empty list in place rather than no file.
    EXPECT_TRUE(QFileInfo(rootFile("recents.json")).isFile());
}

TEST_F(SessionStoreTest, ActiveMarkerIsTheBareIdAndReadsOnlyTheStrictForm)
{
    const QUuid id = QUuid::createUuid();
    store.markActive(id);
    // The bare text without a line break. The reader is more lenient and allows white space around
    // it, as the table shows.
    EXPECT_EQ(fileBytes(rootFile("active.uuid")), SessionId::text(id).toUtf8());
    EXPECT_EQ(store.activeSessionID(), id);

    const QByteArray text = SessionId::text(id).toUtf8();
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool reads;
    };
    // White space around the id is allowed, any other form is not. The path row has 9 + 27 and the
    // non-UTF-8 row 35 + 1 characters, both as long as a real id. The last row would read after
    // trimming, so its size is what rules it out.
    const std::vector<Case> cases {
        { "line break", text + "\n", true },
        { "white space around", " \t" + text + " \r\n", true },
        { "lower case", text.toLower(), false },
        { "braces", "{" + text + "}", false },
        { "a path", "../../../" + text.left(27), false },
        { "not UTF-8", text.left(35) + "\xff", false },
        { "empty", "", false },
        { "beyond its bound", text + QByteArray(SessionStore::kMaxMarkerBytes, ' '), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(rootFile("active.uuid"), c.bytes));
        EXPECT_EQ(store.activeSessionID(), c.reads ? std::optional<QUuid>(id) : std::nullopt);
    }

    store.unmarkActive();
    EXPECT_FALSE(QFileInfo::exists(rootFile("active.uuid")));
    EXPECT_FALSE(store.activeSessionID());
    // A second call with no marker left has to pass quietly.
    store.unmarkActive();
}

TEST_F(SessionStoreTest, RecoveryFindsTheActiveNoteAndDropsAMarkerWithoutASession)
{
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(saveNote(id));
    store.markActive(id);
    // Read from the file, because the save took its own time and does not return it.
    const double savedAt = jsonObjectAt(fileIn(id, "session.json"))["savedAt"].toDouble();

    std::optional<SessionStore::RecoverableSession> found = store.recoverableActiveSession();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, id);
    // The file has seconds with a fraction, the result whole milliseconds: 12.345 gives 12345.
    // Rounding matters, since a binary fraction may lie just below its decimal value and cutting
    // it off would lose a millisecond.
    EXPECT_EQ(found->savedAt.toMSecsSinceEpoch(), qint64(std::round(savedAt * 1000)));

    // Without "savedAt" the note is still recoverable, from the distant past.
    QJsonObject session = jsonObjectAt(fileIn(id, "session.json"));
    session.remove(QStringLiteral("savedAt"));
    ASSERT_TRUE(writeBytes(fileIn(id, "session.json"), QJsonDocument(session).toJson()));
    found = store.recoverableActiveSession();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->savedAt, QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()));

    // A marker naming a note without a session file is removed by the query.
    QFile::remove(fileIn(id, "session.json"));
    // The question is also a clean-up: asking about a marker without a usable note deletes the
    // marker, so asking twice is not the same as asking once.
    EXPECT_FALSE(store.recoverableActiveSession());
    EXPECT_FALSE(QFileInfo::exists(rootFile("active.uuid")));

    // One that names nothing readable is left alone.
    ASSERT_TRUE(writeBytes(rootFile("active.uuid"), "nonsense"));
    EXPECT_FALSE(store.recoverableActiveSession());
    EXPECT_EQ(fileBytes(rootFile("active.uuid")), "nonsense");
}

// A note that would not load is never offered for recovery: the question would promise a note
// and then restore nothing. The note itself stays in the recents.
TEST_F(SessionStoreTest, AnUnreadableActiveNoteIsNotOfferedForRecovery)
{
    struct Case
    {
        const char *name;
        // The file in the note's folder that the bytes below replace; the other one stays good.
        const char *file;
        QByteArray bytes;
    };
    const QList<Case> cases {
        { "session file that does not parse", "session.json", "{\"savedAt\": 1e308, " },
        { "session file that is no object", "session.json", "[1, 2]" },
        { "picture that is no picture", "base.png", "not a png" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = QUuid::createUuid();
        ASSERT_TRUE(saveNote(id));
        store.markActive(id);
        ASSERT_TRUE(writeBytes(fileIn(id, c.file), c.bytes));
        // Both answers have to agree: what loadSession refuses must not be offered, and the query
        // then removes the marker.
        EXPECT_FALSE(store.loadSession(id));
        EXPECT_FALSE(store.recoverableActiveSession());
        EXPECT_FALSE(QFileInfo::exists(rootFile("active.uuid")));
        // The recents entry comes from recents.json and not from the note's folder, so the damaged
        // note is still listed, at the front as the latest save.
        EXPECT_EQ(store.recents().front().id, id);
    }

    // A date beyond any calendar on a note that reads is still offered, from the distant past.
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(saveNote(id));
    store.markActive(id);
    QJsonObject session = jsonObjectAt(fileIn(id, "session.json"));
    // A valid JSON number, but a thousand times it, in milliseconds, is beyond what a double can
    // hold. The date is replaced while the note itself stays usable.
    session["savedAt"] = 1e308;
    ASSERT_TRUE(writeBytes(fileIn(id, "session.json"), QJsonDocument(session).toJson()));
    const std::optional<SessionStore::RecoverableSession> found = store.recoverableActiveSession();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->savedAt, QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_TRUE(store.loadSession(id));
}

// Whatever the editor made reads back whole: the reader's layer bound is above what a session
// file can hold, and a note too large for the reader is not written over the last one that reads.
TEST_F(SessionStoreTest, ANoteOfThousandsOfLayersReopensWholeAndAnUnreadableOneIsNeverWritten)
{
    const QUuid id = QUuid::createUuid();
    LayerList many;
    for (int i = 0; i < 2003; ++i)
        many.push_back(std::make_shared<RectLayer>(QPointF(i % 40, 1), QPointF(i % 40 + 5, 9)));
    ASSERT_TRUE(store.saveSync(
        id, QStringLiteral("Many"), solidPicture(40, 20, 2, kRed), many, std::nullopt, {}));
    std::optional<SessionStore::LoadedSession> loaded = store.loadSession(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->layers.size(), 2003u);
    // Saves what was just loaded, so a layer or margin lost on the way in would be lost for good
    // on the way out and show in the second load.
    ASSERT_TRUE(store.saveSync(id, QStringLiteral("Many"), loaded->screenshot, loaded->layers,
        std::nullopt, loaded->padding));
    EXPECT_EQ(store.loadSession(id)->layers.size(), 2003u);
    EXPECT_EQ(store.recents().front().layerCount, 2003);

    // 700 texts at the text bound make a file beyond the reader's, even written compactly.
    const QString longText(LayerCodec::kMaximumTextLength, u'w');
    LayerList huge;
    for (int i = 0; i < 700; ++i)
        huge.push_back(std::make_shared<TextLayer>(QPointF(1, 1), longText));
    // Kept to show that the refused save leaves the earlier file exactly as it was, not merely
    // readable.
    const QByteArray before = fileBytes(fileIn(id, "session.json"));
    SessionStoreLog log;
    EXPECT_FALSE(store.saveSync(
        id, QStringLiteral("Huge"), solidPicture(40, 20, 2, kRed), huge, std::nullopt, {}));
    ASSERT_EQ(log.lines().size(), 1);
    // Only the beginning is compared, as the message goes on with details of the size.
    EXPECT_TRUE(log.lines()[0].startsWith(
        "error: save: content write failed for " + SessionId::text(id) + ": a session file of"))
        << log.lines()[0].toStdString();
    EXPECT_EQ(fileBytes(fileIn(id, "session.json")), before);
    EXPECT_EQ(store.loadSession(id)->layers.size(), 2003u);
}

// A save that fails, or that replaces a folder someone made read-only, leaves no folder of its
// own behind; the caller of an asynchronous save hears how it went, on its own thread.
TEST_F(SessionStoreTest, SavesLeaveNoStagingFolderAndTellTheirCallerHowTheyWent)
{
    // The names begin with a dot, so QDir::Hidden is needed; without it the list would be empty
    // whatever was left behind.
    const auto leftovers = [this] {
        return QDir(data.sessionsPath())
            .entryList(QStringList { ".staging-*", ".previous-*" },
                QDir::AllEntries | QDir::Hidden | QDir::System);
    };
    // Permissions hold for this thread and the store's writer even when the tests run as root.
    ObeyingFilePermissions obeying;
    // Built after the permissions take hold, so that its writer is under them as well. The
    // fixture's own store was built before and is not used for these saves.
    SessionStore strict;
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(strict.saveSync(
        id, QStringLiteral("First"), solidPicture(40, 20, 2, kRed), {}, std::nullopt, {}));
    // Mode 0500 lets the owner read and enter the folder but not add or remove anything in it,
    // which stands in the way of clearing out the old folder after the new one has taken its
    // place.
    ASSERT_EQ(::chmod(QFile::encodeName(folder(id)).constData(), 0500), 0);
    EXPECT_TRUE(strict.saveSync(
        id, QStringLiteral("Second"), solidPicture(40, 20, 2, kBlue), {}, std::nullopt, {}));
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(strict.loadSession(id)->filename, "Second");

    // A snapshot name taken by a folder makes the save fail after its folder was begun.
    ASSERT_TRUE(QDir().mkpath(fileIn(id, "session.prepad.json")));
    // Records the outcome and the thread of each callback in the order they arrive. Nothing is
    // said until the event loop runs in waitUntil.
    std::vector<std::pair<bool, QThread *>> heard;
    strict.save(id, QStringLiteral("Third"), solidPicture(40, 20, 2, kRed), {}, std::nullopt, {},
        [&heard](bool written, const QString &) {
            heard.emplace_back(written, QThread::currentThread());
        });
    // Queued behind the save that fails, to show that one failure does not stop the writer or
    // affect another note.
    strict.save(QUuid::createUuid(), QStringLiteral("Other"), solidPicture(40, 20, 2, kRed), {},
        std::nullopt, {}, [&heard](bool written, const QString &) {
            heard.emplace_back(written, QThread::currentThread());
        });
    ASSERT_TRUE(waitUntil([&heard] { return heard.size() == 2; }, 10000));
    // The answers come in the order the saves were queued: the failed one first, then the good
    // one.
    EXPECT_FALSE(heard[0].first);
    EXPECT_TRUE(heard[1].first);
    for (const auto &[written, thread] : heard)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(leftovers(), QStringList());
    // The failed save left the note's earlier version in place.
    EXPECT_EQ(strict.loadSession(id)->filename, "Second");
}

// An autosave takes strokes as copies and the rest as dictionaries, and draws the thumbnail on the
// writer: the file holds exactly what the layers said when the save was queued, and the thumbnail
// fits 200 points at the picture's density.
TEST_F(SessionStoreTest, AnAutosaveTakesEveryKindAsItIsAndDrawsItsThumbnailOnTheWriter)
{
    auto pen = std::make_shared<PenLayer>(std::vector<QPointF> { { 1, 2 }, { 30, 9 } });
    pen->strokeColor = *RgbaF::fromComponents(0.1, 0.2, 0.3, 0.4);
    pen->lineWidth = 7;
    auto highlighter
        = std::make_shared<HighlighterLayer>(std::vector<QPointF> { { 4, 4 }, { 200, 9 } });
    highlighter->lineWidth = 20;
    highlighter->alpha = 0.6;
    auto blur = std::make_shared<BlurLayer>(std::vector<QPointF> { { 50, 50 }, { 60, 55 } });
    blur->brushRadius = 9;
    blur->blurRadius = 30;
    auto pixelate = std::make_shared<PixelateLayer>(std::vector<QPointF> { { 80, 20 } });
    pixelate->brushRadius = 12;
    pixelate->pixelScale = 5;
    LayerList layers = twoLayers();
    // Appended after the rectangle and the text, so one save holds six layers of six kinds and
    // also shows that their order is kept.
    for (const std::shared_ptr<AnnotationLayer> &layer :
        LayerList { pen, highlighter, blur, pixelate })
        layers.push_back(layer);
    // Taken before the save and before the edits below, so it is what the layers said when the
    // save was queued.
    QJsonArray expected;
    for (const std::shared_ptr<AnnotationLayer> &layer : layers)
        expected.append(layer->serialize());

    const QUuid id = QUuid::createUuid();
    // 800 × 400 pixels at scale 2 with a margin: 424 × 200 points, fitted to 200 × 94.
    store.save(id, QStringLiteral("Note"), solidPicture(800, 400, 2, kRed), layers,
        SessionStore::DrawnThumbnail { 200, MarginColor::black }, CanvasPadding(12, 0, 12, 0));
    // Edits to a stroke's points and to a plain field straight after queuing. Either would show in
    // the file if the writer still read the caller's layers.
    pen->points.push_back({ 99, 99 });
    blur->brushRadius = 1;
    // Saves another note just to wait: when it returns, the writer has finished the one queued
    // before it.
    ASSERT_TRUE(store.saveSync(QUuid::createUuid(), QStringLiteral("Later"),
        solidPicture(2, 2, 1, kBlue), {}, std::nullopt, {}));

    EXPECT_EQ(jsonObjectAt(fileIn(id, "session.json"))["layers"].toArray(), expected);
    const std::optional<QImage> thumbnail = store.thumbnail(id);
    ASSERT_TRUE(thumbnail);
    // The height is 200 × 200 / 424, about 94.3 points, and at two pixels per point about 188.7,
    // rounded to 189. Rounding to 94 points first would have given 188.
    EXPECT_EQ(thumbnail->size(), QSize(400, 189));
    // The 12-point margin is about 11 pixels wide at this size (12 × 400 / 424), so x = 2 lies in
    // the black margin and x = 200 in the middle of the red picture. Row 180 is near the bottom of
    // both.
    EXPECT_EQ(thumbnail->pixelColor(2, 180), QColor(Qt::black));
    EXPECT_EQ(thumbnail->pixel(200, 180), kRed);
}

TEST_F(SessionStoreTest, DeletingTheActiveNoteRemovesEverythingAndAnnouncesIt)
{
    const QUuid kept = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid();
    ASSERT_TRUE(saveNote(kept));
    ASSERT_TRUE(saveNote(gone));
    store.markActive(gone);
    // Delivers the announcements of the two saves now; otherwise the spy would count them along
    // with the deletion's.
    QCoreApplication::processEvents();
    QSignalSpy changed(&store, &SessionStore::quilletRecentsChanged);

    store.deleteSession(gone);

    // The event loop has not run since the deletion, so a posted signal would not have been
    // counted yet. Saves behave differently: theirs is posted.
    EXPECT_EQ(changed.count(), 1) << "announced at once, on the caller's thread";
    EXPECT_FALSE(QFileInfo::exists(folder(gone)));
    EXPECT_FALSE(QFileInfo::exists(rootFile("active.uuid")));
    ASSERT_EQ(store.recents().size(), 1);
    EXPECT_EQ(store.recents()[0].id, kept);
    EXPECT_TRUE(store.loadSession(kept));
    QStringList left = QDir(data.sessionsPath())
                           .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    // The full contents of the root. The lock file stays after the marker it goes with is deleted,
    // so it is no sign of an active note.
    QStringList expected({ SessionId::text(kept), "active.lock", "recents.json" });
    expected.sort();
    EXPECT_EQ(left, expected);

    // Saves queued before the deletion cannot bring the note back.
    for (int i = 0; i < 5; ++i)
        store.save(
            gone, QStringLiteral("Late"), solidPicture(300, 300, 2, kBlue), {}, std::nullopt, {});
    // Comes after the five saves in the same order of work, so they are done or dropped before the
    // folder goes, and none can write it again later.
    store.deleteSession(gone);
    EXPECT_FALSE(QFileInfo::exists(folder(gone)));
    ASSERT_EQ(store.recents().size(), 1);

    // Deleting another note leaves the marker of the active one.
    store.markActive(kept);
    // An unknown id is accepted, and the marker is left alone because it names another note.
    store.deleteSession(QUuid::createUuid());
    EXPECT_EQ(store.activeSessionID(), kept);
}

TEST_F(SessionStoreTest, DeletingNeverFollowsALinkOutOfTheStore)
{
    QTemporaryDir outside;
    ASSERT_TRUE(writeBytes(outside.filePath("precious.txt"), "keep me"));
    // A file one level down as well, so a recursive deletion that entered the link would show even
    // if it spared the top level.
    ASSERT_TRUE(QDir().mkpath(outside.filePath("inner")));
    ASSERT_TRUE(writeBytes(outside.filePath("inner/also.txt"), "and me"));

    // The note's folder itself a link, and a link inside a real folder.
    const QUuid linkedFolder = QUuid::createUuid();
    // The note's own folder name is the link, so deletion has to remove the link and not what it
    // points to.
    ASSERT_TRUE(QFile::link(outside.path(), folder(linkedFolder)));
    const QUuid linkInside = QUuid::createUuid();
    ASSERT_TRUE(saveNote(linkInside));
    // One link to a folder and one to a file. The name thumbnail.png is free because saveNote
    // passes no thumbnail.
    ASSERT_TRUE(QFile::link(outside.path(), fileIn(linkInside, "extra")));
    ASSERT_TRUE(QFile::link(outside.filePath("precious.txt"), fileIn(linkInside, "thumbnail.png")));

    store.deleteSession(linkedFolder);
    store.deleteSession(linkInside);

    // isSymLink asks about the link itself, while exists would follow it to the outside folder.
    EXPECT_FALSE(QFileInfo(folder(linkedFolder)).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(folder(linkInside)));
    EXPECT_EQ(fileBytes(outside.filePath("precious.txt")), "keep me");
    EXPECT_EQ(fileBytes(outside.filePath("inner/also.txt")), "and me");
}

TEST_F(SessionStoreTest, SavesRunInSubmissionOrderAndSaveSyncWaitsForThemAll)
{
    const QUuid id = QUuid::createUuid();
    std::vector<QUuid> others;
    for (int i = 0; i < 40; ++i) {
        store.save(id, QStringLiteral("Version %1").arg(i), solidPicture(64, 32, 2, qRgb(i, 0, 0)),
            twoLayers(), std::nullopt, {});
        // Other notes are mixed in at i = 0, 3, ... 39, fourteen in number. With the main note
        // that makes fifteen, below the thirty the list keeps, so nothing is dropped.
        if (i % 3 != 0)
            continue;
        others.push_back(QUuid::createUuid());
        store.save(others.back(), QStringLiteral("Other %1").arg(i), solidPicture(8, 8, 1, kBlue),
            {}, std::nullopt, {});
    }
    ASSERT_TRUE(store.saveSync(
        id, QStringLiteral("Last"), solidPicture(64, 32, 2, kRed), {}, std::nullopt, {}));

    // No waiting or event loop in between: once saveSync has returned, the files of the earlier
    // queued saves have to be there.
    for (const QUuid &other : others)
        EXPECT_TRUE(QFileInfo::exists(fileIn(other, "session.json")));
    const std::optional<SessionStore::LoadedSession> loaded = store.loadSession(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->filename, "Last");
    EXPECT_EQ(loaded->screenshot.image.pixel(0, 0), kRed);
    const QList<RecentEntry> recents = store.recents();
    ASSERT_EQ(recents.size(), int(others.size()) + 1);
    EXPECT_EQ(recents[0].id, id);
    // Behind the main note, saved last, the others stand newest first. Both ends are checked, so a
    // list in the wrong order cannot pass.
    EXPECT_EQ(recents[1].id, others.back());
    EXPECT_EQ(recents.last().id, others.front());
}

TEST_F(SessionStoreTest, TakesTheLayersAsTheyAreWhenTheSaveIsQueued)
{
    const QUuid id = QUuid::createUuid();
    auto rect = std::make_shared<RectLayer>(QPointF(1, 2), QPointF(3, 4));
    // The dictionary as it is before the save; the hundred edits below change the same object that
    // was handed over.
    const QJsonObject atSave = rect->serialize();
    // Many queued saves first, so that the writer reaches this one well after the edits below.
    for (int i = 0; i < 20; ++i)
        store.save(QUuid::createUuid(), QStringLiteral("Busy"), solidPicture(400, 400, 2, kBlue),
            {}, std::nullopt, {});
    store.save(
        id, QStringLiteral("Note"), solidPicture(40, 20, 2, kRed), { rect }, std::nullopt, {});
    for (int i = 0; i < 100; ++i) {
        rect->p2 += QPointF(1, 1);
        rect->lineWidth = 1 + i % 7;
    }
    // Waits for the writer, which by then has written the edited note, before its file is read.
    ASSERT_TRUE(store.saveSync(QUuid::createUuid(), QStringLiteral("Flush"),
        solidPicture(4, 4, 1, kRed), {}, std::nullopt, {}));

    EXPECT_EQ(jsonObjectAt(fileIn(id, "session.json"))["layers"].toArray(), QJsonArray({ atSave }));
}

TEST_F(SessionStoreTest, AnUnchangedPictureIsLinkedNotEncodedAgain)
{
    const QUuid id = QUuid::createUuid();
    // One picture object serves the saves below, since the store can only spare itself the
    // encoding if it can tell that the picture is the same.
    ScreenshotImage picture = solidPicture(200, 100, 2, kRed);
    ASSERT_TRUE(store.saveSync(id, QStringLiteral("A"), picture, twoLayers(), std::nullopt, {}));
    const ino_t first = inodeOf(fileIn(id, "base.png"));
    const QByteArray bytes = fileBytes(fileIn(id, "base.png"));

    ASSERT_TRUE(store.saveSync(id, QStringLiteral("B"), picture, {}, std::nullopt, {}));
    // The same inode means a hard link to the file already there, although the rest of the note
    // was written anew, as the new filename below shows.
    EXPECT_EQ(inodeOf(fileIn(id, "base.png")), first);
    EXPECT_EQ(fileBytes(fileIn(id, "base.png")), bytes);
    EXPECT_EQ(jsonObjectAt(fileIn(id, "session.json"))["filename"].toString(), "B");

    // Touching the pixels, even of the same image object, makes a new file.
    picture.image.setPixel(0, 0, kBlue);
    ASSERT_TRUE(store.saveSync(id, QStringLiteral("C"), picture, {}, std::nullopt, {}));
    EXPECT_NE(inodeOf(fileIn(id, "base.png")), first);
    EXPECT_EQ(QImage(fileIn(id, "base.png")).pixel(0, 0), kBlue);

    // So does a file replaced behind the store's back.
    const QImage other = solidPicture(200, 100, 1, qRgb(1, 2, 3)).image;
    // The note's picture is now another one on disk while the object in memory has not changed
    // since the last save. Recognising the object is not enough: the store must also notice that
    // the file is no longer its own, or the wrong picture would be kept.
    ASSERT_TRUE(other.save(fileIn(id, "base.png")));
    ASSERT_TRUE(store.saveSync(id, QStringLiteral("D"), picture, {}, std::nullopt, {}));
    EXPECT_EQ(QImage(fileIn(id, "base.png")).pixel(0, 0), kBlue);
}

TEST_F(SessionStoreTest, AThumbnailIsKeptUntilANewOneComes)
{
    const QUuid id = QUuid::createUuid();
    QImage thumbnail(50, 25, QImage::Format_ARGB32);
    thumbnail.fill(kBlue);
    ASSERT_TRUE(
        store.saveSync(id, QStringLiteral("A"), solidPicture(100, 50, 2, kRed), {}, thumbnail, {}));
    // Passing no thumbnail and, in the next save, passing a null image both mean that the stored
    // one stays. Neither deletes it.
    ASSERT_TRUE(store.saveSync(
        id, QStringLiteral("A"), solidPicture(100, 50, 2, kRed), {}, std::nullopt, {}));
    ASSERT_TRUE(
        store.saveSync(id, QStringLiteral("A"), solidPicture(100, 50, 2, kRed), {}, QImage(), {}));

    const std::optional<QImage> back = store.thumbnail(id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), QSize(50, 25));
    EXPECT_EQ(back->pixel(3, 3), kBlue);

    // A note that does not exist and a file that is not an image give the same answer, no
    // thumbnail.
    EXPECT_FALSE(store.thumbnail(QUuid::createUuid()));
    ASSERT_TRUE(writeBytes(fileIn(id, "thumbnail.png"), "garbage"));
    EXPECT_FALSE(store.thumbnail(id));
}

// The tray's thumbnails are read off the caller's thread, once: a kept one serves every later
// request until the note is saved or deleted again.
TEST_F(SessionStoreTest, ThumbnailsAreReadOnceOffTheCallersThreadUntilTheNoteChanges)
{
    const QUuid id = QUuid::createUuid();
    QImage red(20, 10, QImage::Format_ARGB32);
    red.fill(kRed);
    ASSERT_TRUE(
        store.saveSync(id, QStringLiteral("Note"), solidPicture(40, 20, 2, kRed), {}, red, {}));

    std::vector<std::optional<QImage>> heard;
    // Records what arrives, including empty answers, so the count shows whether a request was
    // answered at all.
    const auto listen = [&heard](std::optional<QImage> image) { heard.push_back(image); };
    // The second request is made before the first is answered. Both callers have to hear, each
    // once.
    store.thumbnailAsync(id, listen);
    store.thumbnailAsync(id, listen);
    EXPECT_TRUE(heard.empty()) << "answered later, from the reader";
    ASSERT_TRUE(waitUntil([&heard] { return heard.size() == 2; }, 5000));
    for (const std::optional<QImage> &image : heard)
        ASSERT_TRUE(image && image->pixel(3, 3) == kRed);

    // Kept: the file is not read again, so a change behind the store's back goes unseen...
    QImage blue(red);
    blue.fill(kBlue);
    ASSERT_TRUE(blue.save(fileIn(id, "thumbnail.png"), "PNG"));
    heard.clear();
    store.thumbnailAsync(id, listen);
    // Checked without waiting: a kept thumbnail is answered within the call itself, so callers
    // must be ready for the callback to run before thumbnailAsync returns.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0]->pixel(3, 3), kRed);

    // ...until the note is saved again.
    ASSERT_TRUE(
        store.saveSync(id, QStringLiteral("Note"), solidPicture(40, 20, 2, kRed), {}, blue, {}));
    // Forgets the earlier answers, so the count below belongs to the new request.
    heard.clear();
    store.thumbnailAsync(id, listen);
    ASSERT_TRUE(waitUntil([&heard] { return heard.size() == 1; }, 5000));
    EXPECT_EQ(heard[0]->pixel(3, 3), kBlue);

    // A deleted note has none, and one without a thumbnail says so.
    store.deleteSession(id);
    heard.clear();
    // The note had a kept thumbnail until it was deleted, so an empty answer shows that the
    // deletion dropped that as well as the file.
    store.thumbnailAsync(id, listen);
    store.thumbnailAsync(QUuid::createUuid(), listen);
    ASSERT_TRUE(waitUntil([&heard] { return heard.size() == 2; }, 5000));
    EXPECT_FALSE(heard[0]);
    EXPECT_FALSE(heard[1]);
}

TEST_F(SessionStoreTest, FailedSavesSayWhyAndChangeNothing)
{
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(saveNote(id, QStringLiteral("Good")));
    const QByteArray recents = fileBytes(rootFile("recents.json"));
    // Starts after the good save, so the log holds just the lines of the failures below.
    SessionStoreLog log;

    // A screenshot without an image cannot be encoded. The save has to stop before it touches the
    // note or the recents, which the checks below compare.
    EXPECT_FALSE(store.saveSync(
        id, QStringLiteral("Bad"), ScreenshotImage {}, twoLayers(), std::nullopt, {}));
    EXPECT_EQ(log.lines(),
        QStringList({ "error: save: base.png encode failed for " + SessionId::text(id) }));
    EXPECT_EQ(store.loadSession(id)->filename, "Good");
    EXPECT_EQ(fileBytes(rootFile("recents.json")), recents);

    // The sessions folder replaced by a file: nothing can be created.
    ASSERT_TRUE(QDir(data.sessionsPath()).removeRecursively());
    // A plain file under the folder's name, so folders cannot be created beneath it.
    ASSERT_TRUE(writeBytes(data.sessionsPath(), "in the way"));
    EXPECT_FALSE(saveNote(id));
    ASSERT_EQ(log.lines().size(), 2);
    // Only the fixed beginning is compared, as the reason that follows comes from the failure
    // itself.
    EXPECT_TRUE(log.lines()[1].startsWith("error: save: createDirectory failed: "))
        << log.lines()[1].toStdString();
}

TEST_F(SessionStoreTest, AnnouncesRecentsChangesOnTheMainThread)
{
    QList<QThread *> threads;
    // A direct connection runs the slot on whichever thread emits. With a queued one the slot
    // would run on the store's thread in any case and the check would prove nothing.
    QObject::connect(
        &store, &SessionStore::quilletRecentsChanged, &store,
        [&threads] { threads << QThread::currentThread(); }, Qt::DirectConnection);
    store.save(QUuid::createUuid(), QStringLiteral("A"), solidPicture(20, 20, 1, kRed), {},
        std::nullopt, {});
    ASSERT_TRUE(store.saveSync(QUuid::createUuid(), QStringLiteral("B"),
        solidPicture(20, 20, 1, kRed), {}, std::nullopt, {}));
    // Both saves are finished, but this thread has not run its event loop since, so the posted
    // announcements are still waiting.
    EXPECT_TRUE(threads.isEmpty()) << "posted to the main thread, not emitted on the writer";
    // Two saves give two announcements; they are not merged into one.
    ASSERT_TRUE(waitUntil([&threads] { return threads.size() == 2; }, 5000));
    for (QThread *thread : threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST_F(SessionStoreTest, AReaderSeesEveryNoteWhole)
{
    // While the writer saves versions whose picture and file name change together, loads on this
    // thread always pair a picture with its own session file.
    const QUuid id = QUuid::createUuid();
    constexpr int versions = 60;
    ASSERT_TRUE(store.saveSync(
        id, QStringLiteral("0"), solidPicture(32, 16, 1, qRgb(0, 0, 0)), {}, std::nullopt, {}));
    // The version sets the name, the width and the red value together: version 5 is called "5", is
    // 37 pixels wide and has red 5. A picture from another save than its session file would show
    // at once.
    for (int i = 1; i < versions; ++i)
        store.save(id, QString::number(i), solidPicture(32 + i, 16, 1, qRgb(i, 0, 0)), {},
            std::nullopt, {});
    int loads = 0;
    // Reads until the last version, 59, turns up. How many versions are skipped on the way depends
    // on timing and does not matter.
    for (int seen = 0; seen < versions - 1; ++loads) {
        const std::optional<SessionStore::LoadedSession> loaded = store.loadSession(id);
        // Also covers the moment of replacement: there must be no gap in which the note's folder
        // is missing.
        ASSERT_TRUE(loaded) << "after " << loads << " loads";
        seen = loaded->filename.toInt();
        EXPECT_EQ(qRed(loaded->screenshot.image.pixel(0, 0)), seen);
        EXPECT_EQ(loaded->screenshot.image.width(), 32 + seen);
        // Ends the test if the last version never arrives, instead of looping for ever.
        ASSERT_LT(loads, 100000);
    }
}

TEST_F(SessionStoreTest, TidiesLeftoversOfInterruptedSavesAtStart)
{
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(saveNote(id, QStringLiteral("Live")));
    // What an interrupted save leaves: a staging folder named after the note, with half a picture
    // in it. The live folder of the same note has to stay untouched.
    const QString staging = data.sessionsPath() + "/.staging-" + SessionId::text(id);
    ASSERT_TRUE(QDir().mkpath(staging));
    ASSERT_TRUE(writeBytes(staging + "/base.png", "half"));
    // The other kind of leftover, a half-written temporary file for the recents list.
    ASSERT_TRUE(writeBytes(data.sessionsPath() + "/.tmp-recents.json-1a2b", "[{"));

    // A name that only looks like a leftover is not the store's.
    const QString twin = data.sessionsPath() + "/.staging-" + SessionId::text(id).toLower();
    ASSERT_TRUE(QDir().mkpath(twin));

    // Where names cannot be exchanged, a save puts the old folder aside before the new one takes
    // its name: interrupted between the two, the old one comes back; after both, it goes.
    const QUuid betweenRenames = QUuid::createUuid();
    ASSERT_TRUE(saveNote(betweenRenames, QStringLiteral("Old")));
    const QString asideOld = data.sessionsPath() + "/.previous-" + SessionId::text(betweenRenames);
    // Plays the interruption between the two renames: the note now exists only under its aside
    // name.
    ASSERT_TRUE(QDir().rename(folder(betweenRenames), asideOld));
    const QString asideDone = data.sessionsPath() + "/.previous-" + SessionId::text(id);
    // Here the note's live folder exists beside the aside one, so the aside one is out of date and
    // must be deleted, not put back over "Live".
    ASSERT_TRUE(QDir().mkpath(asideDone));

    // Building a second store on the same root does the tidying; the checks below come before any
    // other call on it.
    SessionStore again;
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_TRUE(QFileInfo::exists(twin));
    EXPECT_FALSE(QFileInfo::exists(asideOld));
    EXPECT_FALSE(QFileInfo::exists(asideDone));
    // The aside folder was renamed back, not just deleted: the note loads under its old id with
    // its old name.
    ASSERT_TRUE(again.loadSession(betweenRenames));
    EXPECT_EQ(again.loadSession(betweenRenames)->filename, "Old");
    EXPECT_FALSE(QFileInfo::exists(data.sessionsPath() + "/.tmp-recents.json-1a2b"));
    EXPECT_EQ(again.loadSession(id)->filename, "Live");
}

TEST(SessionStoreMove, TheFormerFolderIsMovedOnceWithItsLogLine)
{
    TemporaryDataHome data;
    const QUuid id = QUuid::createUuid();
    {
        // Builds the former folder with a real store and a real note. The block ends that store
        // before the folder is moved away from under it.
        SessionStore former(data.path() + QStringLiteral("/Vorel"));
        ASSERT_TRUE(former.saveSync(
            id, QStringLiteral("Old note"), solidPicture(20, 10, 1, kRed), {}, std::nullopt, {}));
    }
    SessionStoreLog log;
    {
        SessionStore store;
        // The constructor does the move, so the log line is there before any method is called.
        EXPECT_EQ(log.lines(), QStringList({ "info: migrated session store Vorel -> Quillet" }));
        EXPECT_FALSE(QFileInfo::exists(data.path() + QStringLiteral("/Vorel")));
        ASSERT_TRUE(store.loadSession(id));
        EXPECT_EQ(store.loadSession(id)->filename, "Old note");
        // The recents moved along with the notes, so the list needs no rebuilding.
        EXPECT_EQ(store.recents().size(), 1);
    }

    // Once the folder exists nothing is moved again, even when a former folder reappears.
    ASSERT_TRUE(QDir().mkpath(data.path() + QStringLiteral("/Vorel/sessions")));
    SessionStore again;
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(data.path() + QStringLiteral("/Vorel/sessions")));

    // An override never moves anything.
    TemporaryDataHome fresh;
    // The situation in which a default store would move things: a former folder and no new one
    // yet. The store below is given its own base and has to leave it alone.
    ASSERT_TRUE(QDir().mkpath(fresh.path() + QStringLiteral("/Vorel/sessions")));
    SessionStore elsewhere(fresh.path() + QStringLiteral("/other"));
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(fresh.path() + QStringLiteral("/Vorel/sessions")));
    // The override names the base folder; "sessions" is still added to it.
    EXPECT_EQ(elsewhere.root(), fresh.path() + QStringLiteral("/other/sessions"));
}

} // namespace
