#pragma once

class QPalette;
class QWidget;

// The light or dark look that named colours resolve for.
enum class Appearance { light, dark };

// Dark when the palette's window colour is dark; the desktop decides, through the palette.
Appearance appearanceOf(const QPalette &palette);
// The appearance a widget draws in (its own palette); the application's palette for null.
Appearance appearanceOf(const QWidget *widget);
