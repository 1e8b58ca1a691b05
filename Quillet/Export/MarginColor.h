#pragma once

#include "Quillet/Platform/RgbaF.h"

#include <QString>

#include <optional>

enum class MarginColor { white, black, transparent };

QString rawValue(MarginColor color);
// Exact and case-sensitive; any other text gives no value.
std::optional<MarginColor> marginColorFromRawValue(QStringView text);
// The fill of the margin; none for a transparent one.
std::optional<RgbaF> cgFill(MarginColor color);
