#pragma once

#include "Quillet/Capture/ScreenOverlayWindow.h"

// The region selection's overlay on one display.
class RegionSelectorWindow : public ScreenOverlayWindow
{
    Q_OBJECT

public:
    using ScreenOverlayWindow::ScreenOverlayWindow;
};
