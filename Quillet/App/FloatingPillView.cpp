/*
 * Draws a rounded bar of style controls that fades in and out. apply() stores a configuration,
 * fills and shows the controls it asks for, places them from left to right and returns the width
 * they need, which the caller gives to the widget. The slots for the user's input update the
 * pill's own state first and then call the matching std::function, if one is set. Showing and
 * hiding run through one animation, whose values reach the graphics effect through setAlpha(). The
 * stored configuration and the divider's hidden flag drive both the width sum and the layout, so
 * those two must change together.
 */
#include "Quillet/App/FloatingPillView.h"

#include "Quillet/App/ColorWell.h"
#include "Quillet/App/FractionalSlider.h"
#include "Quillet/App/SegmentedPicker.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SystemColors.h"

#include <QCheckBox>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <cmath>

// The pill's shadow, drawn at the pill's fading opacity together with the pill itself: a widget
// takes one graphics effect, and both must fade.
class PillEffect : public QGraphicsDropShadowEffect
{
public:
    explicit PillEffect(QObject *parent)
        : QGraphicsDropShadowEffect(parent)
    { }

    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void draw(QPainter *painter) override
    {
        painter->save();
        // Multiplying keeps any opacity the painter already carries, and save/restore stops the
        // factor leaking into later drawing.
        painter->setOpacity(painter->opacity() * m_opacity);
        QGraphicsDropShadowEffect::draw(painter);
        painter->restore();
    }

private:
    double m_opacity = 1;
};

namespace {

const QString kTextFamily = QStringLiteral("DejaVu Sans");
// A step is how far x moves on after a control, its side or width plus the gap: swatches are 18
// wide and 22 apart, so 4 points stay free between them. The well's step of 28 leaves 6 and the
// slider's step of 100 leaves 10.
constexpr int kInset = 14;
constexpr int kSwatchStep = 22;
constexpr int kSwatchSide = 18;
constexpr int kWellSide = 22;
constexpr int kWellStep = 28;
constexpr int kDividerStep = 11;
constexpr int kSliderWidth = 90;
constexpr int kSliderStep = 100;
constexpr int kToggleGap = 6;
constexpr int kGlyphControlWidth = 96;
// Measured from the left edge of the glyph picker: 96 for the picker and a gap of 6. The button
// then ends at 102 + 38 = 140, and kGlyphStep adds a gap of 6 to reach 146.
constexpr int kEmojiButtonOffset = 102;
constexpr int kEmojiButtonWidth = 38;
constexpr int kGlyphStep = 146;
constexpr int kRightEnd = 8;

// The comparison is strict and per component: 0.93 matches 0.92, while 0.95 is 0.03 away and does
// not.
bool within(double a, double b)
{
    return std::abs(a - b) < FloatingPillView::kMatchTolerance;
}

} // namespace

PillSwatchButton::PillSwatchButton(const RgbaF &color, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
{
    setToolTip(hexTooltip(color));
}

QString PillSwatchButton::hexTooltip(const RgbaF &color)
{
    // Components are expected in 0 to 1, since nothing clamps them here. The first swatch's 0.92
    // and 0.18 give 234.6 and 45.9, so 235 and 46, and the text "#EB2E2E".
    const auto byte = [](double c) { return int(std::round(c * 255)); };
    return QString::asprintf("#%02X%02X%02X", byte(color.red), byte(color.green), byte(color.blue));
}

void PillSwatchButton::setSelectedSwatch(bool selected)
{
    m_selected = selected;
    update();
}

void PillSwatchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // The disc shrinks while selected to make room for the ring. The ring's 2-point pen is centred
    // 0.5 inside the edge and so reaches in to 1.5, which leaves a visible gap before the disc at
    // 3.
    const double inset = m_selected ? 3 : 2;
    QColor outline(Qt::black);
    outline.setAlphaF(0.25f);
    painter.setPen(QPen(outline, 0.5));
    painter.setBrush(m_color.toQColor());
    painter.drawEllipse(bounds.adjusted(inset, inset, -inset, -inset));
    if (m_selected) {
        painter.setPen(QPen(SystemColors::resolved(SystemColor::controlAccent, this), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

FloatingPillView::FloatingPillView(QWidget *parent)
    : QWidget(parent)
{
    m_effect = new PillEffect(this);
    m_effect->setColor(QColor(0, 0, 0, 46)); // black at 0.18
    m_effect->setBlurRadius(8);
    m_effect->setOffset(0, 2); // two points down on screen
    setGraphicsEffect(m_effect);

    // The duration is the same for every fade, also for one that starts halfway.
    m_fade.setDuration(kFadeMilliseconds);
    connect(&m_fade, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { setAlpha(value.toDouble()); });
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        // Only a fade-out that really ended at 0 hides; a show since then has won.
        if (m_fade.endValue().toDouble() == 0 && m_alpha == 0)
            QWidget::setVisible(false);
    });

    // build() comes first because applyColors() writes to the divider's palette. The pill then
    // starts at alpha 0 and hidden, so the first show() fades in from nothing.
    build();
    applyColors();
    setAlpha(0);
    QWidget::setVisible(false);
}

void FloatingPillView::build()
{
    // The buttons are made in the order of swatchColors, so an index from matchingSwatch() is also
    // an index into m_swatchButtons. The pill owns them as their parent; the vector only refers to
    // them.
    for (const RgbaF &color : swatchColors) {
        auto *swatch = new PillSwatchButton(color, this);
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { swatchClicked(swatch); });
        m_swatchButtons.push_back(swatch);
    }
    m_swatchButtons.front()->setSelectedSwatch(true);

    m_customWell = new ColorWell(this);
    m_customWell->setColor(SystemColors::resolved(SystemColor::systemTeal, this));
    m_customWell->setToolTip(QStringLiteral("Custom color…"));
    connect(m_customWell, &ColorWell::colorChanged, this, &FloatingPillView::customWellChanged);

    m_divider = new QWidget(this);
    // The divider has no painting of its own: this fills it with its palette's Window colour,
    // which applyColors() sets.
    m_divider->setAutoFillBackground(true);

    m_sizeSlider = new FractionalSlider(this);
    // The bounds must come before the value, because the slider clamps: with its initial range of
    // 0 to 1, a value of 3.5 would end as 1.
    m_sizeSlider->setBounds(1, 16);
    m_sizeSlider->setDoubleValue(3.5);
    m_sizeSlider->setToolTip(QStringLiteral("Size"));
    // The callback is looked up at each move, so it may be set or replaced after construction.
    connect(m_sizeSlider, &FractionalSlider::valueMoved, this, [this](double value) {
        if (onSizeChange)
            onSizeChange(value);
    });

    m_toggleButton = new QCheckBox(QStringLiteral("Halo"), this);
    m_toggleButton->setFont(PointFont::make(kTextFamily, 11, this));
    // clicked, not toggled: setChecked() in apply() emits toggled but not clicked, so applying a
    // value is not reported as a change by the user.
    connect(m_toggleButton, &QCheckBox::clicked, this, &FloatingPillView::toggleClicked);

    m_bgColorWell = new ColorWell(this);
    m_bgColorWell->setColor(Qt::black);
    m_bgColorWell->setSupportsAlpha(true);
    m_bgColorWell->setToolTip(QStringLiteral("Text background color"));
    connect(m_bgColorWell, &ColorWell::colorChanged, this, [this](const QColor &color) {
        if (onBackgroundColorChange)
            onBackgroundColorChange(RgbaF::fromQColor(color));
    });

    m_glyphControl = new SegmentedPicker(
        { QStringLiteral("✓"), QStringLiteral("✗"), QStringLiteral("?") }, this);
    m_glyphControl->setLabelFont(PointFont::make(kTextFamily, 12, this, QFont::DemiBold));
    m_glyphControl->setToolTip(QStringLiteral("Stamp symbol (M also cycles)"));
    m_glyphControl->setSelectedIndex(0);
    m_glyphControl->onSelect = [this](int segment) { glyphChosen(segment); };

    m_emojiGridButton = new QPushButton(QString::fromUtf8("\U0001F600"), this);
    QFont emoji = PointFont::make(kTextFamily, 13, this);
    // The families are tried in order, so the text font serves only where the emoji font is
    // missing or lacks the character.
    emoji.setFamilies({ QStringLiteral("Noto Color Emoji"), kTextFamily });
    m_emojiGridButton->setFont(emoji);
    m_emojiGridButton->setToolTip(QStringLiteral("All stamps and emoji"));
    connect(m_emojiGridButton, &QPushButton::clicked, this, [this] {
        if (onShowStampGrid)
            onShowStampGrid(m_emojiGridButton);
    });
}

double FloatingPillView::apply(const PillConfig &config, const RgbaF &color, double sizeValue,
    double sizeMinimum, double sizeMaximum, bool toggleValue, StampGlyph stampGlyph,
    const RgbaF &backgroundColor)
{
    // Stored before anything else, since layoutControls() and requiredWidth() at the end read it
    // from the member.
    m_currentConfig = config;
    m_currentToggle = config.toggle;
    // Set before setDoubleValue() below, which clamps the new value into whatever range the slider
    // has at that moment.
    m_sizeSlider->setBounds(sizeMinimum, sizeMaximum);

    for (PillSwatchButton *swatch : m_swatchButtons)
        swatch->setVisible(config.showsSwatches);
    m_customWell->setVisible(config.showsSwatches);
    m_sizeSlider->setVisible(config.showsSize);
    m_sizeSlider->setToolTip(config.sizeIsDim ? QStringLiteral("Dim") : QStringLiteral("Size"));
    // The line separates the swatches from what follows, so swatches on their own get none.
    m_divider->setVisible(
        config.showsSwatches && (config.showsSize || config.toggle || config.showsStampGlyphs));
    m_toggleButton->setVisible(config.toggle.has_value());
    m_bgColorWell->setVisible(config.showsBackgroundColor);
    m_glyphControl->setVisible(config.showsStampGlyphs);
    m_emojiGridButton->setVisible(config.showsStampGlyphs);

    if (config.showsBackgroundColor) {
        m_bgColorWell->setColor(backgroundColor.toQColor());
        // The background colour can be edited only while the toggle is on; toggleClicked() keeps
        // this up for later clicks on the halo toggle.
        m_bgColorWell->setEnabled(toggleValue);
    }
    if (config.showsSwatches)
        setSelectedColor(color);
    if (config.showsSize)
        m_sizeSlider->setDoubleValue(sizeValue);
    if (config.toggle) {
        m_toggleButton->setText(checkboxTitle(*config.toggle));
        m_toggleButton->setChecked(toggleValue);
        // The width depends on the title just set. It is fixed here because both the layout and
        // the width sum read it back from the button.
        m_toggleButton->resize(m_toggleButton->sizeHint().width(), kSwatchSide);
    }
    if (config.showsStampGlyphs) {
        switch (stampGlyph) {
        case StampGlyph::check:
            m_glyphControl->setSelectedIndex(0);
            break;
        case StampGlyph::cross:
            m_glyphControl->setSelectedIndex(1);
            break;
        case StampGlyph::question:
            m_glyphControl->setSelectedIndex(2);
            break;
        // Any other stamp has no segment of its own, so none is marked.
        default:
            m_glyphControl->setSelectedIndex(std::nullopt);
            break;
        }
    }
    // Called directly because a resize event comes only if the caller really changes the size; a
    // new configuration of the same width would otherwise keep the old positions.
    layoutControls();
    return requiredWidth();
}

// The swatches lie further apart than twice the tolerance in at least one component, so at most
// one can match and their order does not matter. For example (0.93, 0.17, 0.18) gives index 0, but
// (0.92, 0.18, 0.21) gives none because blue is 0.03 off.
std::optional<int> FloatingPillView::matchingSwatch(const RgbaF &color)
{
    for (size_t i = 0; i < swatchColors.size(); ++i) {
        const RgbaF &swatch = swatchColors[i];
        if (within(swatch.red, color.red) && within(swatch.green, color.green)
            && within(swatch.blue, color.blue))
            return int(i);
    }
    return std::nullopt;
}

void FloatingPillView::setSelectedColor(const RgbaF &color)
{
    const std::optional<int> match = matchingSwatch(color);
    clearSwatchSelection();
    // On a match the custom well keeps its earlier colour. Otherwise no swatch stays ringed and
    // the well shows the colour.
    if (match && size_t(*match) < m_swatchButtons.size())
        m_swatchButtons[size_t(*match)]->setSelectedSwatch(true);
    else
        m_customWell->setColor(color.toQColor());
}

void FloatingPillView::clearSwatchSelection()
{
    for (PillSwatchButton *swatch : m_swatchButtons)
        swatch->setSelectedSwatch(false);
}

// Adds up the same steps that layoutControls() walks, so a change to one needs the same change in
// the other. With swatches and size: 14 + (22 × 6 + 22 + 6) + 11 + 100 + 8 = 293. Before the first
// apply() only the two ends count, 22.
double FloatingPillView::requiredWidth() const
{
    if (!m_currentConfig)
        return kInset + kRightEnd;
    const PillConfig &config = *m_currentConfig;
    double width = kInset;
    if (config.showsSwatches)
        width += kSwatchStep * double(m_swatchButtons.size()) + kWellSide + 6;
    if (!m_divider->isHidden())
        width += kDividerStep;
    if (config.showsSize)
        width += kSliderStep;
    if (config.toggle)
        width += m_toggleButton->width() + kToggleGap;
    if (config.showsBackgroundColor)
        width += kWellStep;
    if (config.showsStampGlyphs)
        width += kGlyphStep;
    return width + kRightEnd;
}

void FloatingPillView::layoutControls()
{
    // Controls are centred vertically by their height: in a pill 36 high, those of 18 start at y 9
    // and those of 22 at y 7.
    const int h = height();
    const int y18 = (h - 18) / 2;
    const int y22 = (h - 22) / 2;
    // x is the left edge of the next control. With swatches and size, the swatches start at 14, 36
    // and so on to 124, the well at 146, the divider at 174 and the slider at 185; x ends at 285,
    // and the right end of 8 makes 293.
    int x = kInset;
    if (m_currentConfig && m_currentConfig->showsSwatches) {
        for (PillSwatchButton *swatch : m_swatchButtons) {
            if (swatch->isHidden())
                continue;
            swatch->setGeometry(x, y18, kSwatchSide, kSwatchSide);
            x += kSwatchStep;
        }
        m_customWell->setGeometry(x, y22, kWellSide, kWellSide);
        x += kWellStep;
    }
    // isHidden() tells whether the divider itself was hidden, not whether it is on screen, so this
    // also works while the pill is not shown.
    if (!m_divider->isHidden()) {
        m_divider->setGeometry(x, 8, 1, h - 16);
        x += kDividerStep;
    }
    // A resize can arrive before the first apply(), when there is no configuration to read.
    if (!m_currentConfig)
        return;
    const PillConfig &config = *m_currentConfig;
    if (config.showsSize) {
        m_sizeSlider->setGeometry(x, y18, kSliderWidth, 18);
        x += kSliderStep;
    }
    if (config.toggle) {
        const int w = m_toggleButton->width();
        m_toggleButton->setGeometry(x, y18, w, 18);
        x += w + kToggleGap;
    }
    if (config.showsBackgroundColor) {
        m_bgColorWell->setGeometry(x, y22, kWellSide, kWellSide);
        x += kWellStep;
    }
    if (config.showsStampGlyphs) {
        m_glyphControl->setGeometry(x, y22, kGlyphControlWidth, 22);
        m_emojiGridButton->setGeometry(x + kEmojiButtonOffset, y22, kEmojiButtonWidth, 22);
    }
}

// A fade-out that has not moved the alpha yet still counts: the show must turn it round, or a
// hide and a show in the same turn of the event loop (a quick tool switch) would end hidden.
void FloatingPillView::show()
{
    const bool fadingOut = isFading() && m_fade.endValue().toDouble() == 0;
    // A fade-in still under way does not return here; it starts again from the alpha it has
    // reached.
    if (!isHidden() && m_alpha == 1 && !fadingOut)
        return;
    // The widget must be visible for the fade to be seen. Its alpha is still the old one, so it
    // does not flash up at full strength.
    QWidget::setVisible(true);
    fadeTo(1);
}

bool FloatingPillView::isFading() const
{
    // True for a fade in either direction; show() looks at the end value to tell them apart.
    return m_fade.state() == QAbstractAnimation::Running;
}

void FloatingPillView::hide()
{
    if (isHidden())
        return;
    // The pill stays a visible widget during the fade, and the finished handler hides it at the
    // end.
    fadeTo(0);
}

void FloatingPillView::fadeTo(double target)
{
    m_fade.stop();
    // Starting from the present alpha lets a fade turn round without a jump: a hide at 0.4 runs
    // from 0.4 to 0. Stopping early does not emit finished, so the interrupted fade cannot hide
    // the pill.
    m_fade.setStartValue(m_alpha);
    m_fade.setEndValue(target);
    m_fade.start();
}

// The one place that changes the alpha, which keeps m_alpha equal to the opacity that is drawn.
void FloatingPillView::setAlpha(double alpha)
{
    m_alpha = alpha;
    m_effect->setOpacity(alpha);
}

void FloatingPillView::swatchClicked(PillSwatchButton *swatch)
{
    // The ring moves before the callback runs, so a receiver that reads the pill sees the new
    // selection. Clicking the swatch that is already selected reports its colour again.
    clearSwatchSelection();
    swatch->setSelectedSwatch(true);
    if (onPickColor)
        onPickColor(swatch->color());
}

void FloatingPillView::customWellChanged(const QColor &color)
{
    // A colour from the well leaves every swatch unringed, even when it equals one;
    // setSelectedColor() would ring it.
    clearSwatchSelection();
    if (onPickColor)
        onPickColor(RgbaF::fromQColor(color));
}

// The halo's well follows the checkbox before anyone hears of the change.
void FloatingPillView::toggleClicked()
{
    if (!m_currentToggle)
        return;
    const bool on = m_toggleButton->isChecked();
    // Other toggles do not touch the background well.
    if (*m_currentToggle == PillConfig::Toggle::halo)
        m_bgColorWell->setEnabled(on);
    if (onToggleChange)
        onToggleChange(*m_currentToggle, on);
}

void FloatingPillView::glyphChosen(int segment)
{
    // The reverse of the switch in apply(): 0 is check, 1 is cross, 2 is question. Any other
    // number also gives check.
    const StampGlyph glyph = segment == 2 ? StampGlyph::question
        : segment == 1                    ? StampGlyph::cross
                                          : StampGlyph::check;
    if (onStampGlyphChange)
        onStampGlyphChange(glyph);
}

void FloatingPillView::applyColors()
{
    m_background = SystemColors::resolved(SystemColor::controlBackground, this);
    m_background.setAlphaF(0.97f);
    m_border = SystemColors::resolved(SystemColor::separator, this);
    QPalette divider = m_divider->palette();
    // The divider shares the border's colour. Its palette change goes to the divider, not to the
    // pill, so changeEvent() is not entered again from here.
    divider.setColor(QPalette::Window, m_border);
    m_divider->setPalette(divider);
    update();
}

void FloatingPillView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_border, 1));
    painter.setBrush(m_background);
    // The 1-point pen is centred on the outline, so moving that in by half a point keeps the whole
    // border inside the widget.
    painter.drawRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
}

void FloatingPillView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Vertical positions and the divider's length depend on the height; the width does not move
    // anything.
    layoutControls();
}

void FloatingPillView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The background and border colours are cached, so without this they would stay those of the
    // old palette.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// Taken here: a press on the pill never reaches the canvas or the window below it.
void FloatingPillView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}
