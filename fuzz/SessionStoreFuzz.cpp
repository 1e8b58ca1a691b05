// The session store's readers of what is on disk: a session file beside a valid picture, the
// recents list and the active marker, each from the same input.
#include "fuzz/FuzzSupport.h"

#include "Quillet/Recents/SessionStore.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// The recents and active marker seeds carry this same id, so unmutated they name the session
// folder that exists on disk.
const QUuid kSession = QUuid::fromString(QStringLiteral("5B7E8C2A-0F4D-4E1B-9A3C-6D2F1E0B8A47"));

// Members initialise in declaration order, and each needs the one before it: the store takes the
// folder's path, and the session folder is built from the store's root.
struct Store
{
    QTemporaryDir dir;
    SessionStore store { dir.path() };
    // QUuid writes lower case; the name is raised to upper case, which is a different folder on a
    // case-sensitive file system.
    QString folder = store.root() + u'/' + kSession.toString(QUuid::WithoutBraces).toUpper();

    Store()
    {
        QDir().mkpath(folder);
        // The picture is written once and no input replaces it, so only the JSON beside it varies.
        // Its 40 by 30 pixels match the first seed's 20 by 15 points at scale 2.
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(folder + QStringLiteral("/base.png"));
    }
};

// Made on the first call and kept for the process, so the folder and picture are not set up again
// for each input.
Store &store()
{
    static Store *instance = new Store;
    return *instance;
}

void write(const QString &path, const QByteArray &contents)
{
    // Truncating matters because the same files are rewritten: a short input must not keep the
    // tail of a longer one.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

} // namespace

std::vector<QByteArray> fuzzSeeds()
{
    return {
        R"({"filename":"Shot","backingScale":2,"savedAt":"2026-01-31T09:05:00Z","layers":[)"
        R"({"kind":"arrow","id":"X","start":{"x":1,"y":2},"end":{"x":30,"y":20},)"
        R"("strokeColor":[1,0,0,1],"lineWidth":4}],"pointWidth":20,"pointHeight":15})",
        R"({"filename":"M","backingScale":1,"layers":[],"marginLeft":3,"marginBottom":0,)"
        R"("marginRight":2,"marginTop":1})",
        R"([{"id":"5B7E8C2A-0F4D-4E1B-9A3C-6D2F1E0B8A47","savedAt":"2026-01-31T09:05:00Z",)"
        R"("filename":"Shot","pointWidth":20,"pointHeight":15,"layerCount":1}])",
        "5B7E8C2A-0F4D-4E1B-9A3C-6D2F1E0B8A47",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Store &s = store();
    const QByteArray input = FuzzSupport::bytes(data, size);
    // One input goes to all three files, so a seed shaped for one reader is also malformed data
    // for the others. All are written before the first read.
    write(s.folder + QStringLiteral("/session.json"), input);
    write(s.store.recentsURL(), input);
    write(s.store.activeURL(), input);
    if (const auto loaded = s.store.loadSession(kSession)) {
        if (loaded->screenshot.image.isNull())
            std::abort(); // a loaded note always has its picture
    }
    (void)s.store.recents();
    (void)s.store.recoverableActiveSession();
    return 0;
}
