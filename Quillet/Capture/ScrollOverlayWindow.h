#pragma once

#include "Quillet/Capture/ScreenOverlayWindow.h"

// The scrolling capture's overlay on its display, holding the frame view.
class ScrollOverlayWindow : public ScreenOverlayWindow
{
    Q_OBJECT

public:
    using ScreenOverlayWindow::ScreenOverlayWindow;
};
