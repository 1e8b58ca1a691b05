/*
 * Turns a layer into a byte string that is equal for two layers only when the fields written for
 * them are equal. drawnState writes the layer's kind, then picks a branch by its concrete type and
 * streams that type's fields through Writer, which appends them to one shared buffer. A type
 * without a branch is written as compact JSON instead.
 */
#include "Quillet/Editor/CanvasView.h"

#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/EllipseLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/LineLayer.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/PixelateLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/SpotlightLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"

#include <QJsonDocument>

#include <cstring>
#include <type_traits>

namespace {

// Appends the raw bytes of plain values; the layout of each kind is fixed, so equal bytes mean
// equal fields.
class Writer
{
public:
    explicit Writer(QByteArray &out)
        : m_out(out)
    { }

    template <typename T> Writer &operator<<(const T &value)
    {
        // Types that manage their own storage, such as QString, fail to compile here instead of
        // having their internals copied; they need an overload like those below. The comparison is
        // bitwise, so 0.0 and -0.0 count as different.
        static_assert(std::is_trivially_copyable_v<T>);
        m_out.append(reinterpret_cast<const char *>(&value), qsizetype(sizeof value));
        return *this;
    }
    Writer &operator<<(QPointF p) { return *this << p.x() << p.y(); }
    // Written one component at a time, so padding inside the struct, if there were some, could not
    // get into the bytes.
    Writer &operator<<(const RgbaF &c) { return *this << c.red << c.green << c.blue << c.alpha; }
    // The count goes first so that the end of the list is marked and its points cannot be mistaken
    // for the fields that follow.
    Writer &operator<<(const std::vector<QPointF> &points)
    {
        *this << qsizetype(points.size());
        m_out.append(reinterpret_cast<const char *>(points.data()),
            qsizetype(points.size() * sizeof(QPointF)));
        return *this;
    }
    // Length, then UTF-16 units: on a 64-bit build "ab" takes 8 bytes for the length and 4 for the
    // text.
    Writer &operator<<(const QString &text)
    {
        *this << text.size();
        m_out.append(reinterpret_cast<const char *>(text.constData()),
            text.size() * qsizetype(sizeof(QChar)));
        return *this;
    }

private:
    // A reference, so the buffer must outlive the writer.
    QByteArray &m_out;
};

void writeTransform(Writer &out, const TransformableLayer &layer)
{
    out << layer.rotation << layer.flipH << layer.flipV;
}

} // namespace

// Reads the layer alone, so a change in the picture beneath it does not show in the result. A
// field newly used for drawing a listed kind has to be added to its branch, or a change to it goes
// unnoticed.
QByteArray CanvasView::drawnState(const AnnotationLayer &layer)
{
    QByteArray bytes;
    bytes.reserve(160);
    Writer out(bytes);
    // Needed to tell kinds apart: the ellipse and line branches write the same sequence of
    // transform, two points, colour and width.
    out << int(layer.kind());
    // Every field a kind draws from, as it stands; a kind not listed falls back to its saved form.
    if (const auto *arrow = dynamic_cast<const ArrowLayer *>(&layer)) {
        writeTransform(out, *arrow);
        out << arrow->start << arrow->end << arrow->strokeColor << arrow->lineWidth
            << arrow->headScale << arrow->headAtStart;
    } else if (const auto *rect = dynamic_cast<const RectLayer *>(&layer)) {
        writeTransform(out, *rect);
        out << rect->p1 << rect->p2 << rect->strokeColor << rect->lineWidth << rect->cornerRadius;
    } else if (const auto *ellipse = dynamic_cast<const EllipseLayer *>(&layer)) {
        writeTransform(out, *ellipse);
        out << ellipse->p1 << ellipse->p2 << ellipse->strokeColor << ellipse->lineWidth;
    } else if (const auto *line = dynamic_cast<const LineLayer *>(&layer)) {
        writeTransform(out, *line);
        out << line->start << line->end << line->strokeColor << line->lineWidth;
    } else if (const auto *pen = dynamic_cast<const PenLayer *>(&layer)) {
        out << pen->points << pen->strokeColor << pen->lineWidth;
    } else if (const auto *highlighter = dynamic_cast<const HighlighterLayer *>(&layer)) {
        out << highlighter->points << highlighter->strokeColor << highlighter->lineWidth
            << highlighter->alpha;
    } else if (const auto *text = dynamic_cast<const TextLayer *>(&layer)) {
        writeTransform(out, *text);
        // The cursor fields count as drawn state, so moving the caret changes the result even
        // though the text stays the same.
        out << text->origin << text->text << text->fontSize << text->textColor << text->haloColor
            << text->haloEnabled << text->drawEditingCursor << text->cursorIndex;
    } else if (const auto *stamp = dynamic_cast<const StampLayer *>(&layer)) {
        writeTransform(out, *stamp);
        // The glyph is cast to int so that it is written at one set width, whatever type lies
        // beneath the enum.
        out << stamp->center << int(stamp->glyph) << stamp->strokeColor << stamp->diameter;
    } else if (const auto *numbered = dynamic_cast<const NumberedStampLayer *>(&layer)) {
        writeTransform(out, *numbered);
        out << numbered->center << numbered->number << numbered->fillColor << numbered->diameter;
    } else if (const auto *redact = dynamic_cast<const RedactLayer *>(&layer)) {
        out << redact->p1 << redact->p2;
    } else if (const auto *spotlight = dynamic_cast<const SpotlightLayer *>(&layer)) {
        out << spotlight->p1 << spotlight->p2 << spotlight->dim;
    } else if (const auto *blur = dynamic_cast<const BlurLayer *>(&layer)) {
        out << blur->brushPath << blur->brushRadius << blur->blurRadius;
    } else if (const auto *pixelate = dynamic_cast<const PixelateLayer *>(&layer)) {
        out << pixelate->brushPath << pixelate->brushRadius << pixelate->pixelScale;
    } else {
        // Reached only when every cast above has failed. The kind written earlier still precedes
        // the JSON.
        bytes.append(QJsonDocument(layer.serialize()).toJson(QJsonDocument::Compact));
    }
    return bytes;
}
