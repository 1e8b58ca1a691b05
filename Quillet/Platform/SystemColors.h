#pragma once

#include "Quillet/Platform/Appearance.h"

#include <QColor>

class QWidget;

// The desktop's semantic colours, fixed per appearance so that the chrome looks the same under
// every desktop theme.
enum class SystemColor {
    label,
    secondaryLabel,
    tertiaryLabel,
    quaternaryLabel,
    separator,
    controlBackground,
    windowBackground,
    systemRed,
    systemGreen,
    systemBlue,
    controlAccent,
    systemYellow,
    systemPurple,
    systemTeal,
};

namespace SystemColors {

QColor resolved(SystemColor color, Appearance appearance);
// In the appearance the widget draws in (the application's for null): a snapshot, fetched again on
// QEvent::PaletteChange.
QColor resolved(SystemColor color, const QWidget *widget);

} // namespace SystemColors
