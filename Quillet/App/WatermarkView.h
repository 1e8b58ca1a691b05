#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <memory>

class QSvgRenderer;

// The faint artwork of the empty editor: an image drawn as a template in one tint, scaled up or
// down to fit the view with its proportions kept, centred. It never takes a click.
class WatermarkView final : public QWidget
{
    Q_OBJECT

public:
    explicit WatermarkView(QWidget *parent = nullptr);
    ~WatermarkView() override;

    // The artwork "CanvasWatermark" among the application's images, rendered at `size` pixels
    // (kept in proportion); a null image when the file is missing or unreadable.
    static QImage artwork(QSize size);

    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    // The rectangle the artwork fills inside the view's bounds.
    QRectF artworkRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Hidden under a note, it keeps no picture.
    void hideEvent(QHideEvent *event) override;

private:
    // The artwork read once, when first needed (its first painting, or a question about its
    // size), and the tinted picture of the last painting, kept while the size and tint stay.
    const QSvgRenderer *renderer() const;

    QColor m_tint;
    mutable std::unique_ptr<QSvgRenderer> m_renderer;
    mutable bool m_rendererRead = false;
    QImage m_tinted;
    QColor m_tintedWith;
};
