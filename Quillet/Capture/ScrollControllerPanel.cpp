/*
 * Builds the panel's labels, preview and two buttons once, then switches them between two layouts
 * by a single flag. showReady and showCapturing set the flag, then the texts and visibility, then
 * the height, and place the children last, because that step reads both the flag and the new
 * height. One button serves as Start and as Done, so its clicks and its enabling consult the same
 * flag. Clicks leave through three callbacks, any of which may be unset. Finding a place clear of
 * the grabbed area is a static calculation that touches no widget.
 */
#include "Quillet/Capture/ScrollControllerPanel.h"

#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Capture/ScrollPreviewView.h"
#include "Quillet/Platform/PointFont.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>

namespace {

QFont systemFont(double points, const QWidget *widget, QFont::Weight weight = QFont::Normal)
{
    return PointFont::make(
        QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), points, widget, weight);
}

// An alpha from 0 to 1 becomes the style sheet's 0 to 255, cut to a whole number: 0.75 gives 191.
QString whiteAt(double alpha)
{
    return QStringLiteral("color: rgba(255, 255, 255, %1);").arg(int(alpha * 255));
}

} // namespace

ScrollControllerPanel::ScrollControllerPanel()
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
{
    // Showing the panel leaves the keyboard focus with the window that has it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The height is provisional: showReady replaces 150 with kReadyHeight and, as the bottom edge
    // stays, moves the top down by 20.
    resize(kWidth, 150);
    build();
}

// Creates the children without positions; they get their geometry from layoutContents, when
// showReady or showCapturing first runs. Their parent is the panel, which deletes them.
void ScrollControllerPanel::build()
{
    m_titleLabel = new QLabel(QStringLiteral("Scrolling capture"), this);
    m_titleLabel->setFont(systemFont(12, this, QFont::Bold));
    m_titleLabel->setStyleSheet(whiteAt(1));

    m_hintLabel = new QLabel(
        QStringLiteral("Drag an edge or arrow-nudge to frame the area, then Start."), this);
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_hintLabel->setFont(systemFont(10.5, this));
    m_hintLabel->setStyleSheet(whiteAt(0.75));

    m_previewView = new ScrollPreviewView(this);
    m_previewView->hide();

    m_countLabel = new QLabel(QStringLiteral("screens: 1"), this);
    m_countLabel->setAlignment(Qt::AlignCenter);
    m_countLabel->setFont(systemFont(10.5, this, QFont::Medium));
    m_countLabel->setStyleSheet(whiteAt(0.85));
    m_countLabel->hide();

    m_primaryButton = new QPushButton(QStringLiteral("Start"), this);
    m_primaryButton->setFont(systemFont(12, this, QFont::DemiBold));
    m_primaryButton->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: %2; border: none; border-radius: 6px; }"
            "QPushButton:disabled { background: rgba(255, 107, 74, 90);"
            " color: rgba(36, 16, 48, 120); }")
            .arg(QuilletStyle::accent().name(), QuilletStyle::onAccentText().name()));
    connect(m_primaryButton, &QPushButton::clicked, this, [this] { primaryTapped(); });

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setFont(systemFont(12, this));
    m_cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(255, 255, 255, 40); color: white; border: none;"
        " border-radius: 6px; }"));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelTapped(); });
}

void ScrollControllerPanel::resizeKeepingBottom(int height)
{
    const QRect frame = geometry();
    // A panel at y 500 and 130 high ends at 630; grown to 210 it moves to y 420 and still ends at
    // 630.
    setGeometry(frame.x(), frame.y() + frame.height() - height, kWidth, height);
    update();
}

// Does not touch whether the button is enabled; while framing that is up to setStartEnabled.
void ScrollControllerPanel::showReady()
{
    m_capturingState = false;
    m_hintLabel->show();
    m_previewView->hide();
    m_countLabel->hide();
    m_primaryButton->setText(QStringLiteral("Start"));
    resizeKeepingBottom(kReadyHeight);
    layoutContents();
}

void ScrollControllerPanel::showCapturing()
{
    m_capturingState = true;
    m_hintLabel->hide();
    m_previewView->show();
    m_countLabel->show();
    m_primaryButton->setText(QStringLiteral("Done"));
    // Start may have been disabled while framing, and setStartEnabled has no effect from here on,
    // so Done has to be enabled here.
    m_primaryButton->setEnabled(true);
    resizeKeepingBottom(kCapturingHeight);
    layoutContents();
}

void ScrollControllerPanel::setStartEnabled(bool enabled)
{
    if (!m_capturingState)
        m_primaryButton->setEnabled(enabled);
}

void ScrollControllerPanel::updateCapturing(
    int screens, const std::optional<QImage> &preview, bool reachedCap)
{
    QString text = QStringLiteral("screens: %1").arg(screens);
    if (reachedCap)
        text += QStringLiteral(" · max height reached");
    m_countLabel->setText(text);
    m_previewView->setImage(preview);
}

QRect ScrollControllerPanel::clearPlace(
    const QRect &current, const QRect &area, const QRect &display)
{
    constexpr int gap = 12;
    // Sharing no pixel with the area is enough to stay; the gap counts only for a new place.
    if (!current.intersects(area))
        return current;
    const QSize size = current.size();
    // QRect's right() and bottom() are the last pixels inside, hence the + 1. The places below and
    // above line up with the area's right edge.
    const QPoint candidates[] = {
        { area.right() + 1 + gap, area.top() },
        { area.left() - gap - size.width(), area.top() },
        { area.right() + 1 - size.width(), area.bottom() + 1 + gap },
        { area.right() + 1 - size.width(), area.top() - gap - size.height() },
    };
    // Example: a 190 × 130 panel, an area of 400 × 300 at (1500, 100), a display of 1920 × 1080 at
    // the origin. The place to the right, x 1912, slides back to 1730, covers the area and is
    // refused; the one to the left, x 1298, is taken.
    for (QPoint at : candidates) {
        QRect place(at, size);
        // Slid along the area's side to stay on the display; the side itself is kept.
        if (display.isValid() && display.width() >= size.width()
            && display.height() >= size.height()) {
            // std::clamp needs a lower bound that is not above the upper one, which the size check
            // ensures. On a display smaller than the panel no candidate passes the contains test
            // below.
            place.moveLeft(
                std::clamp(place.x(), display.left(), display.right() + 1 - size.width()));
            place.moveTop(
                std::clamp(place.y(), display.top(), display.bottom() + 1 - size.height()));
        }
        if ((!display.isValid() || display.contains(place)) && !place.intersects(area))
            return place;
    }
    return current;
}

void ScrollControllerPanel::keepClearOf(const QRect &area, const QRect &display)
{
    const QRect place = clearPlace(geometry(), area, display);
    if (place != geometry())
        move(place.topLeft());
}

void ScrollControllerPanel::layoutContents()
{
    const int w = width();
    const int h = height();
    // The layout counts y up from the panel's bottom edge.
    auto place = [h](QWidget *widget, int x, int y, int width, int height) {
        widget->setGeometry(x, h - y - height, width, height);
    };
    place(m_titleLabel, 12, h - 26, w - 24, 16);
    if (m_capturingState) {
        // The preview takes the height left between count and title: 210 - 26 - 66 - 6 = 112,
        // ending 6 below the title.
        place(m_previewView, (w - 60) / 2, 66, 60, h - 26 - 66 - 6);
        place(m_countLabel, 12, 46, w - 24, 14);
    } else {
        place(m_hintLabel, 12, 46, w - 24, 38);
    }
    place(m_cancelButton, 12, 12, 74, 24);
    // At width 190 this runs from 92 to 178: 6 after Cancel's end and 12 before the panel's edge.
    place(m_primaryButton, 92, 12, w - 104, 24);
}

void ScrollControllerPanel::primaryTapped()
{
    if (m_capturingState) {
        if (onDone)
            onDone();
    } else if (onStart) {
        onStart();
    }
}

void ScrollControllerPanel::cancelTapped()
{
    if (onCancel)
        onCancel();
}

void ScrollControllerPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opaque: without a compositor a translucent window shows black.
    painter.fillRect(rect(), QColor(20, 18, 26));
    QPainterPath card;
    // Half a pixel in, so that the smoothed outline stays inside the window; the corners beyond
    // the curve keep the darker fill.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(card, QColor(44, 40, 54));
}
