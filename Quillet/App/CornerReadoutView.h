#pragma once

#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;

// The small readout in the lower-left corner of the canvas's scroll area: the canvas size, the
// picture's size while a margin shows, and the zoom. A click opens the zoom menu.
class CornerReadoutView : public QWidget
{
    Q_OBJECT

public:
    // What an update changes; a field left out keeps the stored value. `imageSize` holding an
    // empty optional clears the picture's size.
    struct Changes
    {
        std::optional<QSizeF> canvasSize = std::nullopt;
        std::optional<std::optional<QSizeF>> imageSize = std::nullopt;
        std::optional<double> zoom = std::nullopt;
    };

    static constexpr int kHeight = 20;
    static constexpr int kZoomPresets[] = { 25, 50, 100, 200 };

    explicit CornerReadoutView(QWidget *parent = nullptr);

    // Callers write readout->update({ .canvasSize = size, .zoom = 0.5 }).
    void update(const Changes &changes);
    using QWidget::update;

    // The width the readout needs for its current text; its owner sizes it to this by kHeight.
    double requiredWidth() const;

    std::function<void(double)> onZoomPreset;
    std::function<void()> onZoomFit;

    QSizeF canvasSize() const { return m_canvasSize; }
    std::optional<QSizeF> imageSize() const { return m_imageSize; }
    int zoomPercent() const { return m_zoomPercent; }
    QString text() const;
    QLabel *label() const { return m_label; }

    // The zoom menu as a click opens it: one item per preset, the current zoom checked, then Fit.
    QMenu *makeZoomMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void applyColors();
    void layoutLabel();
    void pickZoom(int percent);
    void pickFit();

    QLabel *m_label;
    QSizeF m_canvasSize;
    std::optional<QSizeF> m_imageSize;
    int m_zoomPercent = 100;
};
