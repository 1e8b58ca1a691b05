#pragma once

#include "Quillet/Editor/TransformableLayer.h"
#include "Quillet/Platform/RgbaF.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <mutex>

class QFont;
class QPaintDevice;

// A block of text, one line per line feed, in semibold type on a rounded translucent plate (the
// halo). It rotates and flips about the plate's centre. While the canvas edits it
// (drawEditingCursor) it is drawn, hit-tested and measured upright and shows a caret.
//
// Characters are user-perceived characters (grapheme clusters): an emoji or a letter with a
// combining mark counts once in cursorIndex, columns and offsets.
class TextLayer final : public TransformableLayer
{
public:
    TextLayer(QPointF origin, QString text);

    // The lower-left corner of the first line; each further line lies one line height lower.
    QPointF origin;
    QString text;
    double fontSize = 20;
    RgbaF textColor { 1, 1, 1, 1 };
    RgbaF haloColor { 0, 0, 0, 0.7 };
    bool haloEnabled = true;
    bool drawEditingCursor = false;
    // The caret, between characters. Nothing keeps it in range; every reader clamps it.
    qsizetype cursorIndex = 0;

    // The text, or the placeholder "Type…" when it is empty.
    QString displayText() const;
    // The text block grown by 10 points: the hit area.
    QRectF bounds() const override;
    // The plate: the text block grown by 6 points.
    QRectF localBounds() const override;
    QPointF transformCenter() const override;
    QRectF worldBounds() const override;

    // The caret, 2 points wide and one font size tall, in untransformed canvas points.
    QRectF caretRect() const;
    // The caret position nearest to `at`.
    qsizetype characterIndex(QPointF at) const;
    // Moves the caret `by` lines down (negative: up), keeping its column where the line allows.
    void moveCursorVertically(qsizetype by);

    // The number of characters of `text` as the layer counts them.
    static qsizetype characterCount(const QString &text);

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    bool hitTest(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override;
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;

private:
    struct LineColumn
    {
        qsizetype line = 0;
        qsizetype column = 0;
    };

    double effectiveFontSize() const;
    QFont font(const QPaintDevice *device) const;
    double lineHeight() const;
    QStringList textLines() const;
    QRectF blockRect() const;
    QRectF haloRect() const;
    LineColumn lineAndColumn(qsizetype index) const;
    qsizetype characterOffset(qsizetype line, qsizetype column) const;
    double measuredWidth(const QString &string) const;

    // The block's measured size for the text and size it was measured at: hit tests and bounds
    // ask for it on every pointer move, and measuring a long text costs far more than comparing.
    // The lock lets a layer be drawn from several threads.
    struct MeasuredBlock
    {
        std::mutex mutex;
        bool valid = false;
        QString text;
        double fontSize = 0;
        QSizeF size;
    };
    mutable MeasuredBlock m_measured;
};
