#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <ostream>
#include <vector>

// Pictures of text drawn in code, with where each line's ink really lies, for recognition tests.
class TextPicture
{
public:
    struct Line
    {
        QString text;
        QRect ink; // pixels, top-left origin
        QFont font;
        QPoint baseline;
    };

    TextPicture(QSize size, QColor background);

    // Draws one line with its baseline starting at `baseline` and records its ink.
    Line add(const QString &text, QPoint baseline, const QString &family, int pixelSize, QColor ink,
        QFont::Weight weight = QFont::Normal);
    // The ink of characters [start, start + length) of a line, drawn where the line put them.
    QRect inkOf(const Line &line, qsizetype start, qsizetype length) const;

    const QImage &image() const { return m_image; }
    const std::vector<Line> &lines() const { return m_lines; }

private:
    QImage m_image;
    std::vector<Line> m_lines;
};

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// A normalised box with a lower-left origin in pixels of an image of `size`, top-left origin.
QRectF pixelRect(const QRectF &normalised, QSize size);
