#pragma once

#include <QImage>
#include <QSize>

// QImage::scaled with Qt::SmoothTransformation, safe for every side the import budget allows.
//
// Qt 6.4's smooth scaler keeps its steps in 32-bit fixed point: shrinking a side to more than about
// 131,000 pixels overflows them, and it then reads past the picture's last row or column (a
// crash). Such a side is shrunk in bands that stay in range; every other picture goes to Qt's
// scaler as it is.
namespace SmoothScaling {

// `image` resampled to `target` (area-averaged when shrinking); null when `target` is empty or
// the result cannot be allocated.
QImage scaled(const QImage &image, QSize target);

// Whether Qt's scaler takes a side of `source` pixels to `target` pixels without overflowing.
bool withinQtRange(int source, int target);

} // namespace SmoothScaling
