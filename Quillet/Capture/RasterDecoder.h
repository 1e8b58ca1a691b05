#pragma once

#include <QByteArrayView>
#include <QImage>

#include <cstdint>
#include <mutex>
#include <optional>
#include <variant>

// Decodes a picture from bytes that came from outside (a file, the clipboard, a shared file). The
// bytes decide the format, whatever name or type came with them, and only raster formats are
// decoded: a vector picture draws from instructions that may name other files. The header is
// checked against the pixel budget before any pixel data is read, and a PNG's chunks and the size
// its pixel data inflates to are checked before a decoder sees them.
namespace RasterDecoder {

enum class Refusal {
    unreadable, // not a raster picture the readers here decode, or broken
    tooLarge, // the header declares more pixels than the budget
};

constexpr int64_t kLargestPicturePixels = 131'072'000;

// width × height within the pixel budget, with every product representable in 64 bits.
bool sizeWithinBudget(int64_t pixelsWide, int64_t pixelsHigh);

// The checks alone: nothing when the bytes may be decoded.
std::optional<Refusal> check(QByteArrayView bytes);

// The checks, then the decode with the EXIF orientation applied. The bytes are read in place.
std::variant<QImage, Refusal> decode(QByteArrayView bytes);

// Qt refuses to allocate more than 128 MB for a decoded picture by default, which turns away legal
// pictures; the budget at eight bytes a pixel (16-bit channels) fits exactly. The limit is
// process-wide, so it is raised only while one of these exists.
class RaisedAllocationLimit
{
public:
    RaisedAllocationLimit();
    ~RaisedAllocationLimit();
    RaisedAllocationLimit(const RaisedAllocationLimit &) = delete;
    RaisedAllocationLimit &operator=(const RaisedAllocationLimit &) = delete;

private:
    static inline std::mutex s_mutex;
    static inline int s_holders = 0;
    static inline int s_previous = 0;
};

} // namespace RasterDecoder
