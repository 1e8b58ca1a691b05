/*
 * Builds the preferences form and keeps it in step with the store. Each section builder first sets
 * a control from the stored value and only then connects the handler that writes changes back, so
 * building the form stores nothing. The save folder is also held in a member that its label and
 * the Reset button are drawn from, and launch at login goes to the login item instead of the
 * store. Captions carry a tone in a dynamic property, which the colouring pass reads after
 * construction and again on each palette change.
 */
#include "Quillet/Settings/SettingsView.h"

#include "Quillet/Export/MarginColor.h"
#include "Quillet/Platform/GlobalShortcut.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SessionCapabilities.h"
#include "Quillet/Platform/ShortcutRecorder.h"
#include "Quillet/Platform/SystemColors.h"
#include "Quillet/Platform/UserDefaults.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double kCaptionPoints = 10;
// Serves both as the label's maximum width and as the width its text is elided to. If the two
// differed, the label could cut off text that elision had let through.
constexpr int kSaveLocationMaxWidth = 220;
// Marks the labels that applyColors() tints. Labels without this property, such as the row titles
// QFormLayout makes, keep their normal colour.
const char *const kCaptionProperty = "quilletCaption";

// Kept in the property as a plain int, so a reader has to cast before comparing.
enum class CaptionTone { secondary, error };

UserDefaults &store()
{
    return UserDefaults::standard();
}

} // namespace

// A missing save location becomes the empty string, which stands for the default folder. Both
// members are set before the body runs because the output and startup sections read them while
// they are built.
SettingsView::SettingsView(GlobalShortcut *shortcut, LaunchAtLogin loginItem, QWidget *parent)
    : QWidget(parent)
    , m_loginItem(std::move(loginItem))
    , m_saveLocation(store().string(UserPreferences::Key::saveLocation).value_or(QString()))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildHotkeySection(shortcut));
    layout->addWidget(buildCaptureSection());
    layout->addWidget(buildOutputSection());
    layout->addWidget(buildStartupSection());
    layout->addStretch(1);
    // Has to follow the four builders: it searches for labels that already exist and uses the
    // Reset button without a null check.
    applyColors();
}

QWidget *SettingsView::buildHotkeySection(GlobalShortcut *shortcut)
{
    auto *section = new QGroupBox(QStringLiteral("Hotkey"), this);
    auto *form = new QFormLayout(section);
    m_recorder = new ShortcutRecorder(shortcut, section);
    m_recorder->setObjectName(QStringLiteral("captureRegionRecorder"));
    form->addRow(QStringLiteral("Capture region:"), m_recorder);

    // The signal below reports only later changes, so an error the recorder already has is read
    // here.
    m_shortcutError = caption(m_recorder->errorText());
    m_shortcutError->setObjectName(QStringLiteral("shortcutError"));
    // Replaces the secondary tone that caption() has just set.
    m_shortcutError->setProperty(kCaptionProperty, int(CaptionTone::error));
    m_shortcutError->setVisible(!m_recorder->errorText().isEmpty());
    form->addRow(m_shortcutError);
    connect(m_recorder, &ShortcutRecorder::errorTextChanged, this, [this](const QString &text) {
        m_shortcutError->setText(text);
        m_shortcutError->setVisible(!text.isEmpty());
    });

    // Where the session cannot bind a global key the row stays, disabled, and says why.
    if (const SessionCapability can = SessionCapabilities::current().globalShortcut;
        !can.available) {
        m_recorder->setEnabled(false);
        QLabel *reason = caption(can.reason);
        reason->setObjectName(QStringLiteral("shortcutUnavailable"));
        form->addRow(reason);
    }

    form->addRow(
        caption(QStringLiteral("Default: Ctrl+Shift+S. Rebind here if it conflicts with Save As in "
                               "other apps. Clicking the field starts recording a NEW shortcut — "
                               "press Esc to keep the current one.")));
    return section;
}

QWidget *SettingsView::buildCaptureSection()
{
    auto *section = new QGroupBox(QStringLiteral("Capture"), this);
    auto *form = new QFormLayout(section);

    // The value is in the text font, whose figures all have one width.
    m_timedSnapDelay = new QSpinBox(section);
    m_timedSnapDelay->setObjectName(QStringLiteral("timedSnapDelay"));
    m_timedSnapDelay->setRange(1, 60);
    m_timedSnapDelay->setSingleStep(1);
    m_timedSnapDelay->setSuffix(QStringLiteral(" s"));
    // With tracking on, typing 45 would report 4 and then 45, and both would be stored. With it
    // off, a typed number is reported when editing ends.
    m_timedSnapDelay->setKeyboardTracking(false);
    // The clamp works on 64 bits, before the cast to int: a stored 4294967301 shows as 60, whereas
    // casting first would typically wrap it to 5. A stored 0 shows as 1 but stays 0 in the store
    // until the user changes the field.
    m_timedSnapDelay->setValue(int(std::clamp<qint64>(UserPreferences::timedSnapDelay(), 1, 60)));
    connect(m_timedSnapDelay, &QSpinBox::valueChanged, this,
        [](int seconds) { store().setInteger(UserPreferences::Key::timedSnapDelay, seconds); });
    form->addRow(QStringLiteral("Timed-snap countdown:"), m_timedSnapDelay);
    form->addRow(caption(QStringLiteral(
        "How long to wait before a Timed Snap fires. Pick what you actually wait for.")));

    // The key is both the checkbox's object name and the place its state is stored. The toggled
    // handler outlives this function, so it holds its own QString copy of the key and none of the
    // references captured here.
    auto addToggle = [&](const QString &text, QStringView key, bool value) {
        auto *toggle = new QCheckBox(text, section);
        toggle->setObjectName(key.toString());
        toggle->setChecked(value);
        connect(toggle, &QCheckBox::toggled, this,
            [key = key.toString()](bool on) { store().setBool(key, on); });
        form->addRow(toggle);
    };
    addToggle(QStringLiteral("Use the system selector for captures"),
        UserPreferences::Key::useSystemCaptureSelector, UserPreferences::useSystemSelector());
    form->addRow(caption(
        QStringLiteral("Escape hatch: if Quillét's own capture overlay ever misbehaves, this "
                       "switches to the standard system picker (the desktop's own selector). Leave "
                       "off normally.")));
    form->addRow(caption(QStringLiteral(
        "Off = Quillét's dimmed-screen selection. Turn on if region capture ever misbehaves.")));
    addToggle(QStringLiteral("Play sound when capturing"),
        UserPreferences::Key::captureSoundEnabled, UserPreferences::captureSoundEnabled());
    form->addRow(caption(QStringLiteral("A short click when a screenshot lands on the canvas. Off "
                                        "by default — Quillét is silent on capture otherwise.")));
    addToggle(QStringLiteral("Play sound on copy (Ctrl+C)"), UserPreferences::Key::copySoundEnabled,
        UserPreferences::copySoundEnabled());
    form->addRow(caption(QStringLiteral(
        "A different short click when a copy lands on the clipboard — not on capture.")));
    return section;
}

QWidget *SettingsView::buildOutputSection()
{
    auto *section = new QGroupBox(QStringLiteral("Output"), this);
    auto *form = new QFormLayout(section);

    // The item text is only for display; the lowercase item data is what gets stored.
    m_format = new QComboBox(section);
    m_format->setObjectName(QStringLiteral("defaultImageFormat"));
    m_format->addItem(QStringLiteral("PNG"), QStringLiteral("png"));
    m_format->addItem(QStringLiteral("JPG"), QStringLiteral("jpg"));
    // Any other stored text saves as PNG, so that is what the picker shows.
    const bool jpg
        = store().string(UserPreferences::Key::defaultImageFormat) == QStringLiteral("jpg");
    // Relies on the order of the addItem() calls above: PNG is 0 and JPG is 1.
    m_format->setCurrentIndex(jpg ? 1 : 0);
    connect(m_format, &QComboBox::currentIndexChanged, this, [this](int index) {
        store().setString(
            UserPreferences::Key::defaultImageFormat, m_format->itemData(index).toString());
    });
    form->addRow(QStringLiteral("Default format"), m_format);

    m_marginColor = new QComboBox(section);
    m_marginColor->setObjectName(QStringLiteral("marginColor"));
    m_marginColor->addItem(QStringLiteral("White"), rawValue(MarginColor::white));
    m_marginColor->addItem(QStringLiteral("Black"), rawValue(MarginColor::black));
    m_marginColor->addItem(
        QStringLiteral("Transparent (PNG only)"), rawValue(MarginColor::transparent));
    // Looks the entry up by its data and not by position, so the items can be reordered without
    // changing which one is selected.
    m_marginColor->setCurrentIndex(
        m_marginColor->findData(rawValue(UserPreferences::loadMarginColor())));
    m_marginColor->setToolTip(QStringLiteral(
        "The color of the extra space that appears when you draw outside the picture's edges. JPG "
        "files always save this as white since JPG can't be transparent."));
    connect(m_marginColor, &QComboBox::currentIndexChanged, this, [this](int index) {
        store().setString(
            UserPreferences::Key::marginColor, m_marginColor->itemData(index).toString());
    });
    form->addRow(QStringLiteral("Extra space color"), m_marginColor);

    auto *row = new QWidget(section);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    m_saveLocationLabel = new QLabel(row);
    m_saveLocationLabel->setObjectName(QStringLiteral("saveLocationDisplay"));
    m_saveLocationLabel->setMaximumWidth(kSaveLocationMaxWidth);
    m_saveLocationLabel->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    // This label is not made by caption(), so it stays on one line in the normal font; the
    // property alone gives it the secondary colour.
    m_saveLocationLabel->setProperty(kCaptionProperty, int(CaptionTone::secondary));
    auto *choose = new QPushButton(QStringLiteral("Choose…"), row);
    choose->setObjectName(QStringLiteral("chooseSaveFolder"));
    connect(choose, &QPushButton::clicked, this, &SettingsView::chooseSaveFolder);
    m_resetSaveLocation = new QPushButton(QStringLiteral("Reset"), row);
    m_resetSaveLocation->setObjectName(QStringLiteral("resetSaveFolder"));
    // Reset stores an empty string and does not remove the key; both read back as the default
    // folder.
    connect(
        m_resetSaveLocation, &QPushButton::clicked, this, [this] { setSaveLocation(QString()); });
    rowLayout->addWidget(m_saveLocationLabel, 0, Qt::AlignVCenter);
    rowLayout->addWidget(choose, 0, Qt::AlignVCenter);
    rowLayout->addWidget(m_resetSaveLocation, 0, Qt::AlignVCenter);
    rowLayout->addStretch(1);
    form->addRow(QStringLiteral("Save folder:"), row);
    // Needs the label and the Reset button, so it comes after both are created.
    showSaveLocation();
    return section;
}

QWidget *SettingsView::buildStartupSection()
{
    auto *section = new QGroupBox(QStringLiteral("Startup"), this);
    auto *form = new QFormLayout(section);
    m_launchAtLogin = new QCheckBox(QStringLiteral("Launch at login"), section);
    m_launchAtLogin->setObjectName(QStringLiteral("launchAtLogin"));
    // The state comes from the login item itself. Setting it before the connection keeps opening
    // the form from sending a request to add the item.
    m_launchAtLogin->setChecked(m_loginItem.isEnabled());
    connect(m_launchAtLogin, &QCheckBox::toggled, this, &SettingsView::applyLaunchAtLogin);
    form->addRow(m_launchAtLogin);
    m_launchErrorLabel = caption(QString());
    m_launchErrorLabel->setObjectName(QStringLiteral("launchError"));
    m_launchErrorLabel->setProperty(kCaptionProperty, int(CaptionTone::error));
    // Hidden explicitly, since a child that is not would appear together with the form.
    m_launchErrorLabel->hide();
    form->addRow(m_launchErrorLabel);
    return section;
}

// The label starts as a child of the form; adding it to a section's layout moves it under that
// section. It is tagged here but gets its colour only when applyColors() runs.
QLabel *SettingsView::caption(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setProperty(kCaptionProperty, int(CaptionTone::secondary));
    QFont font = label->font();
    PointFont::setSize(font, kCaptionPoints, label);
    label->setFont(font);
    return label;
}

void SettingsView::applyLaunchAtLogin(bool enabled)
{
    const Result<std::monostate, QString> changed
        = enabled ? m_loginItem.registerItem() : m_loginItem.unregisterItem();
    {
        // Putting the toggle back is not a new request.
        const QSignalBlocker blocker(m_launchAtLogin);
        // Say enabled is true and registering fails: the box goes back to unchecked. Were signals
        // not blocked, that would emit toggled(false) and call this method again to unregister,
        // and a success there would erase the error. On success the line matters when the method
        // is called directly, as the box may not yet show the new state.
        m_launchAtLogin->setChecked(changed ? enabled : !enabled);
    }
    // A success also clears the error left by an earlier failure.
    if (changed)
        m_launchError.reset();
    else
        m_launchError = changed.error();
    showLaunchError();
}

void SettingsView::chooseSaveFolder()
{
    // One chooser at a time: a second request brings the open one forward. The QPointer turns null
    // once the dialog is deleted, and the next request then builds a new one.
    if (m_folderChooser) {
        m_folderChooser->raise();
        m_folderChooser->activateWindow();
        return;
    }
    auto *chooser = new QFileDialog(this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowTitle(QStringLiteral("Choose default save folder for Quillét exports"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    if (!m_saveLocation.isEmpty())
        chooser->setDirectory(m_saveLocation);
    // Only acceptance is connected, so cancelling leaves the save location as it was.
    connect(chooser, &QFileDialog::accepted, this, [this, chooser] {
        // value(0) gives an empty string for an empty list, where indexing would be out of bounds.
        const QString folder = chooser->selectedFiles().value(0);
        // cleanPath() normalises the path before it is stored, for example "/data//shots/" to
        // "/data/shots".
        if (!folder.isEmpty())
            setSaveLocation(QDir::cleanPath(folder));
    });
    m_folderChooser = chooser;
    // open() returns at once, without waiting for the user; the choice arrives through the
    // accepted handler.
    chooser->open();
}

QString SettingsView::saveLocationDisplay(const QString &saveLocation)
{
    if (saveLocation.isEmpty())
        return QStringLiteral("~/Downloads (default)");
    // Skipping empty parts makes a trailing slash harmless: "/data/shots/" gives "data" and
    // "shots", shown as "…/shots". The root "/" has no parts and is shown as it is.
    const QStringList parts = saveLocation.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return saveLocation;
    return QStringLiteral("…/") + parts.last();
}

// Answers from the checkbox without asking the login item again, so a change made elsewhere while
// the form is open does not show here.
bool SettingsView::launchAtLogin() const
{
    return m_launchAtLogin->isChecked();
}

// The chooser and Reset both come through here, which keeps the member, the store and the label in
// agreement. An empty path selects the default.
void SettingsView::setSaveLocation(const QString &path)
{
    m_saveLocation = path;
    store().setString(UserPreferences::Key::saveLocation, path);
    showSaveLocation();
}

void SettingsView::showSaveLocation()
{
    // Measured with the label's own font, so a long folder name loses its middle while its
    // beginning and end stay readable.
    const QFontMetrics metrics(m_saveLocationLabel->font());
    m_saveLocationLabel->setText(
        metrics.elidedText(saveLocationDisplay(), Qt::ElideMiddle, kSaveLocationMaxWidth));
    // Reset is offered only when there is a chosen folder to drop.
    m_resetSaveLocation->setVisible(!m_saveLocation.isEmpty());
}

void SettingsView::showLaunchError()
{
    m_launchErrorLabel->setText(m_launchError.value_or(QString()));
    // Visibility follows whether an error is present, not whether its text is empty.
    m_launchErrorLabel->setVisible(m_launchError.has_value());
}

void SettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // applyColors() sets palettes on child widgets and not on this one, so it does not trigger
    // this branch again.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void SettingsView::applyColors()
{
    const QColor secondary = SystemColors::resolved(SystemColor::secondaryLabel, this);
    const QColor red = SystemColors::resolved(SystemColor::systemRed, this);
    // Changes one role in a copy of the widget's current palette, leaving the other roles as they
    // were.
    auto tint = [](QWidget *widget, QPalette::ColorRole role, const QColor &color) {
        QPalette palette = widget->palette();
        palette.setColor(role, color);
        widget->setPalette(palette);
    };
    // The search is recursive, which is needed because the labels sit inside the group boxes.
    for (QLabel *label : findChildren<QLabel *>()) {
        const QVariant tone = label->property(kCaptionProperty);
        // A missing property would convert to 0, the value of the secondary tone, so without this
        // check every untagged label would be tinted as a caption.
        if (tone.isValid())
            tint(label, QPalette::WindowText,
                tone.toInt() == int(CaptionTone::error) ? red : secondary);
    }
    // A button draws its text with ButtonText, not the WindowText role used for labels.
    tint(m_resetSaveLocation, QPalette::ButtonText, secondary);
}
