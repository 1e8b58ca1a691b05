#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// The faint artwork of the empty editor: an image drawn as a template in one tint, scaled up or
// down to fit the view with its proportions kept, centred. It never takes a click.
class WatermarkView final : public QWidget
{
    Q_OBJECT

public:
    explicit WatermarkView(QWidget *parent = nullptr);

    // The artwork "CanvasWatermark" among the application's images, rendered at `size` pixels
    // (kept in proportion); a null image when the file is missing or unreadable.
    static QImage artwork(QSize size);

    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    // The rectangle the artwork fills inside the view's bounds.
    QRectF artworkRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_tint;
    QSizeF m_naturalSize;
};
