#pragma once

#include <QByteArray>

#include <optional>

class QImage;

// PNG encoding tuned for screenshots. Qt's writer stores every picture as RGBA and tries all five
// row filters at zlib level 6, which costs a third of a second for a Retina screen; this writes
// opaque pictures as RGB with one filter, at the effort the caller can wait for.
namespace PngEncoder {

enum class Effort {
    // For the clipboard: a few times faster than Qt's writer, files somewhat larger.
    fast,
    // For saved files: about half Qt's time, files within a few per cent of its size.
    compact,
};

// The picture's pixels exactly, with its ICC profile and density, and nothing else. Pictures of
// more than eight bits a channel go through Qt's writer, which keeps their depth. No bytes when
// the picture cannot be encoded.
std::optional<QByteArray> encode(const QImage &image, Effort effort);

} // namespace PngEncoder
