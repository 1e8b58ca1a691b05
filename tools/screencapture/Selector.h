#pragma once

#include "Quillet/Capture/CaptureDisplays.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>

#include <memory>
#include <optional>
#include <vector>

class SelectorWindow;

// The interactive selector: every display frozen and dimmed; drag a region, or in window mode
// (Space switches) click a window. Esc cancels.
class Selector : public QObject
{
    Q_OBJECT

public:
    // frozenDesktop holds the desktop's device pixels from the root's origin; windowRects are
    // device pixels, topmost last.
    Selector(QImage frozenDesktop, QList<CaptureDisplay> displays, QList<QRect> windowRects,
        bool startInWindowMode);
    ~Selector() override;

    // Runs until the user chooses or cancels: the chosen pixels, or none when cancelled.
    std::optional<QImage> run();

    // For the windows' painting: what is lit up, in device pixels of the desktop.
    std::optional<QRect> highlightedDeviceRect() const;
    const QImage &frozenDesktop() const { return m_frozen; }

    void pressed(QPointF globalPoint);
    void moved(QPointF globalPoint);
    void released(QPointF globalPoint);
    void toggleMode();
    void cancel();

signals:
    void finished();

private:
    QPoint devicePoint(QPointF globalPoint) const;
    QImage regionPixels(const QRectF &globalRect) const;
    std::optional<int> windowAt(QPoint device) const;
    void refresh();

    QImage m_frozen;
    QList<CaptureDisplay> m_displays;
    QList<QRect> m_windowRects;
    bool m_windowMode;
    std::optional<QPointF> m_anchor;
    QPointF m_current;
    std::optional<int> m_hovered;
    std::optional<QImage> m_result;
    bool m_done = false;
    std::vector<std::unique_ptr<SelectorWindow>> m_windows;
};
