#pragma once

#include "Quillet/App/QuilletStyle.h"

// The fixed system colours the in-window views draw with, per appearance (light / dark).
namespace PanelColors {

const QuilletStyle::DynamicColor &separator();
const QuilletStyle::DynamicColor &controlBackground();
const QuilletStyle::DynamicColor &secondaryLabel();
const QuilletStyle::DynamicColor &tertiaryLabel();
const QuilletStyle::DynamicColor &systemRed();

} // namespace PanelColors
