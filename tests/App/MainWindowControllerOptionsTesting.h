#pragma once

#include "Quillet/App/MainWindowController.h"

#include <QMainWindow>

// Reaches the pill and popover side of the controller, which only the views' callbacks reach in
// the application.
struct MainWindowControllerOptionsTesting
{
    using C = MainWindowController;
    static FloatingPillView *pill(const C &c) { return c.m_pill; }
    static LeftToolPaletteView *palette(const C &c) { return c.m_leftToolPalette; }
    static ToolOptionsPopover *popover(const C &c) { return c.m_toolOptionsPopover; }
    static TopBarView *topBar(const C &c) { return c.m_topBar; }
    static bool hasRealContent(const C &c) { return c.m_hasRealContent; }
    static QWidget *content(const C &c) { return c.m_window->centralWidget(); }
    static QRect stage(const C &c) { return c.stageFrame(); }
    static double lastPillWidth(const C &c) { return c.m_lastPillWidth; }
    static C::PillSizeTarget sizeTarget(const C &c) { return c.m_pillSizeTarget; }
    // What a landed note sets, without going through a capture: the empty state goes.
    static void land(C &c)
    {
        c.m_hasRealContent = true;
        c.updateEmptyState(true);
    }
    static void refreshPill(C &c) { c.refreshPill(); }
    static void layoutSubviews(C &c) { c.layoutSubviews(); }
};
