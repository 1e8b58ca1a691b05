// bin/quillet, as a user runs it from the tray, opening PDFs of every kind through "Open PDF…":
// the good ones land as notes, the rest show the PDF error, and the application stays up with no
// renderer left running.
#include "Support/ApplicationLaunch.h"
#include "Support/ImageFixtures.h"
#include "Support/ProcessTable.h"
#include "Support/X11Desktop.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using ApplicationTesting::eventually;
using ApplicationTesting::FreshUser;
using ApplicationTesting::outputOf;

using X11Desktop::clickAt;
using X11Desktop::windowWhere;
using WindowInfo = X11Desktop::Window;

// Renderers the application started that are still there.
int renderersOf(qint64 pid)
{
    return int(ProcessTable::childrenNamed(pid, "quillet-pdfpage").size());
}

// Builds a PDF of four objects: catalog, page tree, page and content. The references such as "2 0
// R" depend on their order in the list, counted from 1. The media box is in points, 72 to the
// inch: "0 0 612 792" is 8.5 × 11 inches.
QByteArray onePage(const QByteArray &mediaBox, const QByteArray &content)
{
    using namespace ImageFixtures;
    return pdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox + "] /Contents 4 0 R >>", content });
}

// The note the session store marks active.
QString activeNote(const FreshUser &user)
{
    // Before the first note is saved there is no marker and the result is empty, so the first note
    // to land also counts as a change.
    QFile marker(user.path("data") + QStringLiteral("/Quillet/sessions/active.uuid"));
    return marker.open(QIODevice::ReadOnly) ? QString::fromLatin1(marker.readAll().trimmed())
                                            : QString();
}

} // namespace

TEST(OpenPDFDisplay, PdfsOpenedFromTheTrayLandOrShowThePdfErrorAndTheApplicationStaysUp)
{
    using namespace ImageFixtures;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    };
    const QString letter = writeLetterPdf(dir.filePath("letter.pdf"));
    const QString small = write(
        "onepage.pdf", onePage("0 0 612 792", pdfStream({}, "1 0 0 rg 72 600 300 100 re f")));
    const QString large = write(
        "big.pdf", onePage("0 0 5000 5000", pdfStream({}, "0 0 1 rg 100 100 4000 4000 re f")));
    QFile crashing(QStringLiteral(QUILLET_SOURCE_DIR "/tests/Fixtures/pdf-first-page-crash.pdf"));
    ASSERT_TRUE(crashing.open(QIODevice::ReadOnly));
    const QString crash = write("crash.pdf", crashing.readAll());
    // Each line is 34 bytes, so 16 MiB hold nearly half a million strokes across the page. The
    // repetition compresses to a small file that is costly to draw.
    QByteArray operators;
    while (operators.size() < 16 * 1024 * 1024)
        operators += "0 0 m 612 792 l 0 792 l 612 0 l S\n";
    const QString slow = write(
        "slow.pdf", onePage("0 0 612 792", pdfStream("/Filter /FlateDecode", zlib(operators))));
    // Gives the 16 MiB back before the application runs.
    operators.clear();
    QFile whole(letter);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray letterBytes = whole.readAll();
    // A PDF normally ends with its cross-reference table and trailer, which the first half lacks.
    const QString truncated = write("truncated.pdf", letterBytes.left(letterBytes.size() / 2));
    const QString documentation = documentationPdf();

    struct Case
    {
        QString path;
        std::optional<QSizeF> lands; // none: the PDF error
    };
    // Each file that must fail is followed by the small good one, which shows that the application
    // can still open a PDF after a crash, an overlong page or a broken file.
    QList<Case> cases = {
        { letter, QSizeF(612, 792) },
        { crash, std::nullopt },
        { small, QSizeF(612, 792) },
        { slow, std::nullopt },
        { small, QSizeF(612, 792) },
        { large, QSizeF(5000, 5000) },
        { truncated, std::nullopt },
        { small, QSizeF(612, 792) },
    };
    // The documentation PDF may be absent; its case is then left out. Inserted second, it does not
    // part a failing file from the good one after it.
    if (!documentation.isEmpty())
        cases.insert(1, { documentation, QSizeF(609.5, 789) });

    // The tray comes first so that the icon has somewhere to dock. Destruction runs the other way
    // round: the application goes before its user and the tray.
    const X11Desktop::Tray tray;
    ASSERT_TRUE(tray.ready()) << "trayer is in scripts/packages.txt";
    FreshUser user;
    QProcessEnvironment environment = user.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    ApplicationTesting::Launch launch(environment);
    const qint64 pid = launch.pid();
    // The icon is told from the application's other windows by being at most 64 pixels each way
    // and within 24 pixels of the top of the screen.
    auto isIcon = [](const WindowInfo &w) {
        return w.geometry.width() <= 64 && w.geometry.height() <= 64 && w.geometry.top() <= 24;
    };
    std::optional<WindowInfo> icon;
    ASSERT_TRUE(eventually([&] { return (icon = windowWhere(pid, isIcon)).has_value(); }, 20000));

    int landed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Taken before the file is opened: the small PDF comes up several times at one size, so
        // only a changed id proves that a new note has landed.
        const QString before = activeNote(user);
        // The editor window is titled as the alert is: the alert is the window that was not there.
        QStringList shownBefore;
        for (const WindowInfo &window : X11Desktop::shownWindows(pid))
            shownBefore << window.id;
        clickAt(icon->geometry.center());
        std::optional<WindowInfo> panel;
        ASSERT_TRUE(eventually(
            [&] {
                return (panel = windowWhere(pid, [](const WindowInfo &w) {
                    return w.name == "Quillét Menu";
                })).has_value();
            },
            10000));
        // "Open PDF…" is the fifth row, 28 pixels apart from the first at the top.
        clickAt(QPoint(panel->geometry.center().x(), panel->geometry.top() + 20 + 4 * 28));
        std::optional<WindowInfo> dialog;
        ASSERT_TRUE(eventually(
            [&] {
                return (dialog = windowWhere(pid, [](const WindowInfo &w) {
                    return w.name == "Choose a PDF (first page will be loaded).";
                })).has_value();
            },
            10000));
        // xdotool types into whichever window has the focus, so the path would go elsewhere if
        // typing began before the dialog had it.
        ASSERT_TRUE(eventually(
            [&] { return outputOf("xdotool", { "getwindowfocus" }) == dialog->id; }, 10000));
        // The name field's completer offers the typed file in a popup once it has read the
        // folder; Return then opens the file. No two files here start alike, or the dialog would
        // select both as the name is typed.
        outputOf("xdotool", { "type", "--delay", "2", c.path });
        // The popup has only the application's name as its title, so its small height and a centre
        // inside the dialog pick it out.
        const auto isCompleter = [&](const WindowInfo &w) {
            return w.name == "Quillet" && w.geometry.height() < 64
                && dialog->geometry.contains(w.geometry.center());
        };
        ASSERT_TRUE(eventually([&] { return windowWhere(pid, isCompleter).has_value(); }, 20000));
        outputOf("xdotool", { "key", "Return" });
        ASSERT_TRUE(eventually(
            [&] {
                return !windowWhere(pid, [&](const WindowInfo &w) { return w.id == dialog->id; });
            },
            10000));

        if (c.lands) {
            ++landed;
            // The new note is saved as the active one, at the page's size in points.
            ASSERT_TRUE(eventually(
                [&] {
                    // The marker and the size are polled together until both fit, as the session's
                    // files may not be written yet. The sizes are compared exactly, without a
                    // tolerance.
                    const QJsonObject session = user.activeSession();
                    const QJsonObject size = session.value(QStringLiteral("pointSize")).toObject();
                    return activeNote(user) != before
                        && size.value(QStringLiteral("w")).toDouble() == c.lands->width()
                        && size.value(QStringLiteral("h")).toDouble() == c.lands->height();
                },
                120000))
                << launch.log().toStdString();
        } else {
            std::optional<WindowInfo> alert;
            ASSERT_TRUE(eventually(
                [&] {
                    // The size keeps the tray icon out, and the list of earlier windows keeps out
                    // the editor, which has the same title.
                    return (alert = windowWhere(pid, [&](const WindowInfo &w) {
                        return w.name == "Quillét" && w.geometry.width() > 64
                            && w.geometry.height() > 64 && !shownBefore.contains(w.id);
                    })).has_value();
                },
                120000))
                << launch.log().toStdString();
            ASSERT_TRUE(eventually(
                [&] { return outputOf("xdotool", { "getwindowfocus" }) == alert->id; }, 10000));
            outputOf("xdotool", { "key", "Return" });
            // The alert has to be gone before the next file: left open, it would be listed among
            // the windows shown before and take the focus from the file dialog.
            ASSERT_TRUE(eventually([&] {
                return !windowWhere(pid, [&](const WindowInfo &w) { return w.id == alert->id; });
            }));
        }
        EXPECT_EQ(launch.process().state(), QProcess::Running) << launch.log().toStdString();
        // Checked after every file, so a renderer that crashed or was still drawing must be gone
        // by the time the result shows.
        EXPECT_EQ(renderersOf(pid), 0);
    }
    EXPECT_GT(landed, 0);
    const QString log = launch.log();
    EXPECT_TRUE(launch.quit(30000)) << log.toStdString();
    // The log is read again after quitting, since sanitizers write some reports, such as leaks,
    // only when the process exits.
    EXPECT_FALSE(launch.log().contains(QStringLiteral("Sanitizer"))) << launch.log().toStdString();
}
