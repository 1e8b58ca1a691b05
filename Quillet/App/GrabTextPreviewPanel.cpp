/*
 * Shows grabbed text in an editable area and hands the edited string to onCopy, or reports a
 * dismissal through onCancel. The text area's commit, the Copy button and the Return shortcut end
 * in onCopy; the area's cancel and the close button end in onCancel. present() derives the panel's
 * height from the text's line count, and layoutParts() then places the children by fixed offsets.
 * Each callback is copied before it is called, so the running function stays alive even if the
 * owner replaces the member meanwhile.
 */
#include "Quillet/App/GrabTextPreviewPanel.h"

#include "Quillet/App/GrabTextInputView.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/Symbols.h"
#include "Quillet/Platform/SystemColors.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocument>

#include <algorithm>

namespace {

const QString kTextFamily = QStringLiteral("DejaVu Sans");
const QString kMonospacedFamily = QStringLiteral("DejaVu Sans Mono");

// A borderless, image-only button with the "xmark.circle.fill" symbol, tinted in the tertiary
// label colour of its appearance.
class CloseGlyphButton : public QAbstractButton
{
public:
    explicit CloseGlyphButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::ArrowCursor);
        // Reachable by Tab, but a click does not take the keyboard focus away from the text area.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor tint = SystemColors::resolved(SystemColor::tertiaryLabel, this);
        // While pressed the tint has twice its alpha, capped at opaque: 0.25 becomes 0.5 and 0.6
        // becomes 1.
        if (isDown())
            tint.setAlphaF(std::min(1.0f, tint.alphaF() * 2));
        Symbols::draw(painter, u"xmark.circle.fill", QRectF(rect()), SymbolWeight::regular, tint);
    }
};

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

GrabTextPreviewPanel::GrabTextPreviewPanel(QWidget *parent)
    : FloatingPanelFrame(kPanelCornerRadius, parent)
    , m_textView(new GrabTextInputView(this))
    , m_headerLabel(new QLabel(QStringLiteral("Grabbed text"), this))
    , m_hintLabel(new QLabel(QStringLiteral("↵ Enter to copy · Esc to cancel"), this))
    , m_copyButton(new QPushButton(QStringLiteral("Copy"), this))
    , m_closeButton(new CloseGlyphButton(this))
{
    m_headerLabel->setFont(PointFont::make(kTextFamily, 10, this, QFont::Bold));

    m_textView->setFont(PointFont::make(kMonospacedFamily, 12, this));
    m_textView->setFrameShape(QFrame::StyledPanel);
    m_textView->setFrameShadow(QFrame::Sunken);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textView->document()->setDocumentMargin(4);
    // The lambdas hold a guarded pointer, which turns null once the panel is destroyed, so a late
    // call does nothing.
    QPointer<GrabTextPreviewPanel> panel(this);
    m_textView->onCommit = [panel] {
        if (panel && panel->onCopy) {
            const auto copy = panel->onCopy;
            copy(panel->m_textView->string());
        }
    };
    m_textView->onCancel = [panel] {
        if (panel && panel->onCancel) {
            const auto cancel = panel->onCancel;
            cancel();
        }
    };

    m_hintLabel->setFont(PointFont::make(kTextFamily, 10, this));

    m_copyButton->setFont(PointFont::make(kTextFamily, 11, this, QFont::DemiBold));
    m_copyButton->setAutoDefault(false);
    connect(m_copyButton, &QPushButton::clicked, this, &GrabTextPreviewPanel::copyTapped);
    // Return anywhere in the panel copies; the text area answers Return itself first.
    auto *copyKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // Works only while the focus is on the panel or one of its children, so Return elsewhere in
    // the window is left alone.
    copyKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copyKey, &QShortcut::activated, this, &GrabTextPreviewPanel::copyTapped);

    m_closeButton->setAccessibleName(QStringLiteral("Cancel"));
    m_closeButton->setToolTip(QStringLiteral("Cancel (Esc)"));
    connect(m_closeButton, &QAbstractButton::clicked, this, &GrabTextPreviewPanel::closeTapped);

    applyColors();
    resize(kWidth, kInitialHeight);
    // A panel not yet shown gets its resizeEvent only when it is shown, so the children are placed
    // here directly; 150 - 56 leaves 94 for the text area.
    layoutParts(kInitialHeight - kChromeHeight);
}

int GrabTextPreviewPanel::textHeight(const QString &text)
{
    // A trailing newline counts as one more (empty) line.
    const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
    // Empty text is one line and gives 2 rows, 44 high; three lines give 4 rows, 76 high. From
    // seven lines on it stays at 8 rows, 140 high, and the text scrolls. Lines that wrap are not
    // counted. The cap is applied before the cast, so a huge count still fits an int.
    const int rows = int(std::min<qsizetype>(lines + 1, 8));
    return rows * 16 + 12;
}

void GrabTextPreviewPanel::present(const QString &text)
{
    m_textView->setPlainText(text);
    const int textHeight = GrabTextPreviewPanel::textHeight(text);
    resize(width(), textHeight + kChromeHeight);
    layoutParts(textHeight);
    m_textView->setFocus(Qt::OtherFocusReason);
    // Comes after setPlainText(), which would drop an earlier selection; typing now replaces the
    // whole text.
    m_textView->selectAll();
}

void GrabTextPreviewPanel::resizeEvent(QResizeEvent *event)
{
    FloatingPanelFrame::resizeEvent(event);
    // Reverses the sum made in present(), so both calls arrive at the same text height.
    layoutParts(height() - kChromeHeight);
}

void GrabTextPreviewPanel::changeEvent(QEvent *event)
{
    FloatingPanelFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// Rows measured from the top: the header and close button above the text area, the hint and the
// Copy button below it.
void GrabTextPreviewPanel::layoutParts(int textHeight)
{
    const int w = width();
    const int h = height();
    m_headerLabel->setGeometry(12, 6, w - 44, 14);
    m_closeButton->setGeometry(w - 26, 4, 18, 18);
    // Placed from the bottom: at height 150 with a text height of 94 the top is 22, just where the
    // close button ends, and 34 remain below for the hint row.
    m_textView->setGeometry(10, h - 34 - textHeight, w - 20, textHeight);
    m_hintLabel->setGeometry(12, h - 23, w - 70, 14);
    m_copyButton->setGeometry(w - 58, h - 26, 48, 20);
}

// Sets the palettes of the labels and not the panel's own, so it does not cause another
// PaletteChange here and loop through changeEvent(). The close button looks up its tint when it
// paints, so it needs only a repaint.
void GrabTextPreviewPanel::applyColors()
{
    setTextColor(m_headerLabel, SystemColors::resolved(SystemColor::secondaryLabel, this));
    setTextColor(m_hintLabel, SystemColors::resolved(SystemColor::tertiaryLabel, this));
    m_closeButton->update();
    update();
}

void GrabTextPreviewPanel::copyTapped()
{
    if (onCopy) {
        const auto copy = onCopy;
        // Read at the moment of copying, so the user's corrections are included.
        copy(m_textView->string());
    }
}

void GrabTextPreviewPanel::closeTapped()
{
    if (onCancel) {
        const auto cancel = onCancel;
        cancel();
    }
}
