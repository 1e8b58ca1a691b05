#include "Quillet/App/TopBarView.h"

#include "Support/FileDialogTesting.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

// The capture menu deletes itself when it closes. An item whose work turns an event loop (a
// dialog, the save question, a wait for a render) must not run under the menu's own activation,
// or that loop deletes the menu while it is still on the stack: these run under ASan with real X
// input and would stop at the use after free.

namespace {

QStringList moveTo(QPoint global)
{
    return { QStringLiteral("mousemove"), QString::number(global.x()),
        QString::number(global.y()) };
}

const QStringList kClick { QStringLiteral("click"), QStringLiteral("1") };

// Runs xdotool and then turns the application's event loop until the condition holds, as the
// running application would: the menu's deletion waits on how deep the loops are.
bool inEventLoop(const QStringList &arguments, const std::function<bool()> &condition)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000))
        return false;
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (process.state() == QProcess::NotRunning && condition())
            loop.quit();
    });
    QTimer::singleShot(10000, &loop, [&] { loop.exit(1); });
    check.start();
    return loop.exec() == 0;
}

QMenu *waitForMenu()
{
    QMenu *menu = nullptr;
    waitUntil([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    });
    return menu;
}

// Answers a dialog as soon as it shows, from inside its own event loop.
void answerWhenShown(QDialog &dialog, const std::function<void()> &answer)
{
    auto *watch = new QTimer(&dialog);
    watch->setInterval(10);
    QObject::connect(watch, &QTimer::timeout, &dialog, [&dialog, watch, answer] {
        if (!dialog.isVisible())
            return;
        watch->stop();
        answer();
    });
    watch->start();
}

// The nested loops an item's work may turn.
void runMessageBox()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quillét"),
        QStringLiteral("Replace the note?"), QMessageBox::Ok | QMessageBox::Cancel);
    answerWhenShown(box, [&box] { box.done(QMessageBox::Ok); });
    box.exec();
}

void runFileDialog()
{
    QTemporaryDir folder;
    QFileDialog dialog(nullptr, QStringLiteral("Open PDF"), folder.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    answerWhenShown(dialog, [&dialog] {
        enterFileName(dialog, QStringLiteral("page.pdf"));
        static_cast<QDialog &>(dialog).accept();
    });
    dialog.exec();
}

// As a render on another thread is waited for: the loop turns until the work says it is done.
void runWaitLoop()
{
    std::atomic<bool> done = false;
    QThread *worker = QThread::create([&done] { done = true; });
    worker->start();
    while (!done || !worker->isFinished())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    delete worker;
}

// As QTest::qWait and other waits do, deletions queued so far go through as well.
void runWaitWithDeletions()
{
    runWaitLoop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Run
{
    int count = 0;
    bool menuOpenWhenRun = false;
    bool menuAliveWhenRun = false;
};

struct MenuFixture
{
    TemporaryDefaults defaults;
    Run run;
    std::function<void()> work;
    QPointer<QMenu> menu;
    TopBarView bar { callbacks() };

    MenuFixture()
    {
        bar.setGeometry(100, 100, 1000, TopBarView::kHeight);
        bar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }

    // Open PDF… and Paste both run the work, as the real ones show a dialog and wait.
    TopBarView::Callbacks callbacks()
    {
        const auto item = [this] {
            ++run.count;
            run.menuOpenWhenRun = QApplication::activePopupWidget() != nullptr;
            run.menuAliveWhenRun = !menu.isNull();
            work();
        };
        TopBarView::Callbacks result;
        for (std::function<void()> *each :
            { &result.onSnap, &result.onWindowCapture, &result.onFullScreen, &result.onTimedSnap,
                &result.onScrollingCapture, &result.onOpenImage, &result.onBlank, &result.onUndo,
                &result.onRedo, &result.onSave, &result.onCopy, &result.onClear, &result.onSettings,
                &result.onQuit })
            *each = [] {};
        result.onShowSaveOptions = [](QWidget *) {};
        result.onOpenPDF = item;
        result.onPaste = item;
        return result;
    }

    QMenu *openMenu()
    {
        const QPushButton *chevron = bar.snapMenuButton();
        if (!xdotool(moveTo(chevron->mapToGlobal(chevron->rect().center())) + kClick))
            return nullptr;
        menu = waitForMenu();
        return menu;
    }
};

QAction *actionTitled(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

} // namespace

TEST(CaptureMenuOnScreen, AnItemsNestedLoopRunsAfterTheMenuHasClosedAndGone)
{
    const struct
    {
        const char *name;
        void (*work)();
    } loops[] = {
        { "message box", runMessageBox },
        { "file dialog", runFileDialog },
        { "wait loop", runWaitLoop },
        { "wait that lets deletions through", runWaitWithDeletions },
    };
    for (const auto &loop : loops) {
        SCOPED_TRACE(loop.name);
        MenuFixture f;
        f.work = loop.work;

        // Clicked.
        QPointer<QMenu> menu = f.openMenu();
        ASSERT_TRUE(menu);
        QAction *openPDF = actionTitled(menu, QStringLiteral("Open PDF…"));
        ASSERT_NE(openPDF, nullptr);
        ASSERT_TRUE(
            inEventLoop(moveTo(menu->mapToGlobal(menu->actionGeometry(openPDF).center())) + kClick,
                [&] { return f.run.count == 1 && !menu; }));
        EXPECT_FALSE(f.run.menuOpenWhenRun);
        // Its activation returned and its deletion went through before the work began.
        EXPECT_FALSE(f.run.menuAliveWhenRun);

        // Its key, pressed while the menu is open.
        menu = f.openMenu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(inEventLoop({ QStringLiteral("key"), QStringLiteral("ctrl+v") },
            [&] { return f.run.count == 2 && !menu; }));
        EXPECT_FALSE(f.run.menuOpenWhenRun);
        EXPECT_FALSE(f.run.menuAliveWhenRun);
    }
}
