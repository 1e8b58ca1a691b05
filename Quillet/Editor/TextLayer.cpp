/*
 * Lays out, draws, hit-tests and saves a block of text on a canvas whose y axis points up, so
 * later lines sit at smaller y. The plate, the hit area and the pivot are derived from
 * blockRect(), which measures displayText() at the clamped font size. Caret code converts between
 * a flat character index and a line and column through lineAndColumn() and characterOffset(), both
 * counting graphemes, while strings are cut at code-unit positions. During editing, hit tests and
 * caret placement take the pointer position as it comes instead of mapping it back through the
 * transform.
 */
#include "Quillet/Editor/TextLayer.h"

#include "Quillet/Editor/DrawLimits.h"
#include "Quillet/Editor/LayerDrawContext.h"
#include "Quillet/Platform/Geometry.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/UprightDrawing.h"
#include "Quillet/Recents/LayerCodec.h"

#include <QFont>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

const QString kPlaceholder = QStringLiteral("Type\u2026");
constexpr double kMinimumBlockWidth = 40;
constexpr double kHitMargin = 10;
constexpr double kPlateMargin = 6;
constexpr double kPlateCornerRadius = 4;

// The code-unit positions of the character boundaries of `line`, from 0 to its length.
QList<qsizetype> characterBoundaries(const QString &line)
{
    // Starts with 0 even for an empty line, so callers can rely on size() - 1 being the character
    // count. An "a" followed by an emoji of two code units gives 0, 1, 3: two characters.
    QList<qsizetype> boundaries { 0 };
    if (line.isEmpty())
        return boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary())
        boundaries.append(at);
    return boundaries;
}

qsizetype lineCharacterCount(const QString &line)
{
    return characterBoundaries(line).size() - 1;
}

// The first `count` characters of `line`.
QString characterPrefix(const QString &line, qsizetype count)
{
    const QList<qsizetype> boundaries = characterBoundaries(line);
    count = std::clamp<qsizetype>(count, 0, boundaries.size() - 1);
    return line.left(boundaries[count]);
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

TextLayer::TextLayer(QPointF origin, QString text)
    : TransformableLayer(LayerKind::text)
    , origin(origin)
    , text(std::move(text))
{
    // The parameter of the same name has been moved from by now, so the count must read the
    // member. The caret starts after the last character.
    cursorIndex = characterCount(this->text);
}

qsizetype TextLayer::characterCount(const QString &text)
{
    // Counted line by line, so that a line feed is always one character of its own.
    const QStringList lines = text.split(QLatin1Char('\n'));
    // There is one line feed fewer than lines: "ab\nc" splits into two lines and counts 1 + 2 + 1
    // = 4. An empty text splits into one empty line and counts 0.
    qsizetype count = lines.size() - 1;
    for (const QString &line : lines)
        count += lineCharacterCount(line);
    return count;
}

QString TextLayer::displayText() const
{
    return text.isEmpty() ? kPlaceholder : text;
}

double TextLayer::effectiveFontSize() const
{
    return DrawLimits::clamped(fontSize, 20, 1, PointFont::kMaximumPoints);
}

QFont TextLayer::font(const QPaintDevice *device) const
{
    QFont font = PointFont::make(
        QStringLiteral("DejaVu Sans"), effectiveFontSize(), device, QFont::DemiBold);
    // Named explicitly: the fallback that Qt picks for emoji ignores the emoji presentation.
    font.setFamilies({ QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Color Emoji") });
    // Unhinted outlines scale linearly, so what is measured here is what a scaled export draws.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double TextLayer::lineHeight() const
{
    return PointFont::metrics(font(nullptr)).lineSpacing();
}

double TextLayer::measuredWidth(const QString &string) const
{
    if (string.isEmpty())
        return 0;
    return PointFont::metrics(font(nullptr)).horizontalAdvance(string);
}

QStringList TextLayer::textLines() const
{
    return text.split(QLatin1Char('\n'));
}

QRectF TextLayer::blockRect() const
{
    const QString shown = displayText();
    const double size = effectiveFontSize();
    // Held until the return because the cached size is read below as well. The mutex is not
    // recursive, so nothing called from here on may come back to blockRect(); font() and
    // lineHeight() do not.
    std::lock_guard lock(m_measured.mutex);
    // Comparing the inputs on every call replaces explicit invalidation, since text and fontSize
    // are public and can change without notice. A further input to the measurement, such as a
    // selectable family, would have to join this comparison.
    if (!m_measured.valid || m_measured.fontSize != size || m_measured.text != shown) {
        const QStringList lines = shown.split(QLatin1Char('\n'));
        const QFontMetricsF metrics = PointFont::metrics(font(nullptr));
        double width = 0;
        for (const QString &line : lines)
            width = std::max(width, line.isEmpty() ? 0.0 : metrics.horizontalAdvance(line));
        m_measured.size = QSizeF(width, metrics.lineSpacing() * double(lines.size()));
        m_measured.text = shown;
        m_measured.fontSize = size;
        m_measured.valid = true;
    }
    const double lh = lineHeight();
    const double height = m_measured.size.height();
    // The origin is the bottom of the first line, so the block reaches one line height above it
    // and the rest hangs below. With an origin y of 100, a line height of 24 and three lines, it
    // spans 52 to 124.
    return QRectF(origin.x(), origin.y() + lh - height,
        std::max(m_measured.size.width(), kMinimumBlockWidth), height);
}

QRectF TextLayer::bounds() const
{
    return blockRect().adjusted(-kHitMargin, -kHitMargin, kHitMargin, kHitMargin);
}

QRectF TextLayer::haloRect() const
{
    return blockRect().adjusted(-kPlateMargin, -kPlateMargin, kPlateMargin, kPlateMargin);
}

QRectF TextLayer::localBounds() const
{
    return haloRect();
}

QPointF TextLayer::transformCenter() const
{
    // The plate's centre serves as the pivot even with the halo switched off. It depends on the
    // current text, so an edit that resizes the block also moves the pivot.
    return cg::mid(haloRect());
}

QRectF TextLayer::worldBounds() const
{
    return hasTransform() ? rotatedAABB() : bounds();
}

TextLayer::LineColumn TextLayer::lineAndColumn(qsizetype index) const
{
    const QStringList lines = textLines();
    qsizetype remaining = std::clamp<qsizetype>(index, 0, characterCount(text));
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const qsizetype count = lineCharacterCount(lines[k]);
        if (count >= remaining)
            return { k, remaining };
        remaining -= count + 1;
    }
    return { lines.size() - 1, lineCharacterCount(lines.back()) };
}

qsizetype TextLayer::characterOffset(qsizetype line, qsizetype column) const
{
    const QStringList lines = textLines();
    line = std::clamp<qsizetype>(line, 0, lines.size() - 1);
    qsizetype offset = 0;
    for (qsizetype k = 0; k < line; ++k)
        offset += lineCharacterCount(lines[k]) + 1;
    return offset + std::clamp<qsizetype>(column, 0, lineCharacterCount(lines[line]));
}

QRectF TextLayer::caretRect() const
{
    const LineColumn at = lineAndColumn(cursorIndex);
    const QStringList lines = textLines();
    const QString prefix
        = at.line < lines.size() ? characterPrefix(lines[at.line], at.column) : QString();
    return QRectF(origin.x() + measuredWidth(prefix),
        origin.y() - double(at.line) * lineHeight() + 2, 2, effectiveFontSize());
}

qsizetype TextLayer::characterIndex(QPointF at) const
{
    if (text.isEmpty())
        return 0;
    const QPointF p = hasTransform() && !drawEditingCursor ? inversePoint(at) : at;
    const QStringList lines = textLines();
    const double lh = lineHeight();
    // Rows count downwards from the top of the first line: with an origin y of 100 and a line
    // height of 24, a y of 90 gives 34 / 24, so row 1. The value is clamped as a double before the
    // cast, since a far-off point could exceed the integer range.
    const double row = std::floor((origin.y() + lh - p.y()) / lh);
    const qsizetype line
        = std::isfinite(row) ? qsizetype(std::clamp(row, 0.0, double(lines.size() - 1))) : 0;

    const double relX = p.x() - origin.x();
    const QString &chosen = lines[line];
    const QList<qsizetype> boundaries = characterBoundaries(chosen);
    const qsizetype count = boundaries.size() - 1;
    qsizetype column = count;
    double previousWidth = 0;
    for (qsizetype col = 0; col <= count; ++col) {
        const double width = measuredWidth(chosen.left(boundaries[col]));
        // The candidates are the first boundary at or beyond the point and the one before it. With
        // widths 0, 10 and 20, an x of 14 is nearer to 10 and takes column 1, while 15 takes
        // column 2. Beyond the last width, column stays at the line's end.
        if (relX <= width) {
            // Exactly halfway takes the later position.
            column = col == 0 ? 0 : ((relX - previousWidth) < (width - relX) ? col - 1 : col);
            break;
        }
        previousWidth = width;
    }
    return characterOffset(line, column);
}

void TextLayer::moveCursorVertically(qsizetype by)
{
    const LineColumn at = lineAndColumn(cursorIndex);
    const qsizetype last = textLines().size() - 1;
    // Clamped before adding, so no count of lines can overflow.
    const qsizetype target
        = std::clamp<qsizetype>(at.line + std::clamp<qsizetype>(by, -last, last), 0, last);
    if (target != at.line)
        cursorIndex = characterOffset(target, at.column);
}

void TextLayer::draw(QPainter &painter, const LayerDrawContext &geometry) const
{
    // The placeholder and the caret are editing aids: a saved or copied picture shows neither,
    // and an exported layer that is being edited appears as it will when editing ends.
    if (!geometry.onScreen && text.isEmpty())
        return;
    const bool editing = drawEditingCursor && geometry.onScreen;

    auto body = [&](QPainter &p) {
        p.save();
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        if (haloEnabled) {
            p.setPen(Qt::NoPen);
            p.setBrush(haloColor.toQColor());
            p.drawRoundedRect(haloRect(), kPlateCornerRadius, kPlateCornerRadius);
        }
        // The font is sized for the painter's device, while the line positions come from metrics
        // taken without one. The pen has to be set after the plate, which leaves it at Qt::NoPen.
        p.setFont(font(p.device()));
        p.setPen(text.isEmpty() ? QColor::fromRgbF(1, 1, 1, 0.55f) : textColor.toQColor());
        const QRectF block = blockRect();
        const double lh = lineHeight();
        const QStringList lines = displayText().split(QLatin1Char('\n'));
        for (qsizetype k = 0; k < lines.size(); ++k) {
            const QRectF lineRect(origin.x(), origin.y() - double(k) * lh, block.width(), lh);
            Upright::drawText(
                p, lineRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, lines[k]);
        }
        if (editing)
            p.fillRect(caretRect(), Qt::white);
        p.restore();
    };
    if (hasTransform() && !editing)
        drawTransformed(painter, body);
    else
        body(painter);
}

bool TextLayer::hitTest(QPointF point) const
{
    const QPointF q = hasTransform() && !drawEditingCursor ? inversePoint(point) : point;
    return cg::contains(bounds(), q);
}

QList<HandlePosition> TextLayer::handlePositions() const
{
    if (drawEditingCursor)
        return { { LayerHandle::textOrigin, origin } };
    return { { LayerHandle::textOrigin, hasTransform() ? forwardPoint(origin) : origin },
        { LayerHandle::rotation, rotationHandleWorldPosition() } };
}

std::optional<LayerHandle> TextLayer::handleHit(QPointF at, double tolerance) const
{
    if (drawEditingCursor) {
        if (distance(at, origin) <= tolerance)
            return LayerHandle::textOrigin;
    } else {
        // Handles are tried before the body because the origin lies inside the hit area, so
        // hitTest() would otherwise claim it first.
        if (distance(at, rotationHandleWorldPosition()) <= tolerance)
            return LayerHandle::rotation;
        if (distance(at, hasTransform() ? forwardPoint(origin) : origin) <= tolerance)
            return LayerHandle::textOrigin;
    }
    if (hitTest(at))
        return LayerHandle::body;
    return std::nullopt;
}

void TextLayer::move(LayerHandle handle, QPointF by)
{
    // The pivot is derived from origin, so it moves along and the layer shifts by exactly this
    // amount on the canvas, rotated or not. Other handles change nothing here.
    if (handle == LayerHandle::body || handle == LayerHandle::textOrigin)
        origin += by;
}

QJsonObject TextLayer::serialize() const
{
    QJsonObject dictionary = serializedIdentity();
    dictionary.insert(QStringLiteral("origin"), LayerCodec::pointValue(origin));
    dictionary.insert(QStringLiteral("text"), text);
    dictionary.insert(QStringLiteral("fontSize"), fontSize);
    dictionary.insert(QStringLiteral("textColor"), LayerCodec::colorArray(textColor));
    if (!haloEnabled)
        dictionary.insert(QStringLiteral("haloEnabled"), false);
    dictionary.insert(QStringLiteral("haloColor"), LayerCodec::colorArray(haloColor));
    encodeTransform(dictionary);
    return dictionary;
}
