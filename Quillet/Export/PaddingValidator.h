#pragma once

#include "Quillet/Export/CanvasPadding.h"

#include <QSizeF>

namespace PaddingValidator {

// Keeps a margin within twice the picture's size on each axis and the padded bitmap within the
// pixel budget, shrinking every side to three quarters a round. Never fails: a picture that alone
// exceeds the budget, or a size or scale that is not usable, gets the zero padding.
CanvasPadding clamp(const CanvasPadding &padding, QSizeF imagePointSize, double backingScale);

} // namespace PaddingValidator
