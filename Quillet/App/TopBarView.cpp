/*
 * Builds, lays out and paints a window's top bar: a capture control in the middle, action buttons
 * packed against the right edge and a hairline along the bottom. Clicks go out through the
 * callbacks handed to the constructor; the bar does no capturing or saving of its own. The capture
 * menu is made afresh for every opening, so it shows the capture key, delay and session abilities
 * of that moment. A resize recomputes the positions, and a palette change recomputes colours and
 * icons. Mouse gestures on the bare bar move the window or toggle its maximised state.
 */
#include "Quillet/App/TopBarView.h"

#include "Quillet/App/MenuDispatch.h"
#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SessionCapabilities.h"
#include "Quillet/Platform/Symbols.h"
#include "Quillet/Platform/SystemColors.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <cmath>

Q_LOGGING_CATEGORY(lcClick, "click")

namespace {

const QString kTextFamily = QStringLiteral("DejaVu Sans");
constexpr double kContainerRadius = 7;
constexpr int kContainerWidth = 110;
constexpr int kContainerHeight = 32;
constexpr int kActionHeight = 30;
constexpr double kButtonSymbolPoints = 15;
constexpr double kChevronSymbolPoints = 10;
constexpr double kMenuSymbolPoints = 14;

// The picture is rendered for the widget's pixel ratio, or the application's when there is no
// widget, and the tint is baked into its pixels. A symbol that yields no image gives an empty
// icon, so the control simply shows without one.
QIcon symbolIcon(const QString &name, double points, const QColor &tint, const QWidget *widget)
{
    const double ratio = widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio();
    const QImage image = Symbols::image(name, points, SymbolWeight::regular, tint, ratio);
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image));
}

// Changes one role in a copy of the button's own palette, so the other roles stay as they were.
// Setting it sends the button a PaletteChange event.
void setTitleColor(QPushButton *button, const QColor &color)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    button->setPalette(palette);
}

// The right-hand buttons from the bar's right edge leftwards: gap to the element on the right,
// then width.
struct ActionSlot
{
    int gap;
    int width;
};
constexpr ActionSlot kCopySlot { 12, 78 };
constexpr ActionSlot kSaveMenuSlot { 10, 28 };
constexpr ActionSlot kSaveSlot { 2, 62 };
constexpr ActionSlot kRedoSlot { 14, 34 };
constexpr ActionSlot kUndoSlot { 4, 34 };
constexpr ActionSlot kClearSlot { 14, 34 };

// The capture-mode menu. Qt runs the shortcuts of a pop-up menu's items only through a window
// that holds the menu, which this one has not; so the menu matches its own key equivalents while
// it is open, and a match closes it and runs the item, as a click on it would. The item's work
// itself waits for the next turn of the event loop (MenuDispatch), as this menu deletes itself on
// closing.
class CaptureModeMenu : public QMenu
{
public:
    using QMenu::QMenu;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Other flags, such as the keypad one, are masked off: a shortcut stored without them
        // would not compare equal to the pressed key.
        const Qt::KeyboardModifiers modifiers = event->modifiers()
            & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const QKeySequence pressed(QKeyCombination(modifiers, Qt::Key(event->key())));
        for (QAction *action : actions()) {
            // Disabled items are passed over, so a capture mode that the session lacks cannot be
            // started by key either. The pressed key is a single chord, so a shortcut made of
            // several chords is not an exact match for it.
            if (action->isEnabled() && !action->shortcut().isEmpty()
                && action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                event->accept();
                // Closing comes before the work, so the menu is off the screen first. Deletion on
                // close is deferred to the event loop, which keeps the action alive for trigger()
                // on the next line.
                close();
                action->trigger();
                return;
            }
        }
        // Arrows, Enter, Esc and the rest keep QMenu's own handling.
        QMenu::keyPressEvent(event);
    }
};

} // namespace

SnapContainerView::SnapContainerView(QWidget *parent)
    : QWidget(parent)
{ }

void SnapContainerView::setFill(const QColor &fill)
{
    m_fill = fill;
    update();
}

void SnapContainerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()), kContainerRadius, kContainerRadius);
}

// Taken here, so the press never reaches the bar, which would move the window.
void SnapContainerView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

AccentButton::AccentButton(const QString &title, QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setAttribute(Qt::WA_Hover);
    // Sets m_fill before the first paint reads it.
    applyFill();
    setTitle(title);
}

void AccentButton::setTitle(const QString &title)
{
    setText(title);
    applyTitleStyle();
}

// paintEvent() draws with font(), so the size and weight chosen here are what shows. The colour
// goes into the palette as well, though paintEvent() asks QuilletStyle for it again on each paint.
void AccentButton::applyTitleStyle()
{
    setTitleColor(this, QuilletStyle::onAccentText());
    setFont(PointFont::make(kTextFamily, 13, this, QFont::DemiBold));
}

void AccentButton::setHovering(bool hovering)
{
    m_hovering = hovering;
    applyFill();
}

void AccentButton::applyFill()
{
    const QColor accent = QuilletStyle::accent();
    if (!m_hovering) {
        m_fill = accent;
    } else {
        // Moves a channel the fraction kHoverBlend of its remaining way to 1. With a blend of 0.1,
        // for instance, 0.2 would become 0.2 + 0.8 × 0.1 = 0.28, while a channel already at 1
        // stays there. Alpha is carried over unchanged.
        const auto towardWhite = [](double c) { return c + (1.0 - c) * kHoverBlend; };
        m_fill = QColor::fromRgbF(float(towardWhite(accent.redF())),
            float(towardWhite(accent.greenF())), float(towardWhite(accent.blueF())),
            accent.alphaF());
    }
    update();
}

// Replaces QPushButton's painting altogether, so the look comes from m_fill and the title alone; a
// new visual state has to be drawn here to be seen.
void AccentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.setPen(QuilletStyle::onAccentText());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// Hover counts only while the window is the active one, as the pointer over an inactive window
// does not light controls up.
void AccentButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    if (isActiveWindow())
        setHovering(true);
}

void AccentButton::leaveEvent(QEvent *event)
{
    // Unlike entering, leaving does not ask whether the window is active: a window that lost
    // activation under the pointer must still drop its highlight.
    QPushButton::leaveEvent(event);
    setHovering(false);
}

void AccentButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // The accent is read again for the new palette. applyTitleStyle() also ends up here, because
    // it sets the button's palette; applyFill() must therefore not set a palette itself, or the
    // two would call each other without end.
    if (event->type() == QEvent::PaletteChange)
        applyFill();
}

TopBarView::TopBarView(Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_callbacks(std::move(callbacks))
{
    // build() has to come first, as applyChrome() colours the container and the hairline that it
    // creates.
    build();
    applyChrome();
}

void TopBarView::build()
{
    m_snapContainer = new SnapContainerView(this);

    // Along the bottom edge at every width: resizeEvent keeps it there.
    m_hairline = new QWidget(this);
    // A plain child widget fills itself with its palette's Window colour, which is the role
    // applyChrome() sets to colour the line.
    m_hairline->setAutoFillBackground(true);
    m_hairline->setGeometry(0, height() - 1, width(), 1);

    // A child of the container, not of the bar, so its geometry is in the container's coordinates
    // and it moves along with it.
    m_snapButton = new QPushButton(QStringLiteral("Snap"), m_snapContainer);
    m_snapButton->setFlat(true);
    m_snapButton->setAccessibleName(QStringLiteral("Snap"));
    m_snapButton->setFont(PointFont::make(kTextFamily, 13, this, QFont::DemiBold));
    setTitleColor(m_snapButton, Qt::white);
    connect(m_snapButton, &QPushButton::clicked, this, &TopBarView::tapSnap);

    // The hold: reached while the button is still down, it opens the menu instead of a snap.
    m_snapHold = new QTimer(this);
    m_snapHold->setSingleShot(true);
    m_snapHold->setInterval(kSnapHoldMilliseconds);
    connect(m_snapHold, &QTimer::timeout, this, &TopBarView::snapHoldReached);
    // Sliding off the held button emits released and sliding back emits pressed, so the hold is
    // then counted afresh from zero. A press shorter than the interval stops the timer and ends as
    // an ordinary click.
    connect(m_snapButton, &QPushButton::pressed, m_snapHold, qOverload<>(&QTimer::start));
    connect(m_snapButton, &QPushButton::released, m_snapHold, &QTimer::stop);

    m_snapMenuButton = new QPushButton(m_snapContainer);
    m_snapMenuButton->setFlat(true);
    m_snapMenuButton->setAccessibleName(QStringLiteral("More capture modes"));
    m_snapMenuButton->setToolTip(QStringLiteral("All capture modes: Screen Snap, Timed, Window, "
                                                "Full Screen, Scrolling Capture, Open, Blank, "
                                                "Paste"));
    connect(m_snapMenuButton, &QPushButton::clicked, this, &TopBarView::tapSnapMenu);

    // Makes a button, wires its click with the bar as context, and returns it unplaced;
    // layoutControls() positions it. An empty accessible name is left unset, so that the visible
    // title serves as the name.
    const auto actionButton
        = [this](const QString &title, const QString &accessible, const QString &tip, auto action) {
              auto *button = new QPushButton(title, this);
              if (!accessible.isEmpty())
                  button->setAccessibleName(accessible);
              button->setToolTip(tip);
              connect(button, &QPushButton::clicked, this, action);
              return button;
          };
    m_clearButton = actionButton(QString(), QStringLiteral("Clear image"),
        QStringLiteral("Clear the image. The capture stays in Recents."), [this] {
            qCInfo(lcClick, "click: Clear");
            m_callbacks.onClear();
        });
    m_undoButton = actionButton(QString(), QStringLiteral("Undo"), QStringLiteral("Undo (Ctrl+Z)"),
        [this] { m_callbacks.onUndo(); });
    m_redoButton = actionButton(QString(), QStringLiteral("Redo"),
        QStringLiteral("Redo (Ctrl+Shift+Z)"), [this] { m_callbacks.onRedo(); });
    m_saveButton
        = actionButton(QStringLiteral("Save"), QString(), QStringLiteral("Save (Ctrl+S)"), [this] {
              qCInfo(lcClick, "click: Save");
              m_callbacks.onSave();
          });
    // The button passes itself along, so that the receiver can place its options beside it. The
    // member is read at the click, by which time the assignment has been made.
    m_saveMenuButton = actionButton(QString(), QStringLiteral("Save options"),
        QStringLiteral("Filename, format, and JPG quality"),
        [this] { m_callbacks.onShowSaveOptions(m_saveMenuButton); });

    m_copyButton = new AccentButton(QStringLiteral("Copy"), this);
    m_copyButton->setToolTip(QStringLiteral("Copy to clipboard (Ctrl+C)"));
    connect(m_copyButton, &QPushButton::clicked, this, [this] {
        qCInfo(lcClick, "click: Copy");
        m_callbacks.onCopy();
    });

    // Both stay disabled until updateUndoRedo() reports that there is something to undo or redo.
    m_undoButton->setEnabled(false);
    m_redoButton->setEnabled(false);
    // Passing the member back to its own setter composes the Snap tool tip from the initial key.
    // This call and the two after it use the buttons made above, so they must stay at the end.
    setCaptureKey(m_captureKey);
    applySymbols();
    layoutControls();
}

void TopBarView::updateUndoRedo(bool canUndo, bool canRedo)
{
    m_undoButton->setEnabled(canUndo);
    m_redoButton->setEnabled(canRedo);
}

// Keeps the key for the next menu that buildSnapMenu() makes and names it in the tool tip; no
// shortcut is registered here. Ctrl+Shift+S reads "Capture a region (Ctrl+Shift+S). Hold for more
// capture modes."; an empty sequence drops the bracketed part, its leading space included.
void TopBarView::setCaptureKey(const QKeySequence &keys)
{
    m_captureKey = keys;
    const QString named = keys.isEmpty()
        ? QString()
        : QStringLiteral(" (") + keys.toString(QKeySequence::PortableText) + QLatin1Char(')');
    m_snapButton->setToolTip(QStringLiteral("Capture a region") + named
        + QStringLiteral(". Hold for more capture modes."));
}

void TopBarView::layoutControls()
{
    const int w = width();
    const int h = height();
    // Rounded to a whole pixel: a bar 801 wide gives 691 / 2 = 345.5, so the container starts at
    // 346.
    const int containerX = int(std::round((w - kContainerWidth) / 2.0));
    m_snapContainer->setGeometry(
        containerX, (h - kContainerHeight) / 2, kContainerWidth, kContainerHeight);
    // The two buttons fill the container exactly: 6 of margin and 80 for Snap end at 86, where the
    // 24 of the arrow begin and reach kContainerWidth, 110. Changing one of these numbers means
    // changing the others.
    m_snapButton->setGeometry(6, 0, 80, kContainerHeight);
    m_snapMenuButton->setGeometry(86, 0, 24, kContainerHeight);

    const int y = (h - kActionHeight) / 2;
    int right = w;
    const auto place = [&](QWidget *button, ActionSlot slot) {
        // `right` is the left edge of the button placed last, so the order of the calls below is
        // the order on screen, from right to left.
        right -= slot.gap + slot.width;
        button->setGeometry(right, y, slot.width, kActionHeight);
    };
    // In a bar 800 wide, Copy starts at 800 - 12 - 78 = 710, the save arrow at 672, Save at 608,
    // Redo at 560, Undo at 522 and Clear at 474.
    place(m_copyButton, kCopySlot);
    place(m_saveMenuButton, kSaveMenuSlot);
    place(m_saveButton, kSaveSlot);
    place(m_redoButton, kRedoSlot);
    place(m_undoButton, kUndoSlot);
    place(m_clearButton, kClearSlot);

    m_hairline->setGeometry(0, h - 1, w, 1);
}

// Resolves the colours for the current appearance and stores them, so paintEvent() looks nothing
// up. The palette is set on the hairline, not on the bar, so this does not bring the bar back into
// its own changeEvent().
void TopBarView::applyChrome()
{
    m_background = QuilletStyle::cgColor(QuilletStyle::chrome(), this);
    m_snapContainer->setFill(QuilletStyle::cgColor(QuilletStyle::snapFill(), this));
    QPalette hairline = m_hairline->palette();
    hairline.setColor(
        QPalette::Window, QuilletStyle::cgColor(QuilletStyle::chromeHairline(), this));
    m_hairline->setPalette(hairline);
    update();
}

// The plain buttons' symbols take the label colour, which follows the appearance.
void TopBarView::applySymbols()
{
    const QColor label = SystemColors::resolved(SystemColor::label, this);
    // The icons inside the container are white in every appearance, like the Snap title; the arrow
    // is merely fainter.
    m_snapButton->setIcon(symbolIcon(QStringLiteral("viewfinder"), 13, Qt::white, this));
    QColor chevronTint = Qt::white;
    chevronTint.setAlphaF(0.8f);
    m_snapMenuButton->setIcon(
        symbolIcon(QStringLiteral("chevron.down"), kChevronSymbolPoints, chevronTint, this));
    m_clearButton->setIcon(symbolIcon(QStringLiteral("trash"), kButtonSymbolPoints, label, this));
    m_undoButton->setIcon(
        symbolIcon(QStringLiteral("arrow.uturn.backward"), kButtonSymbolPoints, label, this));
    m_redoButton->setIcon(
        symbolIcon(QStringLiteral("arrow.uturn.forward"), kButtonSymbolPoints, label, this));
    m_saveMenuButton->setIcon(
        symbolIcon(QStringLiteral("chevron.down"), kChevronSymbolPoints, label, this));
}

// Returns a new menu that deletes itself once closed, so the caller shows it and must not keep the
// pointer. Until then the bar owns it as its parent.
QMenu *TopBarView::buildSnapMenu()
{
    QMenu *menu = new CaptureModeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor tint = SystemColors::resolved(SystemColor::label, menu);
    // Adds one entry and returns its action, so that the caller can still change it, as is done
    // for scrolling capture below. An empty key sequence leaves the entry without a shortcut.
    const auto item = [&](const QString &title, const QString &symbol, const QKeySequence &keys,
                          const std::function<void()> &callback) -> QAction * {
        QAction *action = menu->addAction(symbolIcon(symbol, kMenuSymbolPoints, tint, menu), title);
        action->setEnabled(true);
        action->setProperty("symbolName", symbol);
        if (!keys.isEmpty()) {
            // These keys belong to the open menu alone (CaptureModeMenu matches them); the global
            // capture shortcut is separate.
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        MenuDispatch::connectItem(action, this, callback);
        return action;
    };
    // Read at each opening, so a changed setting shows the next time; a delay of 5 gives "Timed
    // Screen Snap (5s)".
    const QString delay = QString::number(UserPreferences::timedSnapDelay());
    item(QStringLiteral("Screen Snap — drag a region"), QStringLiteral("viewfinder"), m_captureKey,
        m_callbacks.onSnap);
    item(QStringLiteral("Timed Screen Snap (") + delay + QStringLiteral("s)"),
        QStringLiteral("timer"), {}, m_callbacks.onTimedSnap);
    item(QStringLiteral("Window"), QStringLiteral("macwindow"), {}, m_callbacks.onWindowCapture);
    item(QStringLiteral("Full Screen"), QStringLiteral("rectangle.dashed"), {},
        m_callbacks.onFullScreen);
    QAction *scrolling = item(QStringLiteral("Scrolling Capture"),
        QStringLiteral("arrow.up.and.down.text.horizontal"), {}, m_callbacks.onScrollingCapture);
    // Shown but disabled where the session cannot do it, with the reason on hover.
    if (const SessionCapability can = SessionCapabilities::current().scrollingCapture;
        !can.available) {
        scrolling->setEnabled(false);
        scrolling->setToolTip(can.reason);
        // QMenu does not show its items' tool tips by default, so the reason would stay hidden
        // without this.
        menu->setToolTipsVisible(true);
    }
    menu->addSeparator();
    item(QStringLiteral("Open Image…"), QStringLiteral("photo"), {}, m_callbacks.onOpenImage);
    item(QStringLiteral("Open PDF…"), QStringLiteral("doc.richtext"), {}, m_callbacks.onOpenPDF);
    item(QStringLiteral("New Blank Image"), QStringLiteral("square"), {}, m_callbacks.onBlank);
    item(QStringLiteral("Paste"), QStringLiteral("doc.on.clipboard"),
        QKeySequence(Qt::CTRL | Qt::Key_V), m_callbacks.onPaste);
    // Where an application menu would hold them.
    menu->addSeparator();
    item(QStringLiteral("Settings…"), QStringLiteral("gearshape"),
        QKeySequence(Qt::CTRL | Qt::Key_Comma), m_callbacks.onSettings);
    item(QStringLiteral("Quit Quillét"), QStringLiteral("power"),
        QKeySequence(Qt::CTRL | Qt::Key_Q), m_callbacks.onQuit);
    return menu;
}

// Six points below the container's lower-left corner.
void TopBarView::showSnapMenu()
{
    QMenu *menu = buildSnapMenu();
    // popup() returns at once, unlike exec(), and the menu lives on by itself until it closes.
    menu->popup(m_snapContainer->mapToGlobal(QPoint(0, m_snapContainer->height() + 6)));
}

void TopBarView::tapSnap()
{
    qCInfo(lcClick, "click: Snap");
    m_callbacks.onSnap();
}

void TopBarView::tapSnapMenu()
{
    qCInfo(lcClick, "click: Snap menu");
    showSnapMenu();
}

// The button is let go of without a click, so the release that ends the hold snaps nothing.
void TopBarView::snapHoldReached()
{
    // Guards against a timeout that comes when the button is no longer held down.
    if (!m_snapButton->isDown())
        return;
    m_snapButton->setDown(false);
    showSnapMenu();
}

void TopBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}

void TopBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

// Icons hold their tint as finished pixels and the chrome colours are stored values, so neither
// follows a new palette by itself; both are made again here.
void TopBarView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyChrome();
        applySymbols();
    }
}

void TopBarView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Only remembers a possible drag; the window starts to move in mouseMoveEvent(), once the
    // pointer has gone far enough.
    m_pressedOnBackground = true;
    m_pressPosition = event->position().toPoint();
    m_doubleClicked = false;
    event->accept();
}

void TopBarView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressedOnBackground || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The distance is the sum of both axes: with a drag distance of 10, going 6 right and 4 down
    // counts as 10 and starts the move, while 6 and 3 is still taken for an unsteady click.
    if ((event->position().toPoint() - m_pressPosition).manhattanLength()
        < QApplication::startDragDistance())
        return;
    // Cleared before the move is handed over, so later move events of the same press do not ask
    // for it again.
    m_pressedOnBackground = false;
    // The window manager decides whether and how far the window may move.
    if (QWindow *handle = window()->windowHandle())
        handle->startSystemMove();
}

void TopBarView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Qt sends this event in place of the second press, so m_pressedOnBackground stays false
        // and no window move can start from it. The zoom itself waits for the release, which reads
        // this flag.
        m_doubleClicked = true;
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// The release of a double-click zooms the window, as a title bar's does.
void TopBarView::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressedOnBackground = false;
    if (event->button() == Qt::LeftButton && m_doubleClicked) {
        // Used up here, so one double-click toggles the window once; a plain press clears the flag
        // as well.
        m_doubleClicked = false;
        QWidget *top = window();
        if (top->isMaximized())
            top->showNormal();
        else
            top->showMaximized();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
