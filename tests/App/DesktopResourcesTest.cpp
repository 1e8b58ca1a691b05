/*
 * Checks the desktop integration as built: the desktop entry, the menu bar icon and the HTML
 * guides. The entry is run through an external validator and then searched as text, the icon is
 * rendered and read pixel by pixel, and the guides are read from disk. For the help actions, a
 * handler for file URLs stands in for the desktop, so triggering them records URLs instead of
 * opening a browser. That handler has to be in place before the first trigger.
 */
#include "Quillet/App/HelpGuides.h"
#include "Quillet/App/MenuBarExtra.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

const QString kShare = QStringLiteral(QUILLET_BUILD_DIR "/share");

TEST(DesktopResourcesTest, DesktopEntryValidatesAndHandlesTheScheme)
{
    // Both this path and the icon's lie in the build tree, so the share directory must have been
    // built before the test runs.
    const QString entry = kShare + QStringLiteral("/applications/quillet.desktop");
    ASSERT_TRUE(QFile::exists(entry));
    const QString validator
        = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-utils is in scripts/packages.txt";
    QProcess validate;
    validate.start(validator, { entry });
    // False on a timeout of ten seconds, and also when the validator could not start, so the exit
    // code is read only after a real run.
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData()
                                      << validate.readAllStandardError().constData();
    // Hints count too: a clean entry prints nothing.
    EXPECT_TRUE(validate.readAllStandardOutput().trimmed().isEmpty());

    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    // The newlines on both sides pin a whole line: a TryExec line or an Exec line with further
    // arguments would not match.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=quillet %u\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/x-quillet;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=quillet\n")));
    EXPECT_TRUE(QFile::exists(kShare + QStringLiteral("/icons/hicolor/scalable/apps/quillet.svg")));
}

TEST(DesktopResourcesTest, MenuBarIconIsCrispAtOneAndTwoTimes)
{
    const QIcon icon = MenuBarExtra::menuBarIcon();
    ASSERT_FALSE(icon.isNull());
    // The top-left corner's upright stroke covers exactly two pixel columns at 1x and four at 2x,
    // with clear pixels on both sides: no smeared edge.
    const struct
    {
        int size;
        int firstColumn, lastColumn;
    } cases[] = { { 22, 1, 2 }, { 44, 2, 5 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const QImage image = icon.pixmap(QSize(c.size, c.size)).toImage();
        // Stops here if the pixmap came back at another size, since the column numbers below hold
        // for these two sizes alone.
        ASSERT_EQ(image.size(), QSize(c.size, c.size));
        // Scales the row with the icon: 22 * 5 / 22 is row 5, and 44 * 5 / 22 is row 10.
        const int y = c.size * 5 / 22; // along the stroke, away from its ends
        for (int x = c.firstColumn; x <= c.lastColumn; ++x)
            EXPECT_EQ(qAlpha(image.pixel(x, y)), 255) << x;
        EXPECT_EQ(qAlpha(image.pixel(c.firstColumn - 1, y)), 0);
        EXPECT_EQ(qAlpha(image.pixel(c.lastColumn + 1, y)), 0);
    }
}

// Catches what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // Has to be a slot, because QDesktopServices finds it by the name given to setUrlHandler.
    void open(const QUrl &url) { opened << url; }
};

TEST(DesktopResourcesTest, HelpCommandsOpenOurOwnGuides)
{
    for (QStringView name : { HelpGuides::helpGuideName(), HelpGuides::cliGuideName() }) {
        SCOPED_TRACE(name.toString().toStdString());
        const std::optional<QString> path = HelpGuides::guidePath(name);
        ASSERT_TRUE(path);
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray html = file.readAll();
        EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
        EXPECT_TRUE(html.contains("Quill"));
    }
    EXPECT_FALSE(HelpGuides::guidePath(u"no-such-guide"));

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QWidget window;
    HelpGuides::addHelpActions(&window);
    const QList<QAction *> actions = window.actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Quillét Help"));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+?")));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("CLI & AI Guide"));
    EXPECT_TRUE(actions[1]->shortcut().isEmpty());
    actions[0]->trigger();
    actions[1]->trigger();
    HelpGuides::openGuide(u"no-such-guide"); // beeps, opens nothing
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Two URLs after three requests: the unknown guide name added none. The size is asserted
    // because the next lines index the list.
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_TRUE(catcher.opened[0].toLocalFile().endsWith(QStringLiteral("/quillet-help.html")));
    EXPECT_TRUE(catcher.opened[1].toLocalFile().endsWith(QStringLiteral("/quillet-cli-ai.html")));
}

} // namespace

#include "DesktopResourcesTest.moc"
