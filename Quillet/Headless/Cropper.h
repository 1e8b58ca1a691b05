#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Platform/Result.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

// Cuts a picture down to a rectangle in canvas points and carries the layers over to the cut
// picture. Never changes its inputs: the layers are copied through their saved dictionaries, so
// the copies have new ids and only the state a saved layer holds.
namespace Cropper {

enum class CropError {
    tooSmall,
    outOfBounds,
    cropFailed,
};

QString name(CropError error);
// The fixed text of each error: "crop rect smaller than 10x10 points" and so on.
QString description(CropError error);

struct Cropped
{
    ScreenshotImage screenshot;
    // The copies, in the order of the layers they were made from.
    LayerList layers;
};

// With `clamp` the rectangle is first cut to the canvas (0, 0, point width, point height);
// without it a rectangle that is not finite or not inside the canvas fails with outOfBounds.
// A NaN anywhere fails with outOfBounds either way. Either side below 10 points fails with
// tooSmall, and a picture without pixels there with cropFailed. The copies are moved by the cut
// picture's lower-left corner, which is the rectangle's own corner whenever that lies on whole
// pixels, so they stay over the content they covered; copies outside the picture are kept, and a
// layer the codec cannot read back is left out. The result has the input's backing scale and no
// source rectangle; its point size is its pixel size over the picture's scale.
Result<Cropped, CropError> apply(
    const ScreenshotImage &screenshot, const LayerList &layers, const QRectF &cropRect, bool clamp);

// The pixels of `image` under `rect` (in the image's points, y up from its lower-left corner),
// widened outwards to whole pixels and kept within the image, at the image's pixel density. None
// for a null image or a rectangle that covers no pixel.
std::optional<QImage> crop(const QImage &image, const QRectF &rect);

} // namespace Cropper
