// The crash test's child: saves one note in a loop, a new version each time, until it is killed.
// Arguments: the store's base folder, the note's id, the first version number.

#include "Quillet/Recents/SessionStore.h"
#include "Recents/SessionStoreCrashNote.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    SessionStore store(QString::fromLocal8Bit(argv[1]));
    const QUuid id = QUuid::fromString(QLatin1String(argv[2]));
    const int first = std::atoi(argv[3]);
    QImage thumbnail(20, 10, QImage::Format_RGB32);
    ScreenshotImage current;
    for (int n = first;; ++n) {
        using namespace SessionStoreCrashNote;
        // The same image object for both versions that share a picture, as the editor keeps it.
        if (n == first || pictureVersion(n) == n)
            current = picture(n);
        thumbnail.fill(colour(n));
        // Mostly queued saves, with a waiting one now and then so the queue stays short.
        if (n % 4 == 3) {
            store.saveSync(id, filename(n), current, layers(n), thumbnail, padding(n));
        } else {
            store.save(id, filename(n), current, layers(n), thumbnail, padding(n));
        }
        if (n == first + 3) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
        QCoreApplication::processEvents();
    }
}
