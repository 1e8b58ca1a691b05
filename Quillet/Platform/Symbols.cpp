/*
 * Draws named monochrome symbols from vector code, with no image files. A name is looked up in the
 * sorted kArtwork table, whose entry holds a function that draws through a Sketch in design units;
 * paint() sets up the scale, weight and mirroring around that call. image() renders into a new
 * pixel image, and draw() works out the resolution its painter needs, calls image() and places the
 * result. Knock-outs erase pixels already there, so artwork relies on starting from a transparent
 * image and on the order of its strokes.
 */
#include "Quillet/Platform/Symbols.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace Symbols {

namespace {

// The artwork is drawn in a 24 × 24 box, y down, kept inside (2, 2)–(22, 22).
constexpr double kDesignBox = 24;
// A symbol's box is larger than its point size: 20 points make a 24-unit square. image()
// multiplies by this and draw() divides by it first, so the two must use the same factor.
constexpr double kBoxPerPoint = 1.2;
// Beyond these nothing on a screen needs a symbol, and the image would only cost memory.
constexpr double kMaxPointSize = 1024;
constexpr double kMaxDevicePixelRatio = 16;

// Pen widths in design units, before paint() shrinks the heavier weights to fit.
double lineWidth(SymbolWeight weight)
{
    switch (weight) {
    case SymbolWeight::ultraLight:
        return 0.75;
    case SymbolWeight::thin:
        return 1.0;
    case SymbolWeight::light:
        return 1.35;
    case SymbolWeight::regular:
        return 1.7;
    case SymbolWeight::medium:
        return 2.0;
    case SymbolWeight::semibold:
        return 2.3;
    case SymbolWeight::bold:
        return 2.7;
    case SymbolWeight::heavy:
        return 3.1;
    case SymbolWeight::black:
        return 3.5;
    }
    // Reached only by a value outside the enumerators, which is drawn as regular.
    return 1.7;
}

// The few strokes, fills and knock-outs every symbol is made of, in design units.
class Sketch
{
public:
    Sketch(QPainter &painter, double width, const QColor &ink)
        : m_painter(painter)
        , m_width(width)
        , m_ink(ink)
    { }

    double width() const { return m_width; }

    // The scale multiplies the weight's width, so finer details keep their proportion: 0.85 of the
    // regular 1.7 is 1.445 units, and of the black 3.5 it is 2.975.
    void stroke(const QPainterPath &path, double scale = 1)
    {
        m_painter.strokePath(path, pen(m_ink, scale));
    }
    void dashed(const QPainterPath &path)
    {
        // With a 1.7 pen a dash shows as 2.04 + 1.7 = 3.74 units and a gap as 3.57 - 1.7 = 1.87.
        QPen dashes = pen(m_ink, 1);
        // In pen widths; round caps lengthen each dash by one width.
        dashes.setDashPattern({ 1.2, 2.1 });
        m_painter.strokePath(path, dashes);
    }
    // Filled shapes keep their size at every weight, unlike strokes and dots.
    void fill(const QPainterPath &path) { m_painter.fillPath(path, m_ink); }
    // The radius given is the one for regular weight. A radius of 1.5 becomes 2.13 at black (1.8 ×
    // 0.35 more) and about 1.17 at ultraLight.
    void dot(QPointF centre, double radius)
    {
        // Dots grow with the weight like the strokes around them.
        fill(circle(centre, radius + (m_width - 1.7) * 0.35));
    }
    // Knock-outs erase what is below them, so the ground shows through.
    void cut(const QPainterPath &path, double scale = 1)
    {
        // Saved and restored so that later strokes draw ink again instead of erasing.
        m_painter.save();
        m_painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // Only the source's alpha counts in this mode; opaque black removes the ink completely,
        // whatever the tint.
        m_painter.strokePath(path, pen(Qt::black, scale));
        m_painter.restore();
    }
    void cutFill(const QPainterPath &path)
    {
        m_painter.save();
        m_painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        m_painter.fillPath(path, Qt::black);
        m_painter.restore();
    }

    static QPainterPath circle(QPointF centre, double radius)
    {
        QPainterPath path;
        path.addEllipse(centre, radius, radius);
        return path;
    }

private:
    QPen pen(const QColor &color, double scale) const
    {
        return QPen(color, m_width * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }

    // Borrowed: a Sketch must not outlive the painter it was made with.
    QPainter &m_painter;
    double m_width;
    QColor m_ink;
};

QPainterPath line(QPointF from, QPointF to)
{
    QPainterPath path(from);
    path.lineTo(to);
    return path;
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    // On an empty path this moves to the first point and adds lines to the rest, leaving the shape
    // open.
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    return path;
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path = polyline(points);
    // Closing gives the first corner a proper join and a closing edge; a polyline would leave two
    // loose ends there.
    path.closeSubpath();
    return path;
}

QPainterPath rounded(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath circle(QPointF centre, double radius)
{
    return Sketch::circle(centre, radius);
}

// An arc of the circle about `centre`; angles in degrees, counter-clockwise as seen, 0 at 3
// o'clock.
QPainterPath arc(QPointF centre, double radius, double startDegrees, double sweepDegrees)
{
    const QRectF bounds(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // Without this move, arcTo() would first draw a line from the path's origin to the start of
    // the arc.
    path.arcMoveTo(bounds, startDegrees);
    path.arcTo(bounds, startDegrees, sweepDegrees);
    return path;
}

// A four-pointed sparkle with concave sides.
QPainterPath sparkle(QPointF c, double r)
{
    // Control points this near the centre pull each side inwards. For radius 4 the offset is 0.72;
    // a factor of 0.5 would give straight sides.
    const double pinch = r * 0.18;
    QPainterPath path(QPointF(c.x(), c.y() - r));
    path.quadTo(QPointF(c.x() + pinch, c.y() - pinch), QPointF(c.x() + r, c.y()));
    path.quadTo(QPointF(c.x() + pinch, c.y() + pinch), QPointF(c.x(), c.y() + r));
    path.quadTo(QPointF(c.x() - pinch, c.y() + pinch), QPointF(c.x() - r, c.y()));
    path.quadTo(QPointF(c.x() - pinch, c.y() - pinch), QPointF(c.x(), c.y() - r));
    path.closeSubpath();
    return path;
}

// A closed outline whose radius follows `radiusAt(angle)` around the centre.
template <typename RadiusAt>
QPainterPath radialOutline(QPointF centre, int samples, RadiusAt radiusAt)
{
    QPainterPath path;
    for (int i = 0; i < samples; ++i) {
        // With y down, growing angles run clockwise on the screen, the reverse of arc(). The last
        // sample stops one step short of the full turn, and closing the path supplies the final
        // edge.
        const double angle = 2 * std::numbers::pi * i / samples;
        const double r = radiusAt(angle);
        const QPointF at(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
        if (i == 0)
            path.moveTo(at);
        else
            path.lineTo(at);
    }
    path.closeSubpath();
    return path;
}

QPainterPath seal()
{
    // Twelve lobes with a radius swinging between 7.8 and 9.6; 144 samples give each lobe 12
    // points, enough to look curved with straight segments.
    return radialOutline(
        QPointF(12, 12), 144, [](double angle) { return 8.7 + 0.9 * std::cos(12 * angle); });
}

QPainterPath documentOutline()
{
    // The slanted edge from (14, 2.5) to (19, 7.5) is the cut corner; drawDocumentFold() starts
    // and ends on those two points, so they must change together.
    return polygon({ { 5, 2.5 }, { 14, 2.5 }, { 19, 7.5 }, { 19, 21.5 }, { 5, 21.5 } });
}

void drawDocumentFold(Sketch &s)
{
    s.stroke(polyline({ { 14, 2.5 }, { 14, 7.5 }, { 19, 7.5 } }));
}

void drawViewfinderCorners(Sketch &s)
{
    s.stroke(polyline({ { 3, 8.5 }, { 3, 3 }, { 8.5, 3 } }));
    s.stroke(polyline({ { 15.5, 3 }, { 21, 3 }, { 21, 8.5 } }));
    s.stroke(polyline({ { 21, 15.5 }, { 21, 21 }, { 15.5, 21 } }));
    s.stroke(polyline({ { 8.5, 21 }, { 3, 21 }, { 3, 15.5 } }));
}

void drawPhoto(Sketch &s, const QRectF &frame)
{
    s.stroke(rounded(frame, 2.5));
    // The hills and the sun are placed as fractions of the frame, so one drawing serves both photo
    // symbols. In the 19 × 15 frame at (2.5, 4.5) the sun is at (15.8, 9). Its radius and the
    // frame's corners do not scale.
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    s.stroke(polyline({ { x + 0.06 * w, y + 0.83 * h }, { x + 0.32 * w, y + 0.48 * h },
                 { x + 0.53 * w, y + 0.75 * h }, { x + 0.68 * w, y + 0.57 * h },
                 { x + 0.94 * w, y + 0.88 * h } }),
        0.85);
    s.dot(QPointF(x + 0.7 * w, y + 0.3 * h), 1.5);
}

void drawUTurn(Sketch &s)
{
    QPainterPath path(QPointF(4, 8));
    path.lineTo(15, 8);
    // The arc's box is centred on (15, 13.5) with radius 5.5, so a clockwise half turn from the
    // top starts at (15, 8), where the line ended, and finishes at (15, 19).
    path.arcTo(QRectF(9.5, 8, 11, 11), 90, -180);
    path.lineTo(9, 19);
    s.stroke(path);
    s.stroke(polyline({ { 8, 4 }, { 4, 8 }, { 8, 12 } }));
}

using Artwork = void (*)(Sketch &);

struct Entry
{
    // Plain Latin-1 text, since the lookup and names() both read it that way.
    const char *name;
    // A plain function pointer, so a lambda in the table cannot capture anything.
    Artwork draw;
    // Drawn flipped left to right, for the forward twin of a backward symbol.
    bool mirrored = false;
};

// Sorted by name, for the lookup.
const Entry kArtwork[] = {
    { "1.circle.fill",
        [](Sketch &s) {
            s.fill(circle({ 12, 12 }, 9.5));
            // The digit is erased from the disc instead of drawn in a second colour, so it has to
            // follow the fill.
            s.cut(polyline({ { 9.6, 8.8 }, { 12.8, 6.6 }, { 12.8, 17.4 } }));
        } },
    { "aqi.medium",
        [](Sketch &s) {
            // A haze of particles, large and small.
            const struct
            {
                double x, y, r;
            } particles[] = {
                { 6, 6.5, 1.5 },
                { 12, 5.5, 2.1 },
                { 18, 7, 1.5 },
                { 8, 12.5, 2.1 },
                { 14.5, 12, 1.5 },
                { 19, 14.5, 2.1 },
                { 5.5, 18, 1.5 },
                { 11.5, 18.5, 2.1 },
                { 17, 20, 1.2 },
            };
            for (const auto &p : particles)
                s.dot({ p.x, p.y }, p.r);
        } },
    { "arrow.clockwise",
        [](Sketch &s) {
            // Runs clockwise from 30° through 300° and ends at the top, (12, 5.5), because 13 -
            // 7.5 = 5.5. The arrowhead's tip sits just beyond, at (12.5, 5.5).
            s.stroke(arc({ 12, 13 }, 7.5, 30, -300));
            s.stroke(polyline({ { 9.2, 2.3 }, { 12.5, 5.5 }, { 9.2, 8.7 } }));
        } },
    { "arrow.up.and.down.text.horizontal",
        [](Sketch &s) {
            s.stroke(line({ 6, 3.5 }, { 6, 20.5 }));
            s.stroke(polyline({ { 3, 6.5 }, { 6, 3.5 }, { 9, 6.5 } }));
            s.stroke(polyline({ { 3, 17.5 }, { 6, 20.5 }, { 9, 17.5 } }));
            s.stroke(line({ 12.5, 7 }, { 21, 7 }));
            s.stroke(line({ 12.5, 12 }, { 21, 12 }));
            s.stroke(line({ 12.5, 17 }, { 18, 17 }));
        } },
    { "arrow.up.right",
        [](Sketch &s) {
            s.stroke(line({ 5.5, 18.5 }, { 18, 6 }));
            s.stroke(polyline({ { 8.5, 6 }, { 18, 6 }, { 18, 15.5 } }));
        } },
    { "arrow.uturn.backward", drawUTurn },
    { "arrow.uturn.forward", drawUTurn, true },
    { "camera.viewfinder",
        [](Sketch &s) {
            drawViewfinderCorners(s);
            s.stroke(rounded(QRectF(7, 9, 10, 7.5), 1.5), 0.85);
            s.stroke(polyline({ { 9.8, 9 }, { 10.6, 7.3 }, { 13.4, 7.3 }, { 14.2, 9 } }), 0.85);
            s.stroke(circle({ 12, 12.8 }, 2), 0.85);
        } },
    { "checkmark.seal",
        [](Sketch &s) {
            s.stroke(seal());
            s.stroke(polyline({ { 8.2, 12.3 }, { 11, 15 }, { 16, 9.2 } }));
        } },
    { "chevron.down",
        [](Sketch &s) {
            s.stroke(polyline({ { 5, 9 }, { 12, 16 }, { 19, 9 } }));
        } },
    { "chevron.down.circle.fill",
        [](Sketch &s) {
            s.fill(circle({ 12, 12 }, 9.5));
            s.cut(polyline({ { 7.8, 10.2 }, { 12, 14.4 }, { 16.2, 10.2 } }));
        } },
    { "circle",
        [](Sketch &s) {
            s.stroke(circle({ 12, 12 }, 9));
        } },
    { "crop",
        [](Sketch &s) {
            s.stroke(polyline({ { 6, 2.5 }, { 6, 18 }, { 21.5, 18 } }));
            s.stroke(polyline({ { 2.5, 6 }, { 18, 6 }, { 18, 21.5 } }));
        } },
    { "cursorarrow",
        [](Sketch &s) {
            s.stroke(polygon({ { 7, 3 }, { 7, 19 }, { 10.9, 15.4 }, { 13.6, 21.2 }, { 16.1, 20.1 },
                { 13.4, 14.3 }, { 18.5, 14.1 } }));
        } },
    { "doc.on.clipboard",
        [](Sketch &s) {
            s.stroke(rounded(QRectF(4.5, 4, 15, 17.5), 2));
            // Clears a margin of one unit round the clip, so the board's top edge at y = 4 stops
            // short of it. It must come after the board and before the clip.
            s.cutFill(rounded(QRectF(7.5, 1.5, 9, 5.5), 1.5));
            s.stroke(rounded(QRectF(8.5, 2.5, 7, 3.5), 1));
            s.stroke(line({ 8.5, 10.5 }, { 15.5, 10.5 }), 0.85);
            s.stroke(line({ 8.5, 13.5 }, { 15.5, 13.5 }), 0.85);
            s.stroke(line({ 8.5, 16.5 }, { 13, 16.5 }), 0.85);
        } },
    { "doc.richtext",
        [](Sketch &s) {
            s.stroke(documentOutline());
            drawDocumentFold(s);
            s.fill(rounded(QRectF(8, 10.5, 4, 4), 0.8));
            s.stroke(line({ 14, 11 }, { 16, 11 }), 0.85);
            s.stroke(line({ 14, 14 }, { 16, 14 }), 0.85);
            s.stroke(line({ 8, 17.5 }, { 16, 17.5 }), 0.85);
        } },
    { "doc.text",
        [](Sketch &s) {
            s.stroke(documentOutline());
            drawDocumentFold(s);
            s.stroke(line({ 8, 11.5 }, { 16, 11.5 }), 0.85);
            s.stroke(line({ 8, 14.5 }, { 16, 14.5 }), 0.85);
            s.stroke(line({ 8, 17.5 }, { 13, 17.5 }), 0.85);
        } },
    { "ellipsis",
        [](Sketch &s) {
            for (double x : { 5.5, 12.0, 18.5 })
                s.dot({ x, 12 }, 1.7);
        } },
    { "eye.slash",
        [](Sketch &s) {
            QPainterPath eye(QPointF(2.5, 12));
            eye.cubicTo(5.5, 6, 18.5, 6, 21.5, 12);
            eye.cubicTo(18.5, 18, 5.5, 18, 2.5, 12);
            s.stroke(eye);
            s.stroke(circle({ 12, 12 }, 3));
            const QPainterPath slash = line({ 4, 3.5 }, { 20, 20.5 });
            // The cut is 2.8 pen widths and the slash one, which leaves a gap of 0.9 widths on
            // each side, 1.53 units at regular. Cutting after the slash would erase the slash as
            // well.
            s.cut(slash, 2.8);
            s.stroke(slash);
        } },
    { "face.smiling",
        [](Sketch &s) {
            s.stroke(circle({ 12, 12 }, 9));
            QPainterPath eyes;
            // Both eyes go into one path; they do not overlap, so the default odd-even fill leaves
            // no hole.
            eyes.addEllipse(QPointF(9, 9.8), 1.1, 1.6);
            eyes.addEllipse(QPointF(15, 9.8), 1.1, 1.6);
            s.fill(eyes);
            QPainterPath smile(QPointF(8, 14));
            smile.quadTo(12, 18.5, 16, 14);
            s.stroke(smile);
        } },
    { "folder",
        [](Sketch &s) {
            s.stroke(polygon(
                { { 3, 19.5 }, { 3, 5.5 }, { 9, 5.5 }, { 11, 7.5 }, { 21, 7.5 }, { 21, 19.5 } }));
            s.stroke(line({ 3, 10.5 }, { 21, 10.5 }));
        } },
    { "gearshape",
        [](Sketch &s) {
            constexpr int kTeeth = 8;
            const double pi = std::numbers::pi;
            QPainterPath gear;
            for (int k = 0; k < kTeeth; ++k) {
                // Teeth are 45° apart. Each adds four corners in rising angle, at about -17.1°,
                // -10°, +10° and +17.1° from its middle, so the outline never doubles back; the
                // edge to the next tooth forms the root.
                const double middle = 2 * pi * k / kTeeth;
                const double halfTooth = pi / 18, halfRoot = pi / 10.5;
                const std::pair<double, double> corners[]
                    = { { middle - halfRoot, 7 }, { middle - halfTooth, 9.3 },
                          { middle + halfTooth, 9.3 }, { middle + halfRoot, 7 } };
                for (auto [angle, r] : corners) {
                    const QPointF at(12 + r * std::cos(angle), 12 + r * std::sin(angle));
                    if (gear.elementCount() == 0)
                        gear.moveTo(at);
                    else
                        gear.lineTo(at);
                }
            }
            gear.closeSubpath();
            s.stroke(gear);
            s.stroke(circle({ 12, 12 }, 3));
        } },
    { "highlighter",
        [](Sketch &s) {
            s.stroke(polygon({ { 15, 2.5 }, { 21.5, 9 }, { 13, 17.5 }, { 6.5, 11 } }));
            s.stroke(polygon({ { 6.5, 11 }, { 13, 17.5 }, { 9.5, 19.5 }, { 4.5, 14.5 } }));
            s.stroke(line({ 3, 21.5 }, { 10.5, 21.5 }));
        } },
    { "line.diagonal",
        [](Sketch &s) {
            s.stroke(line({ 5, 19 }, { 19, 5 }));
        } },
    { "macwindow",
        [](Sketch &s) {
            s.stroke(rounded(QRectF(3, 4.5, 18, 15), 2.5));
            s.stroke(line({ 3, 9 }, { 21, 9 }));
            for (double x : { 5.8, 8.1, 10.4 })
                s.fill(circle({ x, 6.75 }, 0.8));
        } },
    { "pencil.tip",
        [](Sketch &s) {
            s.stroke(polygon({ { 6, 3 }, { 18, 3 }, { 18, 9 }, { 12, 21 }, { 6, 9 } }));
            s.stroke(line({ 6, 9 }, { 18, 9 }));
            // The point's sides lie on the body's outline: the edge from (18, 9) to (12, 21)
            // passes x = 14 at y = 17.
            s.fill(polygon({ { 10, 17 }, { 14, 17 }, { 12, 21 } }));
        } },
    { "photo", [](Sketch &s) { drawPhoto(s, QRectF(2.5, 4.5, 19, 15)); } },
    { "photo.on.rectangle.angled",
        [](Sketch &s) {
            QTransform tilt;
            // The calls apply to a point in reverse order: move the pivot (14, 10) to the origin,
            // turn by -12°, which is counter-clockwise on the screen, then move back.
            tilt.translate(14, 10);
            tilt.rotate(-12);
            tilt.translate(-14, -10);
            s.stroke(tilt.map(rounded(QRectF(7, 4, 14, 11), 2)));
            const QRectF front(2.5, 8.5, 14.5, 12);
            // Erases the rear picture under the front frame and 1.5 units around it, so the two
            // outlines do not touch. The front photo must be drawn last.
            s.cutFill(rounded(front.adjusted(-1.5, -1.5, 1.5, 1.5), 3));
            drawPhoto(s, front);
        } },
    { "power",
        [](Sketch &s) {
            // Counter-clockwise from 120° by 300° ends at 60°, leaving a 60° opening at the top
            // for the bar.
            s.stroke(arc({ 12, 13 }, 8, 120, 300));
            s.stroke(line({ 12, 2.5 }, { 12, 11 }));
        } },
    { "questionmark.circle",
        [](Sketch &s) {
            s.stroke(circle({ 12, 12 }, 9));
            QPainterPath hook(QPointF(9.3, 9.6));
            hook.cubicTo(9.3, 7.2, 14.7, 7.2, 14.7, 9.7);
            hook.cubicTo(14.7, 11.8, 12, 11.8, 12, 14);
            s.stroke(hook);
            s.dot({ 12, 17 }, 1.1);
        } },
    { "rectangle", [](Sketch &s) { s.stroke(rounded(QRectF(3, 6, 18, 12), 2.5)); } },
    { "rectangle.center.inset.filled",
        [](Sketch &s) {
            s.stroke(rounded(QRectF(3, 5, 18, 14), 2.5));
            s.fill(rounded(QRectF(7, 9, 10, 6), 1));
        } },
    { "rectangle.dashed", [](Sketch &s) { s.dashed(rounded(QRectF(3, 6, 18, 12), 2.5)); } },
    { "square", [](Sketch &s) { s.stroke(rounded(QRectF(3.5, 3.5, 17, 17), 2.5)); } },
    { "square.grid.3x3.fill",
        [](Sketch &s) {
            // Cells of 5 at a pitch of 6.5 start at 3, 9.5 and 16 and end at 21, with gaps of 1.5
            // between them.
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    s.fill(rounded(QRectF(3 + column * 6.5, 3 + row * 6.5, 5, 5), 1));
        } },
    { "text.viewfinder",
        [](Sketch &s) {
            drawViewfinderCorners(s);
            s.stroke(line({ 7.5, 9 }, { 16.5, 9 }), 0.85);
            s.stroke(line({ 7.5, 12 }, { 16.5, 12 }), 0.85);
            s.stroke(line({ 7.5, 15 }, { 13.5, 15 }), 0.85);
        } },
    { "textformat",
        [](Sketch &s) {
            s.stroke(polyline({ { 3, 19 }, { 8.5, 5 }, { 14, 19 } }));
            s.stroke(line({ 5, 14.5 }, { 12, 14.5 }));
            s.stroke(circle({ 17.8, 16.2 }, 2.8));
            s.stroke(line({ 20.6, 12.5 }, { 20.6, 19 }));
        } },
    { "timer",
        [](Sketch &s) {
            s.stroke(circle({ 12, 13.5 }, 7.8));
            s.stroke(line({ 9.8, 2.8 }, { 14.2, 2.8 }));
            s.stroke(line({ 12, 2.8 }, { 12, 5.7 }));
            s.stroke(line({ 12, 13.5 }, { 15, 10.5 }));
            s.stroke(line({ 18.2, 6.8 }, { 19.6, 5.4 }));
        } },
    { "trash",
        [](Sketch &s) {
            s.stroke(line({ 4, 6 }, { 20, 6 }));
            s.stroke(polyline({ { 9, 6 }, { 9, 3.5 }, { 15, 3.5 }, { 15, 6 } }));
            s.stroke(polyline({ { 6, 6 }, { 7.2, 20.5 }, { 16.8, 20.5 }, { 18, 6 } }));
            s.stroke(line({ 10, 10 }, { 10, 16.5 }), 0.8);
            s.stroke(line({ 14, 10 }, { 14, 16.5 }), 0.8);
        } },
    { "viewfinder", [](Sketch &s) { drawViewfinderCorners(s); } },
    { "wand.and.sparkles",
        [](Sketch &s) {
            s.stroke(line({ 3.5, 20.5 }, { 14, 10 }), 1.2);
            s.fill(sparkle({ 18, 6 }, 4));
            s.fill(sparkle({ 10, 4.5 }, 2.4));
            s.fill(sparkle({ 19.5, 14.5 }, 2.4));
        } },
    { "xmark.circle.fill",
        [](Sketch &s) {
            s.fill(circle({ 12, 12 }, 9.5));
            s.cut(line({ 8.6, 8.6 }, { 15.4, 15.4 }));
            s.cut(line({ 15.4, 8.6 }, { 8.6, 15.4 }));
        } },
    { "xmark.seal",
        [](Sketch &s) {
            s.stroke(seal());
            s.stroke(line({ 9.2, 9.2 }, { 14.8, 14.8 }));
            s.stroke(line({ 14.8, 9.2 }, { 9.2, 14.8 }));
        } },
};

const Entry *find(QStringView name)
{
    const auto end = std::end(kArtwork);
    // A binary search: an entry out of character order in kArtwork may not be found although
    // names() still lists it. A shorter name sorts before a longer one that begins with it, as
    // "photo" does before "photo.on.rectangle.angled".
    const auto it = std::lower_bound(
        std::begin(kArtwork), end, name, [](const Entry &entry, QStringView wanted) {
            return QLatin1StringView(entry.name) < wanted;
        });
    // The search gives the first entry not below the name, so equality still has to be tested:
    // "cir" lands on "circle".
    if (it == end || QLatin1StringView(it->name) != name)
        return nullptr;
    return it;
}

bool saneScale(double value, double maximum)
{
    // Refuses NaN, infinities, zero and negative values; the maximum itself is accepted.
    return std::isfinite(value) && value > 0 && value <= maximum;
}

void paint(
    QPainter &painter, const Entry &entry, double side, SymbolWeight weight, const QColor &ink)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are design units; a side of 48 pixels makes each unit 2 pixels.
    painter.scale(side / kDesignBox, side / kDesignBox);
    // The artwork reaches 9.7 units from the centre; the heaviest strokes would poke out of the
    // box, so those weights draw it a little smaller.
    const double width = lineWidth(weight);
    // Up to semibold the quotient is above 1 and nothing shrinks. Bold gives 11 / 11.05, about
    // 0.995, and black 11 / 11.45, about 0.96. The pen shrinks along with the shapes.
    const double fit = std::min(1.0, 11.0 / (9.7 + width / 2));
    // Moving the centre to the origin and back keeps the shrunken artwork centred; scaling alone
    // would pull it towards the top left.
    painter.translate(kDesignBox / 2, kDesignBox / 2);
    painter.scale(fit, fit);
    painter.translate(-kDesignBox / 2, -kDesignBox / 2);
    if (entry.mirrored) {
        // Together these map x to 24 - x, so the arrow tip at (4, 8) lands on (20, 8).
        painter.translate(kDesignBox, 0);
        painter.scale(-1, 1);
    }
    Sketch sketch(painter, width, ink);
    entry.draw(sketch);
}

} // namespace

QStringList names()
{
    QStringList all;
    for (const Entry &entry : kArtwork)
        all.append(QString::fromLatin1(entry.name));
    return all;
}

bool exists(QStringView name)
{
    return find(name) != nullptr;
}

QSizeF imageSize(double pointSize)
{
    // Size in logical units, without the limit checks of image(), which may still give no image
    // for the same point size.
    return { pointSize * kBoxPerPoint, pointSize * kBoxPerPoint };
}

QImage image(QStringView name, double pointSize, SymbolWeight weight, const QColor &tint,
    double devicePixelRatio)
{
    const Entry *entry = find(name);
    if (!entry || !saneScale(pointSize, kMaxPointSize)
        || !saneScale(devicePixelRatio, kMaxDevicePixelRatio))
        return {};

    // Whole pixels: 13 points at ratio 2 are 31.2, rounded to 31. Tiny sizes would round to 0, so
    // one pixel is the least.
    const int side = std::max(1, int(std::lround(pointSize * kBoxPerPoint * devicePixelRatio)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // A new QImage has uninitialised pixels, and the knock-outs need real transparency around and
    // below the ink.
    image.fill(Qt::transparent);
    const QColor color = tint.isValid() ? tint : QColor(Qt::black);
    {
        // The inner block ends the painter before the image is changed further and returned.
        QPainter painter(&image);
        // Drawn opaque, then faded as a whole, so overlapping strokes do not darken.
        QColor ink = color;
        ink.setAlpha(255);
        paint(painter, *entry, side, weight, ink);
        if (color.alpha() < 255) {
            // paint() leaves its scaling and mirroring on the painter, while the rectangle below
            // is in pixels.
            painter.resetTransform();
            // Multiplies what is drawn by the source's alpha: a tint alpha of 128 leaves each
            // pixel 128/255 of its opacity.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.fillRect(image.rect(), QColor(0, 0, 0, color.alpha()));
        }
    }
    // Set only after painting, so that the painter worked in raw pixels. It changes the logical
    // size alone: 31 pixels at ratio 2 count as 15.5.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

bool draw(
    QPainter &painter, QStringView name, const QRectF &box, SymbolWeight weight, const QColor &tint)
{
    // False means only that the name is unknown; an empty box or a refused image still gives true
    // with nothing drawn.
    if (!exists(name))
        return false;
    const double side = std::min(box.width(), box.height());
    // Written as a negation so that a NaN side stops here too.
    if (!(side > 0))
        return true;
    const double deviceRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The determinant is the factor by which areas grow, so its root is the linear scale: scaling
    // by 2 both ways gives 4, hence 2. Rotation leaves it at 1, and abs() covers mirrored
    // painters.
    const double transformScale = std::sqrt(std::abs(painter.worldTransform().determinant()));
    // The clamp keeps the ratio inside what image() accepts, even when the transform collapses to
    // zero.
    const double ratio = std::clamp(deviceRatio * transformScale, 0.01, kMaxDevicePixelRatio);
    // Dividing cancels the factor inside image(): a 24-unit box asks for 20 points and gets 24 ×
    // ratio pixels. A side above 1228.8 exceeds the point limit and gives a null image.
    const QImage symbol = image(name, side / kBoxPerPoint, weight, tint, ratio);
    if (symbol.isNull())
        return true;
    // A centred square in the painter's own coordinates, so the ratio affects sharpness and not
    // the size on screen.
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.drawImage(target, symbol);
    return true;
}

} // namespace Symbols
