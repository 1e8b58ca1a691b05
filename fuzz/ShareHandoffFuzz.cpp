// The share handoff's URL reader: whatever it accepts is the one exact form, its path is the
// value decoded once, and no path it lets through to the file checks is spelled in any other way.
#include "fuzz/FuzzSupport.h"

#include "Quillet/App/QuilletURLValidator.h"

#include <cstdlib>

std::vector<QByteArray> fuzzSeeds()
{
    return {
        "x-quillet://annotate?path=/tmp/quillet-share-0A1B2C3D-4E5F-0A7B-8C9D-0E1F2A3B4C5D.png",
        "x-quillet://annotate?path=/tmp/quillet-share-0a1b2c3d-4e5f-0a7b-8c9d-0e1f2a3b4c5d.png",
        "x-quillet://ANNOTATE?path=%2Ftmp%2Fquillet-share-0A1B2C3D-4E5F-0A7B-8C9D-0E1F2A3B4C5D.png",
        "x-quillet://annotate?path=%2Ftmp%2Fquillet-share-0A1B2C3D-4E5F-0A7B-8C9D-0E1F2A3B4C5D.png",
        "x-quillet://"
        "annotate?path=%252Ftmp%252Fquillet-share-0A1B2C3D-4E5F-0A7B-8C9D-0E1F2A3B4C5D.png",
        "x-quillet://annotate?path=/tmp/a&path=/tmp/b#x",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString url = QString::fromUtf8(FuzzSupport::bytes(data, size));
    const std::optional<QString> path = QuilletURLValidator::handoffPathItem(url);
    if (!path)
        return 0;
    // Accepted only in the one form, with the path being the item's value decoded once.
    const QString prefix = QStringLiteral("x-quillet://annotate?path=");
    if (!url.startsWith(prefix)
        || QString::fromUtf8(QByteArray::fromPercentEncoding(url.mid(prefix.size()).toUtf8()))
            != *path)
        std::abort();
    if (!QuilletURLValidator::pathMatchesHandoffPattern(*path))
        return 0;
    if (path->size() != 59 || path->contains(u'%') || !path->startsWith(u"/tmp/quillet-share-"))
        std::abort(); // the pattern let another spelling through
    // The name almost surely does not exist; the check must say so without touching anything.
    (void)QuilletURLValidator::validatedHandoffURL(*path);
    return 0;
}
