/*
 * Paints the top of an image, scaled to the view's width, over a translucent rounded backdrop, and
 * repaints whenever a new image is set.
 */
#include "Quillet/Capture/ScrollPreviewView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

ScrollPreviewView::ScrollPreviewView(QWidget *parent)
    : QWidget(parent)
{ }

void ScrollPreviewView::setImage(std::optional<QImage> image)
{
    m_image = std::move(image);
    update();
}

void ScrollPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(background, QColor::fromRgbF(0, 0, 0, 0.35));
    // The size checks also keep the divisions below from dividing by zero image columns.
    if (!m_image || m_image->isNull() || m_image->width() < 1 || m_image->height() < 1)
        return;
    // In a view of 60 by 112, an image of 1200 by 6000 would be drawn 300 high. Only 112 of that
    // is visible, so 112 / 300 * 6000 = 2240 source rows are read.
    const double drawnHeight = double(width()) / m_image->width() * m_image->height();
    // Only the rows that fit are read: the stitched image can be tens of thousands of rows.
    const double visible = std::min(drawnHeight, double(height()));
    const double sourceRows = visible / drawnHeight * m_image->height();
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(
        QRectF(0, 0, width(), visible), *m_image, QRectF(0, 0, m_image->width(), sourceRows));
}
