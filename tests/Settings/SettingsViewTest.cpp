/*
 * Opens the real settings window, works its controls with simulated mouse and key events, and
 * checks what reaches the preference store and the autostart entry. The fixture supplies a
 * temporary store, a shortcut and a temporary autostart folder; its open() presents the window and
 * hands the tests the view inside it. Tests prepare stored values or the login entry before
 * opening, and close the window before they want a form that reads them afresh, because presenting
 * again while one is open returns the same window. Controls are found by object name, so those
 * names are part of what is tested.
 */
#include "Quillet/Settings/SettingsView.h"
#include "Quillet/Platform/GlobalShortcut.h"
#include "Quillet/Platform/ShortcutRecorder.h"
#include "Quillet/Settings/SettingsWindow.h"

#include "Support/TemporaryDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// The settings window on a preference store in a temporary folder and a login item in another,
// driven by Qt Test's mouse and keys.
class SettingsForm : public ::testing::Test
{
protected:
    // Runs even after a failed ASSERT has cut a test short, so no window is carried into the next
    // test. It also comes before the fixture's members are destroyed, which matters because the
    // window was given the address of `shortcut`.
    void TearDown() override { closeWindow(); }

    // Builds a new object on each call. The one handed to the window and the one a test checks
    // with are separate and meet only in the entry path, so a test sees what the form left there.
    LaunchAtLogin loginItem() const
    {
        return LaunchAtLogin(entryPath(), QStringLiteral("/usr/bin/quillet"));
    }
    // Only the path is made here, not the folder. One test relies on that to put a plain file in
    // its place.
    QString autostartFolder() const { return autostart.filePath(QStringLiteral("autostart")); }
    QString entryPath() const { return autostartFolder() + QStringLiteral("/quillet.desktop"); }

    // Returns only after the window is exposed, since the tests go on to click controls and ask
    // isVisible(), which is true only when the ancestors are shown too. The check is an EXPECT
    // because gtest's ASSERT macros need a function returning void.
    SettingsView *open()
    {
        SettingsWindow *window = SettingsWindow::present(&shortcut, loginItem());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window->view();
    }

    // Does no harm when no window is open, so a test may close its window itself and TearDown may
    // call this again.
    static void closeWindow()
    {
        if (SettingsWindow *window = SettingsWindow::current())
            window->close();
        // A deleteLater() normally waits for the event loop. Delivering the deferred deletes here
        // means the old window is gone on return, so the next present() has to build a new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Looks through all descendants of the view for both the type and the object name: a widget
    // with the right name but another class is not found. As in open(), a function that returns a
    // value can use only EXPECT.
    template <typename T> static T *control(SettingsView *view, const QString &name)
    {
        T *found = view->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // A check box reacts to clicks on its indicator and label, not on the empty rest of its row.
    static void click(QCheckBox *box)
    {
        // Six pixels from the left edge at half height falls on the indicator: a box 20 high is
        // clicked at (6, 10). The default position, the widget's centre, could land in the empty
        // part of a wide row.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }

    // Declared first, so the temporary store is in place before the shortcut is constructed and is
    // destroyed after it.
    TemporaryDefaults defaults;
    GlobalShortcut shortcut { ShortcutName::captureRegion() };
    QTemporaryDir autostart;
};

// The visible texts of a section, top to bottom and, within a row, left to right.
QStringList textsInOrder(QGroupBox *section)
{
    // A widget's text with its place in the section's coordinates, kept together so that sorting
    // moves both.
    struct Item
    {
        QRect rect;
        QString text;
    };
    QList<Item> items;
    // The search goes through nested containers as well, and its order says nothing about the
    // layout; the sorting below supplies that.
    for (QWidget *widget : section->findChildren<QWidget *>()) {
        // Leaves out rows that are present but hidden, such as the login error and the reset
        // button while the default folder is in use.
        if (!widget->isVisible())
            continue;
        QString text;
        // Each widget is taken by the first class that fits, and all others are skipped. That
        // drops plain containers and also the line edit inside a spin box, whose text would
        // otherwise be listed a second time. A spin box's text() includes its suffix, as in "5 s".
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else if (auto *spin = qobject_cast<QSpinBox *>(widget))
            text = spin->text();
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            text = combo->currentText();
        else
            continue;
        // Widgets may sit in different parents, so their own positions can't be compared; mapping
        // to the section gives them one origin.
        items.append({ QRect(widget->mapTo(section, QPoint(0, 0)), widget->size()), text });
    }
    std::sort(items.begin(), items.end(),
        [](const Item &a, const Item &b) { return a.rect.center().y() < b.rect.center().y(); });
    // Widgets of one row are centred on one line, give or take rounding.
    for (qsizetype start = 0; start < items.size();) {
        // A row is measured from its first item, not from the previous one, so small differences
        // don't add up. With centres at 100, 105 and 108, the first two form a row and 108 starts
        // the next, being 8 from 100. The list is already sorted by centre, so the difference is
        // never negative.
        qsizetype end = start + 1;
        while (end < items.size()
            && items[end].rect.center().y() - items[start].rect.center().y() <= 6)
            ++end;
        std::sort(items.begin() + start, items.begin() + end,
            [](const Item &a, const Item &b) { return a.rect.x() < b.rect.x(); });
        // `end` is at least start + 1, so the loop moves on even when a row holds a single widget.
        start = end;
    }
    QStringList texts;
    for (const Item &item : items)
        texts.append(item.text);
    return texts;
}

const QString kHotkeyCaption = QStringLiteral(
    "Default: Ctrl+Shift+S. Rebind here if it conflicts with Save As in other apps. Clicking the "
    "field starts recording a NEW shortcut — press Esc to keep the current one.");

} // namespace

// The stored text is compared byte for byte, so rewriting the same values in another layout would
// fail too. Among the odd values, 90 is above the stepper's top of 60, and "gif" and "purple" are
// not among the choices of their lists.
TEST_F(SettingsForm, OpeningAndClosingWritesNoKey)
{
    // Odd values too: a form that "corrects" what it shows must still not write it back.
    const QByteArray stored = R"({"captureSoundEnabled":true,"defaultImageFormat":"gif",)"
                              R"("marginColor":"purple","saveLocation":"/srv/shots/",)"
                              R"("timedSnapDelay":90,"globalShortcut.captureRegion":"K"})";
    // The round without a file comes first. Its branch only removes the file and reloads nothing,
    // so it has to run before the odd values are loaded.
    for (const QByteArray &text : { QByteArray(), stored }) {
        if (text.isEmpty())
            QFile::remove(defaults.filePath());
        else
            defaults.writeFileAndReload(text);
        open();
        // Lets the event loop run for a while, so a write put off by a timer or a queued call
        // would show up before the checks.
        QTest::qWait(50);
        closeWindow();
        if (text.isEmpty())
            EXPECT_FALSE(QFile::exists(defaults.filePath()));
        else
            EXPECT_EQ(defaults.fileText(), text);
        EXPECT_FALSE(QFile::exists(entryPath()));
    }
}

TEST_F(SettingsForm, AnEmptyStoreShowsTheDefaults)
{
    // Nothing has been stored, so each value checked below is a default the form shows without
    // help from the file.
    SettingsView *view = open();
    EXPECT_EQ(control<QComboBox>(view, "defaultImageFormat")->currentText(), "PNG");
    EXPECT_EQ(control<QComboBox>(view, "marginColor")->currentText(), "White");
    EXPECT_EQ(control<QSpinBox>(view, "timedSnapDelay")->text(), "5 s");
    EXPECT_EQ(control<QLabel>(view, "saveLocationDisplay")->text(), "~/Downloads (default)");
    EXPECT_FALSE(control<QPushButton>(view, "resetSaveFolder")->isVisible());
    for (const char *name :
        { "useSystemCaptureSelector", "captureSoundEnabled", "copySoundEnabled", "launchAtLogin" })
        EXPECT_FALSE(control<QCheckBox>(view, name)->isChecked()) << name;
    EXPECT_EQ(control<ShortcutRecorder>(view, "captureRegionRecorder")->text(), "Ctrl+Shift+S");
    EXPECT_FALSE(control<QLabel>(view, "launchError")->isVisible());
}

TEST_F(SettingsForm, StoredValuesAndAnEnabledLoginItemAreShown)
{
    defaults.writeFileAndReload(R"({"defaultImageFormat":"jpg","marginColor":"transparent",)"
                                R"("timedSnapDelay":12,"useSystemCaptureSelector":true,)"
                                R"("captureSoundEnabled":true,"copySoundEnabled":true,)"
                                R"("saveLocation":"/home/me/Screen Shots"})");
    // Has to happen before the window opens, so that the ticked toggle below shows the form read
    // an existing entry and was not clicked.
    ASSERT_TRUE(loginItem().registerItem().ok());
    SettingsView *view = open();
    EXPECT_EQ(control<QComboBox>(view, "defaultImageFormat")->currentText(), "JPG");
    EXPECT_EQ(control<QComboBox>(view, "marginColor")->currentText(), "Transparent (PNG only)");
    EXPECT_EQ(control<QSpinBox>(view, "timedSnapDelay")->text(), "12 s");
    EXPECT_EQ(control<QLabel>(view, "saveLocationDisplay")->text(), "…/Screen Shots");
    EXPECT_TRUE(control<QPushButton>(view, "resetSaveFolder")->isVisible());
    for (const char *name :
        { "useSystemCaptureSelector", "captureSoundEnabled", "copySoundEnabled", "launchAtLogin" })
        EXPECT_TRUE(control<QCheckBox>(view, name)->isChecked()) << name;
}

TEST_F(SettingsForm, FourSectionsWithTheirRowsAndCaptionsInOrder)
{
    SettingsView *view = open();
    QList<QGroupBox *> sections = view->findChildren<QGroupBox *>();
    // Sorted by position on screen, so the titles below test the layout and not the order in the
    // widget tree.
    std::sort(sections.begin(), sections.end(),
        [](QGroupBox *a, QGroupBox *b) { return a->y() < b->y(); });
    QStringList titles;
    for (QGroupBox *section : sections)
        titles.append(section->title());
    // An ASSERT, because the checks below index sections[0] to sections[3].
    ASSERT_EQ(titles, QStringList({ "Hotkey", "Capture", "Output", "Startup" }));

    // Offscreen there is no X11 display, so the recorder says why it is off.
    EXPECT_EQ(textsInOrder(sections[0]),
        QStringList({ "Capture region:", "Ctrl+Shift+S", "Global shortcuts need an X11 session.",
            kHotkeyCaption }));
    EXPECT_EQ(textsInOrder(sections[1]),
        QStringList({ "Timed-snap countdown:", "5 s",
            "How long to wait before a Timed Snap fires. Pick what you actually wait for.",
            "Use the system selector for captures",
            "Escape hatch: if Quillét's own capture overlay ever misbehaves, this switches to the "
            "standard system picker (the desktop's own selector). Leave off normally.",
            "Off = Quillét's dimmed-screen selection. Turn on if region capture ever misbehaves.",
            "Play sound when capturing",
            "A short click when a screenshot lands on the canvas. Off by default — Quillét is "
            "silent on capture otherwise.",
            "Play sound on copy (Ctrl+C)",
            "A different short click when a copy lands on the clipboard — not on capture." }));
    EXPECT_EQ(textsInOrder(sections[2]),
        QStringList({ "Default format", "PNG", "Extra space color", "White",
            "Save folder:", "~/Downloads (default)", "Choose…" }));
    // The toggle's label is the only text expected: the error label exists in this form but stays
    // hidden until a change fails.
    EXPECT_EQ(textsInOrder(sections[3]), QStringList({ "Launch at login" }));

    auto *margin = control<QComboBox>(view, "marginColor");
    QStringList choices;
    for (int i = 0; i < margin->count(); ++i)
        choices.append(margin->itemText(i));
    EXPECT_EQ(choices, QStringList({ "White", "Black", "Transparent (PNG only)" }));
    EXPECT_EQ(margin->toolTip(),
        "The color of the extra space that appears when you draw outside the picture's edges. JPG "
        "files always save this as white since JPG can't be transparent.");
    auto *format = control<QComboBox>(view, "defaultImageFormat");
    ASSERT_EQ(format->count(), 2);
    EXPECT_EQ(format->itemText(1), "JPG");
}

// The steps build on each other within one window, so their order matters: the delay goes from its
// default 5 to 6, and the last two steps undo earlier ones.
TEST_F(SettingsForm, EachUserChangeWritesItsOwnKeyAndNoOther)
{
    SettingsView *view = open();
    struct Step
    {
        const char *name;
        // Run only when its step's turn comes, so the control is looked up then and not while the
        // table is built.
        std::function<void()> act;
        QString key;
        DefaultsValue value;
    };
    const Step steps[] = {
        { "format",
            [&] { QTest::keyClick(control<QComboBox>(view, "defaultImageFormat"), Qt::Key_Down); },
            "defaultImageFormat", DefaultsValue::fromString("jpg") },
        { "margin", [&] { QTest::keyClick(control<QComboBox>(view, "marginColor"), Qt::Key_End); },
            "marginColor", DefaultsValue::fromString("transparent") },
        { "delay", [&] { QTest::keyClick(control<QSpinBox>(view, "timedSnapDelay"), Qt::Key_Up); },
            "timedSnapDelay", DefaultsValue::fromInteger(6) },
        { "selector", [&] { click(control<QCheckBox>(view, "useSystemCaptureSelector")); },
            "useSystemCaptureSelector", DefaultsValue::fromBool(true) },
        { "capture sound", [&] { click(control<QCheckBox>(view, "captureSoundEnabled")); },
            "captureSoundEnabled", DefaultsValue::fromBool(true) },
        { "copy sound", [&] { click(control<QCheckBox>(view, "copySoundEnabled")); },
            "copySoundEnabled", DefaultsValue::fromBool(true) },
        { "selector back off", [&] { click(control<QCheckBox>(view, "useSystemCaptureSelector")); },
            "useSystemCaptureSelector", DefaultsValue::fromBool(false) },
        { "format back",
            [&] { QTest::keyClick(control<QComboBox>(view, "defaultImageFormat"), Qt::Key_Up); },
            "defaultImageFormat", DefaultsValue::fromString("png") },
    };
    // Holds the whole store as it should be after each step, so a key written by mistake fails at
    // the step that wrote it. Going back to a default keeps the key: the selector stays stored as
    // false and the format as "png", so the eight steps leave six keys.
    UserDefaults::Dictionary expected;
    for (const Step &step : steps) {
        step.act();
        expected.insert(step.key, step.value);
        defaults.reload();
        EXPECT_EQ(defaults.store().persistentDomain(), expected) << step.name;
    }
    EXPECT_FALSE(QFile::exists(entryPath()));
}

TEST_F(SettingsForm, TheCountdownStepperStopsAtOneAndSixty)
{
    // Three presses go past the limit from one step inside it: 2 gives 1, 1, 1 and 59 gives 60,
    // 60, 60.
    for (const auto &[stored, key, expected] :
        { std::tuple { 2, Qt::Key_Down, 1 }, std::tuple { 59, Qt::Key_Up, 60 } }) {
        // Stored before opening, because the form is expected to start from this value.
        defaults.store().setInteger(u"timedSnapDelay", stored);
        SettingsView *view = open();
        auto *stepper = control<QSpinBox>(view, "timedSnapDelay");
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(stepper, key);
        EXPECT_EQ(stepper->text(), QString::number(expected) + " s");
        EXPECT_EQ(defaults.store().integer(u"timedSnapDelay"), expected);
        // Without this the second round would be handed the window still open from the first, with
        // its stepper at 1.
        closeWindow();
    }
}

TEST_F(SettingsForm, ChoosingAFolderShowsItsNameAndResetReturnsToDownloads)
{
    QTemporaryDir folders;
    const QString shots = folders.filePath("Shots");
    ASSERT_TRUE(QDir().mkpath(shots));
    SettingsView *view = open();

    QTest::mouseClick(control<QPushButton>(view, "chooseSaveFolder"), Qt::LeftButton);
    QFileDialog *chooser = view->folderChooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    EXPECT_EQ(chooser->windowTitle(), "Choose default save folder for Quillét exports");
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), "Select");
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    // This is the name Qt gives the line edit in its own file dialog, so the test depends on that
    // dialog and not on a native one.
    auto *name = chooser->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, shots);
    QTest::keyClick(name, Qt::Key_Return);
    // Closing is finished through the event loop, so the test waits until the view has let go of
    // the chooser before it reads the result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->folderChooser() == nullptr; }));

    EXPECT_EQ(defaults.store().string(u"saveLocation"), shots);
    EXPECT_EQ(control<QLabel>(view, "saveLocationDisplay")->text(), "…/Shots");
    auto *reset = control<QPushButton>(view, "resetSaveFolder");
    ASSERT_TRUE(reset->isVisible());

    // The chooser starts in the folder chosen before; cancelling it changes nothing.
    QTest::mouseClick(control<QPushButton>(view, "chooseSaveFolder"), Qt::LeftButton);
    chooser = view->folderChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(QDir(chooser->directory()).absolutePath(), shots);
    // Taken after the first choice was saved, so the comparison below would catch any write made
    // by cancelling.
    const QByteArray before = defaults.fileText();
    QTest::keyClick(chooser, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->folderChooser() == nullptr; }));
    EXPECT_EQ(defaults.fileText(), before);

    QTest::mouseClick(reset, Qt::LeftButton);
    // QString's comparison treats null and empty as equal, so this holds whether the key is
    // removed or stored as empty text.
    EXPECT_EQ(defaults.store().string(u"saveLocation"), QString());
    EXPECT_EQ(control<QLabel>(view, "saveLocationDisplay")->text(), "~/Downloads (default)");
    EXPECT_FALSE(reset->isVisible());
}

// Calls a static function, so it needs neither the fixture nor a window.
TEST(SettingsView, SaveLocationDisplay)
{
    struct Case
    {
        const char *location;
        const char *shown;
    };
    // Only the last part of the path is shown, and a slash at its end doesn't count:
    // "/home/me/Shots/" gives "…/Shots". Paths made of slashes alone have no last part and come
    // back unchanged.
    const Case cases[] = {
        { "", "~/Downloads (default)" },
        { "/home/me/Pictures", "…/Pictures" },
        { "/home/me/Shots/", "…/Shots" },
        { "relative/dir", "…/dir" },
        { "/", "/" },
        { "//", "//" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingsView::saveLocationDisplay(QString::fromUtf8(c.location)),
            QString::fromUtf8(c.shown))
            << c.location;
}

TEST_F(SettingsForm, TheLoginToggleAddsAndRemovesTheEntryAndIsReadBackOnReopening)
{
    SettingsView *view = open();
    click(control<QCheckBox>(view, "launchAtLogin"));
    EXPECT_TRUE(loginItem().isEnabled());
    EXPECT_TRUE(view->launchAtLogin());
    EXPECT_FALSE(view->launchError());
    // Launch at login is no preference.
    EXPECT_FALSE(QFile::exists(defaults.filePath()));

    // A new form has no memory of the click, so a ticked toggle after reopening must come from the
    // entry itself.
    closeWindow();
    view = open();
    auto *toggle = control<QCheckBox>(view, "launchAtLogin");
    ASSERT_TRUE(toggle->isChecked());
    click(toggle);
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(SettingsForm, AFailedLoginChangeShowsTheErrorAndPutsTheToggleBack)
{
    // A file where the autostart folder belongs.
    QFile blocker(autostartFolder());
    // Opening for writing creates the file. With a file at that path the folder can't be made,
    // whatever the user's rights, so registering fails even for root.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    SettingsView *view = open();
    auto *toggle = control<QCheckBox>(view, "launchAtLogin");
    auto *error = control<QLabel>(view, "launchError");
    click(toggle);
    EXPECT_FALSE(toggle->isChecked());
    // An ASSERT, because the optional is dereferenced two lines below.
    ASSERT_TRUE(view->launchError());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), *view->launchError());
    EXPECT_TRUE(error->text().contains(entryPath())) << error->text().toStdString();

    // The folder can be made now: the next change succeeds and the error goes.
    ASSERT_TRUE(QFile::remove(autostartFolder()));
    // The same window and toggle are used again, so this also shows that a failure doesn't leave
    // the control stuck.
    click(toggle);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(view->launchError());
    EXPECT_FALSE(error->isVisible());
    EXPECT_TRUE(loginItem().isEnabled());
}

// A tiling window manager floats a dialog that belongs to the editor, and tiles a window.
TEST_F(SettingsForm, OpensAsADialogOfTheEditorWindowWhereOneIsShown)
{
    SettingsWindow *alone = SettingsWindow::present(&shortcut, loginItem());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alone));
    EXPECT_EQ(alone->windowType(), Qt::Dialog);
    EXPECT_EQ(alone->windowHandle()->transientParent(), nullptr);
    // The open window would otherwise be returned by the next present(), and no dialog would be
    // made for the editor.
    closeWindow();

    QMainWindow editor;
    editor.resize(800, 620);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    SettingsWindow *window = SettingsWindow::present(&shortcut, loginItem());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowType(), Qt::Dialog);
    // The transient parent is what tells the window manager that the dialog belongs to the editor.
    // isWindow() above makes sure it is still a window of its own and not embedded in its parent.
    EXPECT_EQ(window->windowHandle()->transientParent(), editor.windowHandle());
    EXPECT_EQ(window->windowTitle(), "Quillét Settings");
    // Closed here and not left to TearDown, because `editor` is a local and is destroyed before
    // TearDown runs.
    closeWindow();
}

TEST_F(SettingsForm, OneWindowAtATimeAndANewOneAfterClosing)
{
    // Counts hidden windows as well, so an old one that was only hidden would still be found. Each
    // comparison adds 0 or 1.
    auto settingsWindows = [] {
        int count = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            count += qobject_cast<SettingsWindow *>(widget) != nullptr;
        return count;
    };
    SettingsWindow *first = SettingsWindow::present(&shortcut, loginItem());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    EXPECT_EQ(first->windowTitle(), "Quillét Settings");
    EXPECT_GE(first->width(), 460);
    EXPECT_GE(first->height(), 600);
    // Becomes null when the window is destroyed, which separates a real deletion from a window
    // that was merely hidden.
    QPointer<SettingsWindow> firstGuard(first);
    // Leaves a mark to follow: the tick must survive bringing the same window forward, and must
    // appear again in the second window.
    click(first->view()->findChild<QCheckBox *>("copySoundEnabled"));

    // From the menu-bar panel and from the application menu alike: the open window comes forward.
    first->hide();
    EXPECT_EQ(SettingsWindow::present(&shortcut, loginItem()), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(SettingsWindow::present(&shortcut, loginItem()), first);
    EXPECT_EQ(settingsWindows(), 1);
    EXPECT_TRUE(first->view()->findChild<QCheckBox *>("copySoundEnabled")->isChecked());

    closeWindow();
    EXPECT_TRUE(firstGuard.isNull());
    EXPECT_EQ(SettingsWindow::current(), nullptr);
    EXPECT_EQ(settingsWindows(), 0);
    SettingsWindow *second = SettingsWindow::present(&shortcut, loginItem());
    // The two windows are not compared by address, since a new object may be given the memory of
    // the deleted one.
    EXPECT_EQ(settingsWindows(), 1);
    // The first check box is gone by now, so this tick can only come from the stored preference.
    EXPECT_TRUE(second->view()->findChild<QCheckBox *>("copySoundEnabled")->isChecked());
}
