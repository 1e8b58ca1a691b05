/*
 * Opens the window controller's views, sounds, zoom, layout and document fields to tests through
 * static functions that keep no state. Most of them read a member as it stands; others forward to
 * a controller method, so the controller's own code does the work. Two go further: saveOptions may
 * create the popover it returns, and setAutoRedactController both replaces the bar and lays it
 * out. Pointers returned here stay the controller's to manage, and a test should not delete them.
 */
#pragma once

#include "Quillet/App/AutoRedactController.h"
#include "Quillet/App/MainWindowController.h"

#include <QLabel>
#include <QMainWindow>

// Forward declarations are enough because the accessors return these pointers in their own type. A
// test that calls methods on a view has to include that view's header itself.
class CenteringClipView;
class CopyGlowView;
class CornerReadoutView;
class FloatingPillView;
class LeftToolPaletteView;
class SaveOptionsPopover;
class ToastPresenter;
class TopBarView;
class WatermarkView;

// Reaches the controller's views and private operations, which only its own callbacks reach in
// the application.
struct MainWindowControllerTesting
{
    using C = MainWindowController;
    // Goes through m_window, which must already exist; the result is null while the window has no
    // central widget.
    static QWidget *content(const C &c) { return c.m_window->centralWidget(); }
    static CenteringClipView *scrollView(const C &c) { return c.m_scrollView; }
    static QLabel *emptyStateLabel(const C &c) { return c.m_emptyStateLabel; }
    static CornerReadoutView *cornerReadout(const C &c) { return c.m_cornerReadout; }
    static LeftToolPaletteView *palette(const C &c) { return c.m_leftToolPalette; }
    static TopBarView *topBar(const C &c) { return c.m_topBar; }
    static FloatingPillView *pill(const C &c) { return c.m_pill; }
    // Made on first use, as the chevron makes it.
    static SaveOptionsPopover *saveOptions(const C &c)
    {
        // Creating the popover changes the controller, hence the cast. The object behind the
        // reference must therefore not itself be defined const. The address of a reference is
        // taken, so callers need no null check.
        return &const_cast<C &>(c).saveOptionsPopover();
    }
    static ToastPresenter *toasts(const C &c) { return c.m_toastPresenter; }
    static QLabel *hintBadge(const C &c) { return c.m_hintBadge; }
    static WatermarkView *watermark(const C &c) { return c.m_emptyStateWatermark; }
    static CopyGlowView *copyGlow(const C &c) { return c.m_copyGlow; }

    static C::Format currentFormat(const C &c) { return c.m_currentFormat; }
    static QString currentFilename(const C &c) { return c.m_currentFilename; }
    static double currentJpgQuality(const C &c) { return c.m_currentJpgQuality; }
    static bool hasRealContent(const C &c) { return c.m_hasRealContent; }
    // What a landed note sets, before the document life does it itself.
    static void setHasRealContent(C &c, bool value) { c.m_hasRealContent = value; }
    // The flag and the ID are plain reads for both sounds: asking for them does not start a load.
    static bool copySoundLoadAttempted(const C &c) { return c.m_copySoundIDLoadAttempted; }
    static uint32_t copySoundID(const C &c) { return c.m_copySoundID; }
    static bool captureSoundLoadAttempted(const C &c) { return c.m_captureSoundIDLoadAttempted; }
    static uint32_t captureSoundID(const C &c) { return c.m_captureSoundID; }

    static double magnification(const C &c) { return c.magnification(); }
    static void setMagnification(C &c, double value, bool animated)
    {
        c.setMagnification(value, animated);
    }
    static void zoomToFit(C &c) { c.zoomToFit(); }
    static void autoFitWindow(C &c, QSizeF size) { c.autoFitWindow(size); }
    static void updateEmptyState(C &c, bool hasCapture) { c.updateEmptyState(hasCapture); }
    static void updateStatus(C &c) { c.updateStatus(); }
    static void layoutSubviews(C &c) { c.layoutSubviews(); }
    static void saveFrame(C &c) { c.saveFrame(); }
    static std::optional<QRect> usableSavedFrame(const QString &text)
    {
        // A static method of the controller, so the text can be tried without building a window;
        // the optional lets it answer with no frame at all.
        return C::usableSavedFrame(text);
    }
    // An optional keeps no hint distinct from an empty one on its way in.
    static void hintChanged(C &c, const std::optional<QString> &hint) { c.hintChanged(hint); }
    static void positionPill(C &c, double width) { c.positionPill(width); }
    static double lastPillWidth(const C &c) { return c.m_lastPillWidth; }
    // Stands in for the bar the auto-redaction flow shows.
    static void setAutoRedactController(C &c, AutoRedactController *bar)
    {
        // The member is set before the layout call, so positioning already sees the new bar. Just
        // the pointer is handed over here, and the test must keep the bar alive while the
        // controller refers to it.
        c.m_autoRedactController = bar;
        c.positionAutoRedactController();
    }
};
