/*
 * Derives the light or dark look from the lightness of a palette's window colour; exactly one half
 * counts as light.
 */
#include "Quillet/Platform/Appearance.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

Appearance appearanceOf(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

Appearance appearanceOf(const QWidget *widget)
{
    return appearanceOf(widget ? widget->palette() : QApplication::palette());
}
