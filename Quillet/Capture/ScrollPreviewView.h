#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

// The growing stitched image in the scrolling-capture panel: scaled to the view's width and hung
// from its top edge; what does not fit is cut off at the bottom.
class ScrollPreviewView : public QWidget
{
    Q_OBJECT

public:
    explicit ScrollPreviewView(QWidget *parent = nullptr);

    std::optional<QImage> image() const { return m_image; }
    void setImage(std::optional<QImage> image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QImage> m_image;
};
