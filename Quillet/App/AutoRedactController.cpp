#include "Quillet/App/AutoRedactController.h"

#include "Quillet/App/AutoRedactChip.h"
#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SystemColors.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

#include <cmath>

namespace {

const QString kTextFamily = QStringLiteral("DejaVu Sans");

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The small accent disc beside the title.
class AccentDot : public QWidget
{
public:
    explicit AccentDot(QWidget *parent)
        : QWidget(parent)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QuilletStyle::accent());
        painter.drawRoundedRect(QRectF(rect()), 4.5, 4.5);
    }
};

// One chip's entry: its label, how many proposals it counts and the style of the first of them.
struct ChipEntry
{
    QString label;
    int count = 0;
    bool low = false;
    bool added = false;
};

void bump(std::vector<ChipEntry> &entries, const QString &label, bool low, bool added)
{
    for (ChipEntry &entry : entries) {
        if (entry.label == label) {
            ++entry.count;
            return;
        }
    }
    entries.push_back({ label, 1, low, added });
}

} // namespace

AutoRedactController::AutoRedactController(QWidget *parent)
    : FloatingPanelFrame(kBarCornerRadius, parent)
    , m_titleLabel(new QLabel(QStringLiteral("Hide personal info"), this))
    , m_dot(new AccentDot(this))
    , m_countLabel(new QLabel(QString(), this))
    , m_chipsContainer(new QWidget(this))
    , m_redactButton(new QPushButton(QStringLiteral("Black it out"), this))
    , m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
{
    // Stacked in the order the parts are added: dot, title, count, chips, the two buttons.
    m_dot->stackUnder(m_titleLabel);

    m_titleLabel->setFont(PointFont::make(kTextFamily, 12, this, QFont::Bold));
    m_countLabel->setFont(PointFont::make(kTextFamily, 11, this));

    m_redactButton->setFont(PointFont::make(kTextFamily, 12, this, QFont::DemiBold));
    m_redactButton->setAutoDefault(false);
    connect(m_redactButton, &QPushButton::clicked, this, &AutoRedactController::commitTapped);
    // Return inside the bar is the button's key; the canvas answers Return itself while it has the
    // focus. A disabled button ignores it.
    auto *commitKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    commitKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(commitKey, &QShortcut::activated, m_redactButton, &QPushButton::click);
    auto *commitEnterKey = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    commitEnterKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(commitEnterKey, &QShortcut::activated, m_redactButton, &QPushButton::click);

    m_cancelButton->setFont(PointFont::make(kTextFamily, 12, this));
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &AutoRedactController::cancelTapped);

    m_chipsContainer->resize(kChipsWidth, 0);
    applyColors();
    resize(kWidth, kInitialHeight);
    layoutParts();
}

QString AutoRedactController::countText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" found · not hidden yet");
}

void AutoRedactController::update(const std::vector<RedactProposal> &with)
{
    m_countLabel->setText(countText(qsizetype(with.size())));
    m_redactButton->setEnabled(!with.empty());
    rebuildChips(with);
    layoutParts();
}

std::vector<AutoRedactChip *> AutoRedactController::chips() const
{
    std::vector<AutoRedactChip *> result;
    for (QObject *child : m_chipsContainer->children()) {
        if (auto *chip = qobject_cast<AutoRedactChip *>(child))
            result.push_back(chip);
    }
    return result;
}

void AutoRedactController::rebuildChips(const std::vector<RedactProposal> &proposals)
{
    // Deleted at once: a chip must not linger among the container's children until the event loop.
    for (AutoRedactChip *chip : chips())
        delete chip;

    std::vector<ChipEntry> entries;
    for (const RedactProposal &proposal : proposals) {
        if (proposal.cls)
            bump(entries, tag(*proposal.cls), isLowConfidence(*proposal.cls), false);
        else
            bump(entries, QStringLiteral("name"), false, true);
    }

    // Placed bottom-up in the container's own y-up space: the first row is the lowest and further
    // rows stack upward. Converted to widget coordinates once the height is known.
    struct Placed
    {
        AutoRedactChip *chip;
        int x;
        int y;
    };
    std::vector<Placed> placed;
    int x = 0;
    int y = 0;
    for (const ChipEntry &entry : entries) {
        auto *chip = new AutoRedactChip(QString::number(entry.count) + u' ' + entry.label,
            entry.low, entry.added, m_chipsContainer);
        if (x + chip->width() > kChipsWidth) {
            y += kChipRowHeight;
            x = 0;
        }
        placed.push_back({ chip, x, y });
        x += chip->width() + kChipGap;
    }
    const int rows = entries.empty() ? 0 : y / kChipRowHeight + 1;
    const int height = rows * kChipRowHeight;
    m_chipsContainer->resize(kChipsWidth, height);
    for (const Placed &each : placed) {
        each.chip->move(each.x, height - each.y - each.chip->height());
        each.chip->show();
    }
}

void AutoRedactController::resizeEvent(QResizeEvent *event)
{
    FloatingPanelFrame::resizeEvent(event);
    layoutParts();
}

void AutoRedactController::changeEvent(QEvent *event)
{
    FloatingPanelFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// The rectangles are the bar's own from its lower-left corner, turned into widget coordinates
// (y' = H - y - h).
void AutoRedactController::layoutParts()
{
    const int wanted = m_chipsContainer->height() + kChromeHeight;
    if (std::abs(height() - wanted) > 0.5)
        resize(width(), wanted); // comes back here through resizeEvent
    const int w = width();
    const int h = height();
    const auto place = [h](QWidget *part, int x, int y, int width, int height) {
        part->setGeometry(x, h - y - height, width, height);
    };
    place(m_dot, 12, h - 24, 9, 9);
    place(m_titleLabel, 26, h - 27, w - 38, 16);
    place(m_countLabel, 12, h - 47, w - 24, 14);
    place(m_chipsContainer, 11, 45, m_chipsContainer->width(), m_chipsContainer->height());
    place(m_cancelButton, 11, 11, 66, 24);
    place(m_redactButton, 81, 11, w - 92, 24);
}

void AutoRedactController::applyColors()
{
    setTextColor(m_titleLabel, SystemColors::resolved(SystemColor::label, this));
    setTextColor(m_countLabel, SystemColors::resolved(SystemColor::secondaryLabel, this));

    // The accent button: accent face, dark text. Inactive keeps the same colours, so the button
    // does not fade when the window loses focus.
    QPalette accentPalette = m_redactButton->palette();
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        accentPalette.setColor(group, QPalette::Button, QuilletStyle::accent());
        accentPalette.setColor(group, QPalette::ButtonText, QuilletStyle::onAccentText());
    }
    m_redactButton->setPalette(accentPalette);
    FloatingPanelFrame::update();
}

void AutoRedactController::commitTapped()
{
    if (onCommit) {
        const auto commit = onCommit;
        commit();
    }
}

void AutoRedactController::cancelTapped()
{
    if (onCancel) {
        const auto cancel = onCancel;
        cancel();
    }
}
