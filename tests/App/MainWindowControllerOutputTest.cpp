/*
 * Drives a MainWindowController with a shown window through saving, copying, click sounds and
 * title flashes, and calls FileSaver directly for the file-level rules. Saving opens a modal
 * dialog that blocks the caller, so a test first arms a timer that will answer the dialog, then
 * calls saveToFile and afterwards inspects the folder, the decoded bytes and the window title.
 * Settings pass through a temporary preferences store that test and controller share: a test
 * writes a key there and reads the copy count back. The clipboard is shared by the whole
 * application, so the copy tests put a known text on it first. Toasts, sounds and popovers are
 * reached through the MainWindowControllerTesting accessors.
 */
#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/CopyGlowView.h"
#include "Quillet/App/FractionalSlider.h"
#include "Quillet/App/SaveOptionsPopover.h"
#include "Quillet/App/ToastPresenter.h"
#include "Quillet/App/TopBarView.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Export/FileSaver.h"
#include "Quillet/Settings/UserPreferences.h"

#include "Support/FileDialogTesting.h"
#include "Support/ImageFixtures.h"
#include "Support/MainWindowControllerTesting.h"
#include "Support/PixelAssertions.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/mount.h>
#include <unistd.h>

namespace {

using T = MainWindowControllerTesting;

// A 40 × 30-point picture at scale 2: red on the left half, blue on the right.
ScreenshotImage twoColourPicture()
{
    // Sizes here are pixels: 80 × 60 at scale 2 makes 40 × 30 points, and the colours meet at
    // pixel column 40. The saved and copied images are probed in these same pixel coordinates.
    QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    for (int y = 0; y < 60; ++y)
        for (int x = 40; x < 80; ++x)
            image.setPixelColor(x, y, Qt::blue);
    image.setDevicePixelRatio(2);
    return ScreenshotImage { image, 2, std::nullopt };
}

// Runs `answer` on the next modal dialog of the given type as soon as it is up.
template <typename Dialog> void whenModal(std::function<void(Dialog &)> answer)
{
    // Must be armed before the call that opens the dialog, because that call does not return until
    // the dialog is answered; the timer fires inside the dialog's own event loop. A modal widget
    // of another type is passed over and polling goes on, so arm it only where a matching dialog
    // will follow.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
            // Stopped before the answer runs, since an answer may itself enter an event loop and a
            // live timer would then answer twice. The timer owns the connection that holds this
            // running lambda, so it is deleted later and not on the spot.
            poll->stop();
            poll->deleteLater();
            answer(*dialog);
        }
    });
    poll->start();
}

void answerSaveDialog(const QString &name)
{
    // The name is captured by value: the answer runs during a later saveToFile, after this
    // function has returned.
    whenModal<QFileDialog>([name](QFileDialog &dialog) {
        enterFileName(dialog, name);
        // QFileDialog narrows accept() to protected, while QDialog has it public. The call is
        // virtual, so QFileDialog's own handling of the entered name still runs.
        static_cast<QDialog &>(dialog).accept();
    });
}

// Gives a test its own preferences, session folder and save folder, plus an exposed window with
// the two-colour picture on the canvas.
class MainWindowControllerOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Saves land in this test's own folder, so the entry counts made later see only what the
        // test wrote.
        defaults.store().setString(u"saveLocation", folder.path());
        controller = std::make_unique<MainWindowController>(nullptr, sessions.path());
        controller->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        controller->canvas()->setScreenshot(twoColourPicture());
    }

    // Returns an empty string both when no toast is up and when the toast has no label.
    QString toastText() const
    {
        QWidget *toast = T::toasts(*controller)->currentToast();
        QLabel *label = toast ? toast->findChild<QLabel *>() : nullptr;
        return label ? label->text() : QString();
    }

    TemporaryDefaults defaults;
    QTemporaryDir sessions;
    QTemporaryDir folder;
    // Declared last so that it is destroyed first, while the preferences and folders it was built
    // on still exist.
    std::unique_ptr<MainWindowController> controller;
};

} // namespace

TEST_F(MainWindowControllerOutputTest, SavesThroughTheDialogAStrippedFileAndFlashesTheTitle)
{
    // Canvas points have y pointing up, so this rectangle lies at the lower left. At scale 2 its
    // left edge is at pixel column 4 and its bottom edge, 2 points up, at row 60 − 4 = 56; the
    // probe at (4, 55) below therefore hits the stroke.
    controller->canvas()->addLayer(std::make_shared<RectLayer>(QPointF(2, 2), QPointF(12, 12)));
    QString offeredFolder;
    QString offeredSuffix;
    QString offeredName;
    QString title;
    // Capturing locals by reference works because saveToFile returns only once the dialog is
    // answered. The offered name has to be read before enterFileName replaces it.
    whenModal<QFileDialog>([&](QFileDialog &dialog) {
        offeredFolder = dialog.directory().absolutePath();
        offeredSuffix = dialog.defaultSuffix();
        title = dialog.windowTitle();
        if (auto *field = dialog.findChild<QLineEdit *>())
            offeredName = field->text();
        // The typed name has dots but no image extension: the tail after the last dot is "03", so
        // the offered suffix is appended and the file ends in "03.png".
        enterFileName(dialog, QStringLiteral("Screenshot 2026-03-02 09.05.03"));
        static_cast<QDialog &>(dialog).accept();
    });
    controller->saveToFile();

    EXPECT_EQ(offeredFolder, QDir(folder.path()).absolutePath());
    EXPECT_EQ(offeredSuffix, QStringLiteral("png"));
    EXPECT_EQ(offeredName, QStringLiteral("Screenshot"));
    EXPECT_EQ(title, QStringLiteral("Save Quillét screenshot"));

    const QString path = folder.filePath(QStringLiteral("Screenshot 2026-03-02 09.05.03.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\x89PNG"));
    // No text, time or Exif chunk: what the stripper removes never reaches the file.
    for (const QByteArray &type : ImageFixtures::pngChunkTypes(bytes))
        EXPECT_FALSE(
            type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "eXIf" || type == "tIME")
            << type.toStdString();
    const QImage saved = QImage::fromData(bytes);
    // The file keeps the full 80 × 60 pixels and is not reduced to the 40 × 30 points.
    ASSERT_EQ(saved.size(), QSize(80, 60));
    EXPECT_TRUE(pixelNear(saved, QPoint(60, 30), Qt::blue));
    EXPECT_TRUE(pixelNear(saved, QPoint(30, 30), Qt::red));
    // The layer is in the file: its stroke crosses the red half near the lower-left corner.
    EXPECT_FALSE(pixelNear(saved, QPoint(4, 55), Qt::red, 40));
    // Nothing but the file is left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    EXPECT_EQ(controller->window()->windowTitle(),
        QStringLiteral("Quillét — Saved to Screenshot 2026-03-02 09.05.03.png ✓"));
    // The flash began inside saveToFile, and the checks since then have used up some of its time.
    // Waiting 400 ms less than its length keeps this check inside the flash; the next one allows
    // 1500 ms for the plain title to return.
    QTest::qWait(MainWindowController::kTitleFlashMilliseconds - 400);
    EXPECT_NE(controller->window()->windowTitle(), QStringLiteral("Quillét"));
    EXPECT_TRUE(waitUntil(
        [&] { return controller->window()->windowTitle() == QStringLiteral("Quillét"); }, 1500));
}

TEST_F(MainWindowControllerOutputTest, TheTypedExtensionPicksTheFormatAndAJpegMarginIsWhite)
{
    struct Case
    {
        const char *format; // stored default
        const char *typed;
        const char *file;
        bool jpeg;
    };
    // An image extension in the typed name beats the stored default and is kept as typed:
    // "TYPED.JPG" gives a JPEG even with png stored, and is not renamed. Without one, the default
    // decides both suffix and format.
    const Case cases[] = {
        { "png", "plain", "plain.png", false },
        { "jpg", "plain", "plain.jpg", true },
        { "png", "typed.jpeg", "typed.jpeg", true },
        { "png", "TYPED.JPG", "TYPED.JPG", true },
        { "jpg", "other.png", "other.png", false },
        // A dot that starts no image extension: the offered one is added.
        { "png", "notes.v2", "notes.v2.png", false },
        { "jpg", "At 9.05.03 PM", "At 9.05.03 PM.jpg", true },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.typed);
        // Each case gets its own store and folder, filled before the controller is built and
        // declared ahead of it so that they outlive it.
        TemporaryDefaults fresh;
        QTemporaryDir into;
        fresh.store().setString(u"saveLocation", into.path());
        fresh.store().setString(u"defaultImageFormat", QString::fromLatin1(item.format));
        fresh.store().setString(u"marginColor", QStringLiteral("transparent"));
        MainWindowController c(nullptr, sessions.path());
        c.canvas()->setScreenshot(twoColourPicture());
        // Ten points on the left at scale 2 add 20 pixels: 80 + 20 = 100 wide, with the height
        // still 60. Pixel (5, 30) thus lies in the margin.
        c.canvas()->setCanvasPadding(CanvasPadding { 10, 0, 0, 0 });
        answerSaveDialog(QString::fromLatin1(item.typed));
        c.saveToFile();

        QFile file(into.filePath(QString::fromLatin1(item.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Compared with the expected flag, so a PNG written under a JPEG name fails as surely as
        // the reverse.
        EXPECT_EQ(bytes.startsWith("\xFF\xD8"), item.jpeg);
        const QImage saved = QImage::fromData(bytes);
        ASSERT_EQ(saved.size(), QSize(100, 60));
        const QColor margin = saved.pixelColor(5, 30);
        if (item.jpeg) {
            // JPEG has no alpha, so the transparent margin must come out white; the tolerance of
            // 12 allows for lossy compression. The PNG branch expects the transparency itself to
            // survive.
            EXPECT_TRUE(pixelNear(saved, QPoint(5, 30), Qt::white, 12));
            for (const ImageFixtures::JpegSegment &segment : ImageFixtures::jpegSegments(bytes))
                EXPECT_NE(segment.marker, 0xE1);
        } else {
            EXPECT_EQ(margin.alpha(), 0);
        }
    }
}

TEST_F(MainWindowControllerOutputTest, ACancelledDialogWritesNothingAndKeepsTheTitle)
{
    whenModal<QFileDialog>([](QFileDialog &dialog) { dialog.reject(); });
    controller->saveToFile();
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Quillét"));
}

TEST_F(MainWindowControllerOutputTest, AFailedWriteShowsAnAlertAndLeavesNothingHalfWritten)
{
    // A folder that turns into a file under the dialog's feet: the write cannot land.
    const QString doomed = folder.filePath(QStringLiteral("gone"));
    // The folder must exist when the dialog opens, because a stored save location that is missing
    // is passed over for Downloads.
    ASSERT_TRUE(QDir().mkpath(doomed));
    defaults.store().setString(u"saveLocation", doomed);
    QString alertText;
    whenModal<QFileDialog>([&](QFileDialog &dialog) {
        enterFileName(dialog, QStringLiteral("note"));
        // Swapping the folder for a file of the same name makes "gone/note.png" impossible to
        // create, as its parent is no longer a directory. This happens after the name is entered
        // and before the dialog is accepted.
        QDir(doomed).removeRecursively();
        QFile blocker(doomed);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Armed before accept(), since the alert follows from the failed write and blocks in its
        // turn until it is answered.
        whenModal<QMessageBox>([&](QMessageBox &alert) {
            alertText = alert.text();
            alert.accept();
        });
        static_cast<QDialog &>(dialog).accept();
    });
    controller->saveToFile();
    // The alert names the file with the suffix that was added: "note" was typed, "note.png" is
    // reported.
    EXPECT_EQ(alertText, QStringLiteral("The file “note.png” couldn’t be saved."));
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Quillét"));
    // The one entry left is the blocking file made above.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("gone") });
}

TEST(FileSaver, WritesAtomicallyOrReportsWhy)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("out.png"));
    // The result is an optional error message: empty means the write succeeded, so ASSERT_FALSE
    // asserts success.
    ASSERT_FALSE(FileSaver::writeAtomically("first", path));
    // Writing to an existing path must succeed and replace the whole content, not append to it.
    ASSERT_FALSE(FileSaver::writeAtomically("second", path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("second"));
    // The parent of this path is a regular file, so the write fails even for root, which a folder
    // without write permission would not ensure.
    const std::optional<QString> error
        = FileSaver::writeAtomically("x", folder.filePath(QStringLiteral("out.png/inside.png")));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    // Hidden entries are counted too, so a leftover temporary file with a dot name would show up
    // here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(FileSaver, AFullDiskIsReportedAsSuchAndLeavesNoFileBehind)
{
    // A real full disk: a tiny tmpfs, which only root may mount here.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    QTemporaryDir folder;
    const QByteArray mountPoint = QFile::encodeName(folder.path());
    // The payload below is 256 KiB, four times the 64 KiB this mount can hold, so the write must
    // run out of space.
    ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k"), 0)
        << std::strerror(errno);
    const std::optional<QString> error
        = FileSaver::writeAtomically(QByteArray(256 * 1024, 'x'), folder.filePath("big.png"));
    // Listed while the tmpfs is still mounted; after the unmount the path would show the empty
    // folder underneath and the check would prove nothing. The assertions wait until after the
    // unmount, so a failing one cannot return with the mount in place.
    const QStringList left
        = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ::umount(mountPoint.constData());
    ASSERT_TRUE(error);
    // The system's own text for a full disk has to come through unchanged, not a general failure
    // message.
    EXPECT_EQ(error->toStdString(), std::strerror(ENOSPC));
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

TEST(FileSaver, NamesAnUnnamedNoteByTheMomentAndStartsInDownloadsWithoutASaveFolder)
{
    TemporaryDefaults defaults;
    // An evening hour shows the 12-hour form: 21:05:03 becomes "9.05.03", with dots for colons and
    // no leading zero on the hour, followed by the locale's PM text in capitals.
    const QDateTime moment(QDate(2026, 3, 2), QTime(21, 5, 3));
    const QString name = FileSaver::defaultName(moment);
    EXPECT_TRUE(name.startsWith(QStringLiteral("Quillét 2026-03-02 at 9.05.03 ")))
        << name.toStdString();
    EXPECT_TRUE(name.endsWith(QLocale::system().pmText().toUpper())) << name.toStdString();

    // A user whose Downloads folder does not exist yet: the dialog starts there all the same,
    // not in the working directory.
    QTemporaryDir home;
    // Both variables steer where Qt looks for Downloads. With the configuration folder moved into
    // the empty home as well, no user-dirs setting can redirect it, and it resolves to Downloads
    // under HOME.
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    const QString downloads = home.filePath(QStringLiteral("Downloads"));
    // Builds a new dialog for each question, so that a folder set earlier cannot carry over into
    // the answer.
    const auto startsIn = [] {
        QFileDialog dialog;
        FileSaver::configureDialog(dialog, QString(), FileSaver::Format::png);
        return dialog.directory().absolutePath();
    };
    EXPECT_EQ(FileSaver::startingFolder(), downloads);
    // The folder did not exist in the fresh home, yet the dialog opens in it and the next check
    // finds it on disk: asking for the starting folder or configuring the dialog has created it.
    EXPECT_EQ(startsIn(), downloads);
    EXPECT_TRUE(QFileInfo(downloads).isDir());
    // The folder chosen in the settings, while it exists.
    const QString chosen = home.filePath(QStringLiteral("Shots"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    defaults.store().setString(u"saveLocation", chosen);
    EXPECT_EQ(startsIn(), chosen);
    // A stored folder that does not exist is passed over in favour of Downloads.
    defaults.store().setString(u"saveLocation", QStringLiteral("/no/such/folder"));
    EXPECT_EQ(FileSaver::startingFolder(), downloads);
    qputenv("HOME", savedHome);
    // A null result from qgetenv means the variable was unset, which differs from set but empty,
    // so it is removed again and not set to an empty value.
    if (savedConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);

    QFileDialog dialog;
    // An empty name asks for the generated one, which the field must then show; the format decides
    // the suffix and leaves a single name filter.
    FileSaver::configureDialog(dialog, QString(), FileSaver::Format::jpg);
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("jpg"));
    EXPECT_EQ(dialog.nameFilters().size(), 1);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    const QLineEdit *field = dialog.findChild<QLineEdit *>();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->text().startsWith(QStringLiteral("Quillét ")))
        << field->text().toStdString();
}

TEST_F(MainWindowControllerOutputTest, CopyPutsTheFlattenedPngOnTheClipboardAndCountsIt)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    controller->copyToClipboard();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->hasFormat(QStringLiteral("image/png")));
    // Decoded from the image/png bytes themselves, so the check covers what another application
    // would receive.
    const QImage copied = QImage::fromData(data->data(QStringLiteral("image/png")), "PNG");
    ASSERT_EQ(copied.size(), QSize(80, 60));
    EXPECT_TRUE(pixelNear(copied, QPoint(10, 10), Qt::red));
    EXPECT_TRUE(pixelNear(copied, QPoint(70, 10), Qt::blue));

    EXPECT_EQ(toastText(), ToastPresenter::formattedCopyLabel(1));
    EXPECT_EQ(defaults.store().integer(u"lifetimeCopyCount"), 1);
    // The pulse has to be running as soon as the copy returns, and to end by itself.
    EXPECT_TRUE(T::copyGlow(*controller)->isPulsing());
    EXPECT_TRUE(waitUntil([&] { return !T::copyGlow(*controller)->isPulsing(); }, 2000));

    // The 1234th copy, in the user's locale.
    defaults.store().setInteger(u"lifetimeCopyCount", 1233);
    // The count goes from 1233 to 1234, large enough for a locale's digit grouping to show.
    controller->copyToClipboard();
    EXPECT_EQ(toastText(), ToastPresenter::formattedCopyLabel(1234, QLocale::system()));
    // Holds whichever separator the locale uses: "1,234", "1.234" and "1234" all begin with 1.
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Copied · #1")));
}

TEST_F(MainWindowControllerOutputTest, ACopyThatCannotFlattenSaysSoAndLeavesTheClipboard)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("keep me"));
    // A screenshot is present here but its image is null, so flattening fails and the user is
    // told. The nullopt further down means no screenshot at all, and that case stays silent.
    controller->canvas()->setScreenshot(ScreenshotImage { QImage(), 2, std::nullopt });
    controller->copyToClipboard();
    EXPECT_EQ(toastText(), QStringLiteral("Copy failed"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("keep me"));
    // A failed copy must not be counted.
    EXPECT_FALSE(defaults.store().integer(u"lifetimeCopyCount"));

    // Without any picture, nothing happens at all.
    controller->canvas()->setScreenshot(std::nullopt);
    // The "Copy failed" toast may still be up, so a known text is shown first; finding it
    // unchanged proves that the copy raised no toast of its own.
    T::toasts(*controller)->show(QStringLiteral("marker"), false);
    controller->copyToClipboard();
    EXPECT_EQ(toastText(), QStringLiteral("marker"));
}

TEST_F(MainWindowControllerOutputTest, TheCopyClickLoadsAndPlaysOnlyWhenItIsSwitchedOn)
{
    controller->copyToClipboard();
    // Leaves time for a load that starts only after the copy call has returned; without it the
    // negative check could pass too early.
    QTest::qWait(50);
    EXPECT_FALSE(T::copySoundLoadAttempted(*controller));

    defaults.store().setBool(u"copySoundEnabled", true);
    controller->copyToClipboard();
    ASSERT_TRUE(waitUntil([&] { return T::copySoundLoadAttempted(*controller); }));
    // An id of 0 stands for no sound, so this shows that the file was found as well as tried.
    EXPECT_NE(T::copySoundID(*controller), 0u) << "share/quillet/sounds/ClickFast.wav missing";
    // The two sounds load separately: playing the copy click must not bring in the capture sound.
    EXPECT_FALSE(T::captureSoundLoadAttempted(*controller));

    controller->playCaptureSound();
    ASSERT_TRUE(waitUntil([&] { return T::captureSoundLoadAttempted(*controller); }));
    EXPECT_NE(T::captureSoundID(*controller), 0u);
}

TEST(MainWindowControllerSounds, AMissingSoundLoadsAsNone)
{
    EXPECT_EQ(MainWindowController::loadBundledSound(QStringLiteral("NoSuchSound")), 0u);
    // This path would lead back to the bundled ClickFast, yet it must give 0: a name with path
    // parts is refused, not resolved.
    EXPECT_EQ(MainWindowController::loadBundledSound(QStringLiteral("../sounds/ClickFast")), 0u);
    EXPECT_NE(MainWindowController::loadBundledSound(QStringLiteral("SingleClick")), 0u);
}

// The save options popover, opened from the top bar's chevron, names the next save and sets its
// JPEG quality.
TEST_F(MainWindowControllerOutputTest, TheSaveOptionsNameTheNextSaveAndSetItsJpegQuality)
{
    // A picture with detail, so that the quality shows in the file's size.
    QImage detail(400, 300, QImage::Format_ARGB32_Premultiplied);
    // The products and the XOR change sharply from pixel to pixel, so the JPEG size depends
    // strongly on quality; flat areas would compress to much the same size at either end.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            detail.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * y) % 256, (x ^ y) % 256));
    detail.setDevicePixelRatio(2);
    controller->canvas()->setScreenshot(ScreenshotImage { detail, 2, std::nullopt });

    TopBarView *bar = T::topBar(*controller);
    SaveOptionsPopover *options = T::saveOptions(*controller);
    QTest::mouseClick(bar->saveMenuButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return options->isShown(); }));
    options->filenameField()->setFocus();
    // Selecting everything first makes the typed text replace the name instead of adding to it.
    options->filenameField()->selectAll();
    QTest::keyClicks(options->filenameField(), QStringLiteral("fromOptions"));
    QTest::keyClick(options->filenameField(), Qt::Key_Return);
    EXPECT_EQ(T::currentFilename(*controller), QStringLiteral("fromOptions"));

    // Saves under the given name and returns the name the dialog had offered, read before it is
    // overwritten.
    const auto saveAs = [&](const QString &name) {
        QString offered;
        whenModal<QFileDialog>([&offered, name](QFileDialog &dialog) {
            if (auto *field = dialog.findChild<QLineEdit *>())
                offered = field->text();
            enterFileName(dialog, name);
            static_cast<QDialog &>(dialog).accept();
        });
        controller->saveToFile();
        return offered;
    };

    QTest::mouseClick(bar->saveMenuButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return options->isShown(); }));
    // Home moves the slider to its minimum, and the controller must take the new quality at once,
    // before the popover closes.
    QTest::keyClick(options->jpgQualitySlider(), Qt::Key_Home);
    EXPECT_EQ(T::currentJpgQuality(*controller), SaveOptionsPopover::kMinimumQuality);
    options->close();
    // The popover's name is only the dialog's proposal. Typing "low.jpg" over it sets both the
    // file name and the format.
    EXPECT_EQ(saveAs(QStringLiteral("low.jpg")), QStringLiteral("fromOptions"));

    QTest::mouseClick(bar->saveMenuButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return options->isShown(); }));
    QTest::keyClick(options->jpgQualitySlider(), Qt::Key_End);
    EXPECT_EQ(T::currentJpgQuality(*controller), SaveOptionsPopover::kMaximumQuality);
    options->close();
    saveAs(QStringLiteral("high.jpg"));

    const QFileInfo low(folder.filePath(QStringLiteral("low.jpg")));
    const QFileInfo high(folder.filePath(QStringLiteral("high.jpg")));
    ASSERT_TRUE(low.exists() && high.exists());
    // Asks for more than double the size, so a slight difference between the two files cannot pass
    // for a working quality setting.
    EXPECT_LT(low.size() * 2, high.size());
}

TEST_F(MainWindowControllerOutputTest, AFlashDuringAFlashStillGivesTheTitleBack)
{
    controller->flashTitle(QStringLiteral("one"));
    // The second flash starts at about 800 ms and the next check falls at about 800 + 1300 = 2100
    // ms. The first flash's timer, still running, would clear the second text by then.
    QTest::qWait(800);
    controller->flashTitle(QStringLiteral("two"));
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Quillét — two"));
    // The first flash's time is up, the second's is not.
    QTest::qWait(1300);
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Quillét — two"));
    // The plain title must come back. Had the second flash remembered "Quillét — one" as the title
    // to restore, this wait would time out.
    EXPECT_TRUE(waitUntil(
        [&] { return controller->window()->windowTitle() == QStringLiteral("Quillét"); }, 1500));
}

// While an import decodes the window says so, and stays usable: a toast and the busy pointer,
// which goes when the decode ends.
TEST_F(MainWindowControllerOutputTest, SaysAPictureIsOpeningWhileItDecodes)
{
    // The calls come as a pair, true when decoding starts and false when it ends; the second one
    // gives the pointer back.
    controller->showOpeningPicture(true);
    EXPECT_EQ(toastText(), QStringLiteral("Opening picture…"));
    EXPECT_EQ(controller->window()->cursor().shape(), Qt::BusyCursor);
    controller->showOpeningPicture(false);
    EXPECT_EQ(controller->window()->cursor().shape(), Qt::ArrowCursor);
}
