/*
 * Draws one saved note as a button and hands clicks and menu choices to two callbacks fixed at
 * construction. The caption and tool-tip are worked out once in the constructor, while the picture
 * may come later through setThumbnail, which repaints. Painting reads only stored state: the hover
 * flag, the optional picture and the caption. kPadding, kSpacing and kPictureHeight serve both
 * sizeHint and paintEvent, so a change to the vertical arrangement in one must be matched in the
 * other.
 */
#include "Quillet/App/RecentThumbnailCell.h"

#include "Quillet/App/RecentLabelFormatter.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/Symbols.h"
#include "Quillet/Platform/SystemColors.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const QString kTextFamily = QStringLiteral("DejaVu Sans");
constexpr double kPadding = 4;
constexpr double kSpacing = 4;

} // namespace

// A null image counts as no image here and in setThumbnail, so hasThumbnail is true only when
// there is a picture to draw. Either callback may be empty; its action then does nothing.
RecentThumbnailCell::RecentThumbnailCell(const RecentEntry &entry, std::optional<QImage> thumbnail,
    std::function<void()> onSelect, std::function<void()> onDelete, QWidget *parent)
    : QAbstractButton(parent)
    , m_entry(entry)
    , m_thumbnail(thumbnail && !thumbnail->isNull() ? std::move(thumbnail) : std::nullopt)
    , m_onSelect(std::move(onSelect))
    , m_onDelete(std::move(onDelete))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setFont(PointFont::make(kTextFamily, 11, this));
    // One reading of the clock serves both texts, so they cannot fall on different days around
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    m_caption = RecentLabelFormatter::label(m_entry, false, now);
    setText(m_caption);
    setToolTip(
        m_entry.filename + QStringLiteral(" · ") + RecentLabelFormatter::label(m_entry, true, now));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onSelect)
            m_onSelect();
    });
}

void RecentThumbnailCell::setThumbnail(std::optional<QImage> thumbnail)
{
    m_thumbnail = thumbnail && !thumbnail->isNull() ? std::move(thumbnail) : std::nullopt;
    update();
}

QSize RecentThumbnailCell::sizeHint() const
{
    const double caption = PointFont::metrics(font(), this).height();
    // With a caption 12.8 high this is 8 + 78 + 4 + 12.8 = 102.8, rounded up to 103 so that the
    // text is not cut.
    return QSize(140, int(std::ceil(2 * kPadding + kPictureHeight + kSpacing + caption)));
}

QSize RecentThumbnailCell::minimumSizeHint() const
{
    // The width may shrink to 18, which lets a grid squeeze its columns; the height never gives
    // way.
    return QSize(10 + 2 * int(kPadding), sizeHint().height());
}

QMenu *RecentThumbnailCell::buildContextMenu()
{
    // Deleting the previous menu invalidates any pointer a caller kept from an earlier call.
    delete m_menu;
    m_menu = new QMenu(this);
    m_menu->addAction(QStringLiteral("Open"), this, [this] {
        if (m_onSelect)
            m_onSelect();
    });
    m_menu->addSeparator();
    QAction *remove = m_menu->addAction(QStringLiteral("Delete"), this, [this] {
        if (m_onDelete)
            m_onDelete();
    });
    remove->setObjectName(QStringLiteral("destructive"));
    return m_menu;
}

void RecentThumbnailCell::contextMenuEvent(QContextMenuEvent *event)
{
    // popup returns at once, so the menu has to outlive this call; m_menu and the cell's parentage
    // keep it.
    buildContextMenu()->popup(event->globalPos());
}

void RecentThumbnailCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    if (m_hovering) {
        QColor accent = SystemColors::resolved(SystemColor::controlAccent, this);
        accent.setAlphaF(0.18f);
        QPainterPath plate;
        plate.addRoundedRect(bounds, 6, 6);
        painter.fillPath(plate, accent);
    }

    const QRectF picture(kPadding, kPadding, bounds.width() - 2 * kPadding, kPictureHeight);
    QPainterPath pictureShape;
    pictureShape.addRoundedRect(picture, 4, 4);
    QColor ground = SystemColors::resolved(SystemColor::quaternaryLabel, this);
    // Scales the alpha the colour already has, unlike the hover accent, whose alpha is replaced.
    ground.setAlphaF(ground.alphaF() * 0.4f);
    painter.fillPath(pictureShape, ground);
    if (m_thumbnail) {
        // Fits the whole picture and centres it: a 1600 x 900 image in a 132 x 78 frame becomes
        // 132 x 74.25, leaving about 1.9 of ground above and below. Small images are enlarged.
        const QSizeF size
            = m_thumbnail->deviceIndependentSize().scaled(picture.size(), Qt::KeepAspectRatio);
        const QRectF target(picture.center().x() - size.width() / 2,
            picture.center().y() - size.height() / 2, size.width(), size.height());
        // The clip rounds the picture's corners and must be undone, or the caption below the frame
        // would be clipped away.
        painter.save();
        painter.setClipPath(pictureShape);
        painter.drawImage(target, *m_thumbnail);
        painter.restore();
    } else {
        const QRectF box(picture.center().x() - 12, picture.center().y() - 12, 24, 24);
        Symbols::draw(painter, u"photo", box, SymbolWeight::regular,
            SystemColors::resolved(SystemColor::tertiaryLabel, this));
    }

    const QFontMetricsF metrics = PointFont::metrics(font(), this);
    const QRectF captionBox(
        kPadding, picture.bottom() + kSpacing, picture.width(), metrics.height());
    painter.setFont(font());
    painter.setPen(SystemColors::resolved(SystemColor::label, this));
    painter.drawText(captionBox, Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(m_caption, Qt::ElideMiddle, captionBox.width()));
}

void RecentThumbnailCell::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RecentThumbnailCell::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}
