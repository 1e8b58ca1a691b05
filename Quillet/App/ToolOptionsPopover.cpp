/*
 * Shows replaceable content in one reusable popup frame and makes sure that the application has a
 * single such popover open. show() closes the other open hosts, swaps and sizes the content, picks
 * a position with placement() and registers the host in a shared list. Whatever closes the frame
 * ends in its hide event, which calls closed() on the host. That removes the host from the list,
 * returns the focus and then runs onClosed.
 */
#include "Quillet/App/ToolOptionsPopover.h"

#include "Quillet/Platform/SessionCapabilities.h"
#include "Quillet/Platform/SystemColors.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

constexpr int kFadeInMilliseconds = 120;

// The hosts whose popover is open; at most one at a time.
std::vector<QPointer<ToolOptionsPopover>> &openHosts()
{
    static std::vector<QPointer<ToolOptionsPopover>> hosts;
    return hosts;
}

int clampedStart(int start, int length, int areaStart, int areaLength)
{
    // Too large to fit: keep its top or left edge on the area.
    if (length >= areaLength)
        return areaStart;
    // The early return above keeps the upper bound from falling below the lower one, which
    // std::clamp requires. In an area from 0 to 1000, a length of 200 moves a start of 900 back to
    // 800.
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

class ToolOptionsPopover::Frame final : public QFrame
{
public:
    Frame(ToolOptionsPopover *host, QWidget *owner)
        : QFrame(owner, Qt::Popup)
        , m_host(host)
    {
        setFocusPolicy(Qt::StrongFocus);
    }

    // Called before the host goes away, so that the frame cannot call back into a host being
    // destroyed.
    void forgetHost() { m_host = nullptr; }

    void fadeIn()
    {
        if (!SessionCapabilities::current().windowOpacity)
            return;
        auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(kFadeInMilliseconds);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), SystemColors::resolved(SystemColor::windowBackground, this));
        painter.setPen(SystemColors::resolved(SystemColor::separator, this));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle, so it
        // is shrunk by one to keep them inside the frame.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

    void changeEvent(QEvent *event) override
    {
        QFrame::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            update();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QFrame::keyPressEvent(event);
    }

    // Esc, an outside click and close() all hide the frame, so reporting from here covers each of
    // them.
    void hideEvent(QHideEvent *event) override
    {
        QFrame::hideEvent(event);
        // Hiding can cut the fade short, so full opacity is put back here.
        setWindowOpacity(1);
        if (m_host)
            m_host->closed();
    }

private:
    ToolOptionsPopover *m_host;
};

ToolOptionsPopover::ToolOptionsPopover(QWidget *owner)
    : QObject(owner)
    , m_popover(new Frame(this, owner))
{ }

ToolOptionsPopover::~ToolOptionsPopover()
{
    // The frame is also a child of the owner, which may have deleted it already; the QPointer is
    // null then.
    if (m_popover) {
        m_popover->forgetHost();
        delete m_popover.data();
    }
    std::erase_if(openHosts(),
        [this](const QPointer<ToolOptionsPopover> &host) { return !host || host == this; });
}

QFrame *ToolOptionsPopover::frame() const
{
    return m_popover;
}

bool ToolOptionsPopover::isShown() const
{
    return m_popover && m_popover->isVisible();
}

QSize ToolOptionsPopover::contentSize(QSize sizeHint)
{
    // A widget without a layout hints (-1, -1): it asks for nothing, as a zero fitting size does.
    const QSize fitting(std::max(0, sizeHint.width()), std::max(0, sizeHint.height()));
    // One zero side is accepted: (-1, 30) becomes (0, 30) and stays so. Only when both sides are
    // zero does the fallback of 200 by 120 apply.
    if (fitting.width() == 0 && fitting.height() == 0)
        return kFallbackContentSize;
    return fitting;
}

// The edge decides one coordinate, and the other stays centred on the anchor. The opposite side is
// taken only when the preferred one lacks room and the opposite one has it. If neither fits, the
// preferred side stays and the final clamp pulls the popover onto the screen, where it may cover
// the anchor.
QRect ToolOptionsPopover::placement(
    const QRect &anchor, QSize size, RectEdge edge, const QRect &screen)
{
    const int w = size.width(), h = size.height();
    // Computed as start plus length because QRect::right() and bottom() are one less than that for
    // historical reasons.
    const int anchorRight = anchor.x() + anchor.width();
    const int anchorBottom = anchor.y() + anchor.height();
    const int screenRight = screen.x() + screen.width();
    const int screenBottom = screen.y() + screen.height();
    int x = anchor.x() + (anchor.width() - w) / 2;
    int y = anchor.y() + (anchor.height() - h) / 2;

    switch (edge) {
    case RectEdge::maxX: {
        const int right = anchorRight + kAnchorGap;
        const int left = anchor.x() - kAnchorGap - w;
        // For an anchor at x 900 and 40 wide, a popover 200 wide and a screen from 0 to 1000,
        // right is 946 and would end at 1146, so left, 900 - 6 - 200 = 694, is used.
        x = (right + w > screenRight && left >= screen.x()) ? left : right;
        break;
    }
    case RectEdge::minX: {
        const int left = anchor.x() - kAnchorGap - w;
        const int right = anchorRight + kAnchorGap;
        x = (left < screen.x() && right + w <= screenRight) ? right : left;
        break;
    }
    case RectEdge::maxY: {
        // Up on screen, which is down in y.
        const int above = anchor.y() - kAnchorGap - h;
        const int below = anchorBottom + kAnchorGap;
        y = (above < screen.y() && below + h <= screenBottom) ? below : above;
        break;
    }
    case RectEdge::minY: {
        const int below = anchorBottom + kAnchorGap;
        const int above = anchor.y() - kAnchorGap - h;
        y = (below + h > screenBottom && above >= screen.y()) ? above : below;
        break;
    }
    }
    return QRect(clampedStart(x, w, screen.x(), screen.width()),
        clampedStart(y, h, screen.y(), screen.height()), w, h);
}

void ToolOptionsPopover::show(QWidget *anchor, RectEdge edge, QWidget *content)
{
    if (!m_popover || !content)
        return;
    // Iterates over a copy, because closing a host runs its closed(), which erases entries from
    // the list itself.
    for (const QPointer<ToolOptionsPopover> &other : std::vector(openHosts()))
        if (other && other != this)
            other->close();

    // Showing the same widget again keeps it. Other content is hidden now but deleted later, so a
    // show() called from one of its own signal handlers does not destroy it in mid-call.
    if (m_content && m_content != content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    // Reparenting hides a widget, hence the explicit show() once it has its size.
    content->setParent(m_popover);
    content->ensurePolished();
    // The fitting size: the hint within the content's own limits (a fixed width, for one).
    QSize fitting = content->sizeHint();
    // A hint 180 wide on content fixed at 220 becomes 220. An invalid hint skips the limits and is
    // left to contentSize().
    if (fitting.isValid())
        fitting = fitting.expandedTo(content->minimumSize()).boundedTo(content->maximumSize());
    m_contentSize = contentSize(fitting);
    content->setGeometry(QRect(QPoint(0, 0), m_contentSize));
    content->show();

    // Content with one zero side still gets a frame at least one pixel wide and high.
    const QSize frameSize(std::max(1, m_contentSize.width()), std::max(1, m_contentSize.height()));
    QRect anchorRect(QPoint(0, 0), frameSize);
    const QScreen *screen = nullptr;
    if (anchor) {
        anchorRect = QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        // Null when the anchor's centre lies on no screen; the anchor's own screen and then the
        // primary one stand in.
        screen = QGuiApplication::screenAt(anchorRect.center());
        if (!screen)
            screen = anchor->screen();
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), frameSize);
    const QRect where = placement(anchorRect, frameSize, edge, area);

    // A popover that is already open is only moved and resized: it is not registered a second time
    // and does not fade in again.
    const bool wasShown = m_popover->isVisible();
    if (screen && !wasShown)
        m_popover->setScreen(const_cast<QScreen *>(screen));
    m_popover->setGeometry(where);
    if (!wasShown) {
        openHosts().push_back(this);
        m_popover->show();
        // The offscreen platform has no window opacity and only complains about it.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            m_popover->fadeIn();
    }
    m_popover->setFocus(Qt::PopupFocusReason);
}

void ToolOptionsPopover::close()
{
    // Closing a hidden popover does nothing, so onClosed does not run again.
    if (m_popover && m_popover->isVisible())
        m_popover->close();
}

void ToolOptionsPopover::closed()
{
    std::erase_if(openHosts(),
        [this](const QPointer<ToolOptionsPopover> &host) { return !host || host == this; });
    if (m_focusReturnTarget) {
        // Some platforms hand the activation to the popup and do not give it back.
        QWidget *window = m_focusReturnTarget->window();
        if (window->isVisible() && !window->isActiveWindow())
            window->activateWindow();
        m_focusReturnTarget->setFocus(Qt::PopupFocusReason);
    }
    // Runs last, after the host has left the list and the focus has moved, so a callback that sets
    // the focus elsewhere is not overridden here.
    if (onClosed)
        onClosed();
}
