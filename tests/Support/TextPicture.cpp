/*
 * Draws lines of text into an image and finds where their ink lies by drawing the same text again,
 * alone, on a transparent scratch image. Neighbouring lines and the background therefore don't
 * affect the measured box. add keeps the font and baseline with each line, and inkOf uses them to
 * measure part of it later.
 */
#include "Support/TextPicture.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

// The bounding box of every pixel that is not fully transparent.
QRect inkBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Only alpha above 40 of 255 counts as ink, so the faintest antialiased edges don't
            // widen the box. Without ink the result is a null rectangle.
            if (qAlpha(row[x]) > 40)
                bounds = bounds.united(QRect(x, y, 1, 1));
        }
    }
    return bounds;
}

QRect inkOfText(QSize size, const QFont &font, QPoint baseline, const QString &text)
{
    QImage scratch(size, QImage::Format_ARGB32);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(baseline, text);
    painter.end();
    return inkBounds(scratch);
}

} // namespace

TextPicture::TextPicture(QSize size, QColor background)
    : m_image(size, QImage::Format_ARGB32)
{
    m_image.fill(background);
}

TextPicture::Line TextPicture::add(const QString &text, QPoint baseline, const QString &family,
    int pixelSize, QColor ink, QFont::Weight weight)
{
    // Fixtures are laid out in pixels, so the font is sized in pixels too.
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(baseline, text);
    painter.end();
    m_lines.push_back({ text, inkOfText(m_image.size(), font, baseline, text), font, baseline });
    return m_lines.back();
}

QRect TextPicture::inkOf(const Line &line, qsizetype start, qsizetype length) const
{
    const QFontMetrics metrics(line.font);
    // The width of the text before start, which puts the part where it stood in the whole line.
    const int offset = metrics.horizontalAdvance(line.text.left(start));
    return inkOfText(
        m_image.size(), line.font, line.baseline + QPoint(offset, 0), line.text.mid(start, length));
}

QRectF pixelRect(const QRectF &normalised, QSize size)
{
    // The flip needs the box's upper edge, y + height: in an image 200 high, y 0.1 and height 0.2
    // give a top of 140.
    return QRectF(normalised.x() * size.width(),
        (1 - normalised.y() - normalised.height()) * size.height(),
        normalised.width() * size.width(), normalised.height() * size.height());
}
