#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

class QImage;

// PNG encoding tuned for screenshots. Qt's writer stores every picture as RGBA, tries all five row
// filters and deflates on one core, which costs a third of a second for a Retina screen; this
// writes opaque pictures as RGB with one filter and deflates bands of rows on every core with
// zlib, at the effort the caller can wait for.
namespace PngEncoder {

// The eight bytes every PNG file starts with.
inline constexpr QByteArrayView kSignature("\x89PNG\r\n\x1a\n", 8);

enum class Effort {
    // For the clipboard: the least work, files somewhat larger.
    fast,
    // For saved files: files within a few per cent of Qt's writer's size.
    compact,
};

// The picture's pixels exactly, with its ICC profile and density, and nothing else. Pictures of
// more than eight bits a channel go through Qt's writer, which keeps their depth. No bytes when
// the picture cannot be encoded.
std::optional<QByteArray> encode(const QImage &image, Effort effort);

} // namespace PngEncoder
