/*
 * Builds a popup frame with a name, a format and a quality row, and keeps it in step with three
 * stored values. refreshControls() copies those values into the widgets at each showing, and the
 * user's changes come back through formatChosen(), qualityMoved() and endEditing(), which store a
 * value before they report it. Format and quality are reported at once, but a name waits until its
 * editing ends. Return, loss of focus and hiding of the frame all lead to endEditing(), where
 * m_editing lets one of them commit.
 */
#include "Quillet/App/SaveOptionsPopover.h"

#include "Quillet/App/FractionalSlider.h"
#include "Quillet/App/SegmentedPicker.h"
#include "Quillet/App/ToolOptionsPopover.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SystemColors.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kTextFamily = QStringLiteral("DejaVu Sans");
// The width is also the least that show() allows; the height holds only until the first
// adjustSize().
constexpr int kInitialWidth = 280;
constexpr int kInitialHeight = 118;
constexpr int kInset = 14;
constexpr int kRowSpacing = 10;
constexpr int kItemSpacing = 8;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Narrower than QString::trimmed(), which would take line breaks off too; usableName() has its own
// rule for those. Text of nothing but blanks leaves start equal to end and gives an empty string.
QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The longest run of whole characters from the start that fits in `bytes` of UTF-8.
QString cutToBytes(const QString &text, int bytes)
{
    if (text.toUtf8().size() <= bytes)
        return text;
    // Grapheme boundaries keep a surrogate pair, or a letter and its combining marks, in one
    // piece. With a limit of 250, 249 ASCII letters and a two-byte "é" make 251 bytes, so the cut
    // falls after the 249 letters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    // The finder starts at 0 and returns -1 past the end, which ends the loop. If even the first
    // character is too long, `fits` stays 0 and the result is empty.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (text.left(at).toUtf8().size() > bytes)
            break;
        fits = at;
    }
    return text.left(fits);
}

// The row's layout later moves the label from `parent` to the row's own widget, so it is hidden
// along with that row.
QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(PointFont::make(kTextFamily, 11, parent));
    QPalette palette = label->palette();
    palette.setColor(
        QPalette::WindowText, SystemColors::resolved(SystemColor::secondaryLabel, parent));
    label->setPalette(palette);
    return label;
}

QHBoxLayout *row(QWidget *parent)
{
    auto *layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kItemSpacing);
    return layout;
}

} // namespace

SaveOptionsPopover::SaveOptionsPopover(std::function<void(const QString &)> onFilenameChange,
    std::function<void(Format)> onFormatChange, std::function<void(double)> onJpgQualityChange,
    QObject *parent)
    : QObject(parent)
    , m_onFilenameChange(std::move(onFilenameChange))
    , m_onFormatChange(std::move(onFormatChange))
    , m_onJpgQualityChange(std::move(onJpgQualityChange))
{
    buildContent();
}

SaveOptionsPopover::~SaveOptionsPopover()
{
    // Closing now would report a pending name into an owner that is going away.
    m_editing = false;
    // The frame is destroyed after this body, when members declared after it, such as
    // m_currentFilename, are already gone. A Hide event or an editingFinished reaching this object
    // then would use them.
    m_popover->removeEventFilter(this);
    m_filenameField->removeEventFilter(this);
    m_filenameField->disconnect(this);
}

// The frame has no Qt parent, so the unique_ptr alone owns it; the widgets below belong to the
// frame through their parents, and the raw pointers to them must not be deleted.
void SaveOptionsPopover::buildContent()
{
    // A popup closes when the user clicks outside it.
    m_popover = std::make_unique<QFrame>(nullptr, Qt::Popup);
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->resize(kInitialWidth, kInitialHeight);
    m_popover->installEventFilter(this);
    QWidget *view = m_popover.get();

    auto *stack = new QVBoxLayout(view);
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    stack->setSpacing(kRowSpacing);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *nameRow = new QWidget(view);
    QHBoxLayout *nameLayout = row(nameRow);
    nameLayout->addWidget(rowLabel(QStringLiteral("Name"), view));
    m_filenameField = new QLineEdit(nameRow);
    m_filenameField->setFont(PointFont::make(kTextFamily, 12, view));
    m_filenameField->setPlaceholderText(QStringLiteral("Filename"));
    m_filenameField->setToolTip(QStringLiteral("Used for Save"));
    m_filenameField->setFixedWidth(200);
    m_filenameField->installEventFilter(this);
    // textEdited comes from the user's edits and not from setText(), so filling the field from
    // code never marks a name as pending.
    connect(m_filenameField, &QLineEdit::textEdited, this, [this] { m_editing = true; });
    connect(m_filenameField, &QLineEdit::editingFinished, this, &SaveOptionsPopover::endEditing);
    nameLayout->addWidget(m_filenameField);
    stack->addWidget(nameRow, 0, Qt::AlignLeft);

    auto *formatRow = new QWidget(view);
    QHBoxLayout *formatLayout = row(formatRow);
    formatLayout->addWidget(rowLabel(QStringLiteral("Format"), view));
    // The order matters: everywhere else here index 0 stands for PNG and 1 for JPG.
    m_formatControl
        = new SegmentedPicker({ QStringLiteral("PNG"), QStringLiteral("JPG") }, formatRow);
    m_formatControl->setLabelFont(PointFont::make(kTextFamily, 11, view));
    m_formatControl->setToolTip(QStringLiteral("Export format"));
    m_formatControl->setSelectedIndex(0);
    m_formatControl->onSelect = [this](int segment) { formatChosen(segment); };
    formatLayout->addWidget(m_formatControl);
    stack->addWidget(formatRow, 0, Qt::AlignLeft);

    m_qualityRow = new QWidget(view);
    QHBoxLayout *qualityLayout = row(m_qualityRow);
    qualityLayout->addWidget(rowLabel(QStringLiteral("Quality"), view));
    m_jpgQualitySlider = new FractionalSlider(m_qualityRow);
    m_jpgQualitySlider->setBounds(kMinimumQuality, kMaximumQuality);
    m_jpgQualitySlider->setDoubleValue(m_currentQuality);
    // Three marks over the range, which the knob does not snap to.
    m_jpgQualitySlider->setTickPosition(QSlider::TicksBelow);
    m_jpgQualitySlider->setTickInterval(FractionalSlider::kSteps / 2);
    m_jpgQualitySlider->setFixedWidth(130);
    m_jpgQualitySlider->setToolTip(QStringLiteral("JPG quality (50–100%)"));
    connect(
        m_jpgQualitySlider, &FractionalSlider::valueMoved, this, &SaveOptionsPopover::qualityMoved);
    qualityLayout->addWidget(m_jpgQualitySlider);
    m_jpgQualityLabel = rowLabel(percentText(m_currentQuality), view);
    m_jpgQualityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_jpgQualityLabel->setFixedWidth(38);
    qualityLayout->addWidget(m_jpgQualityLabel);
    stack->addWidget(m_qualityRow, 0, Qt::AlignLeft);
    m_qualityRow->setVisible(false);
}

void SaveOptionsPopover::show(QWidget *anchor)
{
    // This must precede adjustSize(), since it decides whether the quality row takes up space, and
    // the size must be final before place() reads it.
    refreshControls();
    m_popover->adjustSize();
    m_popover->resize(std::max(m_popover->width(), kInitialWidth), m_popover->height());
    m_anchor = anchor;
    if (anchor)
        place(anchor);
    m_popover->show();
    m_popover->raise();
}

void SaveOptionsPopover::close()
{
    m_popover->close();
}

bool SaveOptionsPopover::isShown() const
{
    return m_popover->isVisible();
}

void SaveOptionsPopover::refreshControls()
{
    m_filenameField->setText(m_currentFilename);
    m_editing = false;
    m_formatControl->setSelectedIndex(m_currentFormat == Format::jpg ? 1 : 0);
    m_jpgQualitySlider->setDoubleValue(m_currentQuality);
    m_jpgQualityLabel->setText(percentText(m_currentQuality));
    m_qualityRow->setVisible(m_currentFormat == Format::jpg);
}

// Above the anchor, as the preferred edge asks, or below it when its screen has no room above.
void SaveOptionsPopover::place(QWidget *anchor)
{
    // The frame is a window of its own, so it is placed in global coordinates.
    const QRect at(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen *screen = QGuiApplication::screenAt(at.center());
    if (!screen)
        screen = anchor->screen();
    const QRect area
        = screen ? screen->availableGeometry() : QRect(at.topLeft(), m_popover->size());
    m_popover->setGeometry(
        ToolOptionsPopover::placement(at, m_popover->size(), RectEdge::maxY, area));
}

void SaveOptionsPopover::setInitialFormat(Format format)
{
    m_currentFormat = format;
    m_formatControl->setSelectedIndex(format == Format::jpg ? 1 : 0);
    m_qualityRow->setVisible(format == Format::jpg);
}

// Takes the name as given, without usableName(), and drops a name being typed: with m_editing
// cleared, a later hide commits nothing.
void SaveOptionsPopover::updateFilename(const QString &name)
{
    m_currentFilename = name;
    m_filenameField->setText(name);
    m_editing = false;
}

void SaveOptionsPopover::formatChosen(int segment)
{
    m_currentFormat = segment == 1 ? Format::jpg : Format::png;
    m_qualityRow->setVisible(m_currentFormat == Format::jpg);
    // A hidden frame needs no new size here, as show() works it out. A visible one is placed again
    // because a frame above its anchor has to move its top edge when its height changes.
    if (m_popover->isVisible()) {
        m_popover->adjustSize();
        if (m_anchor)
            place(m_anchor);
    }
    if (m_onFormatChange)
        m_onFormatChange(m_currentFormat);
}

void SaveOptionsPopover::qualityMoved(double quality)
{
    m_currentQuality = quality;
    m_jpgQualityLabel->setText(percentText(quality));
    if (m_onJpgQualityChange)
        m_onJpgQualityChange(quality);
}

// The field keeps what was typed until the next showing; only an unusable name is put back.
void SaveOptionsPopover::endEditing()
{
    if (!m_editing)
        return;
    // Cleared before anything is reported: Return leads here directly, and again through the loss
    // of focus and the hide, yet the name is reported once.
    m_editing = false;
    const std::optional<QString> name = usableName(m_filenameField->text());
    if (!name) {
        m_filenameField->setText(m_currentFilename);
        return;
    }
    m_currentFilename = *name;
    if (m_onFilenameChange)
        m_onFilenameChange(m_currentFilename);
}

bool SaveOptionsPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_filenameField && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Commits before closing; returning true then keeps the key from the line edit.
            endEditing();
            m_filenameField->clearFocus();
            m_popover->close();
            return true;
        }
    }
    // However the popover closes, a name being typed is committed, not lost.
    if (watched == m_popover.get() && event->type() == QEvent::Hide)
        endEditing();
    return QObject::eventFilter(watched, event);
}

std::optional<QString> SaveOptionsPopover::usableName(const QString &text)
{
    QString name = trimmedBlanks(text);
    for (QChar &c : name) {
        if (c == u'/')
            c = u'-';
        else if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    // Trimmed again because a control character at either end has just become a space: "\na/b"
    // turns into " a-b" and then "a-b". The tests for unusable names come last, so a lone line
    // break ends up empty and is refused.
    name = cutToBytes(trimmedBlanks(name), kMaximumNameBytes);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    return name;
}

QString SaveOptionsPopover::percentText(double quality)
{
    // Rounding matters even for whole percentages: 0.57 * 100 falls just below 57 in binary, and
    // truncation would show 56%.
    return QString::number(std::lround(quality * 100)) + QStringLiteral("%");
}
