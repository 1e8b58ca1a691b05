/*
 * Decides whether this process becomes the running instance, and if so assembles the application
 * and runs its event loop. The objects are locals of one function, so they are destroyed in
 * reverse order: the share receiver and the tray go before the delegate whose window they use, and
 * the instance socket goes last.
 */
#include "Quillet/App/AppDelegateLaunch.h"

#include "Quillet/App/MenuBarExtra.h"
#include "Quillet/App/ShareHandoffReceiver.h"
#include "Quillet/App/SingleInstance.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <sysexits.h>

namespace AppDelegateLaunch {

int run(QApplication &app, const std::function<std::unique_ptr<CoordinatorPort>()> &makeCoordinator,
    AppDelegate::WindowFactory makeWindow)
{
    // The first argument is the program's own name.
    const QStringList urls = app.arguments().mid(1);
    SingleInstance instance;
    bool handedOff = false;
    // Three outcomes: claimed, handed over (exit code 0), or neither, which is an error.
    if (!instance.claim(urls, &handedOff)) {
        if (handedOff) {
            qCInfo(lcApp, "handed %d argument(s) to the running instance", int(urls.size()));
            LaunchReport::taken();
            return 0;
        }
        // A second instance would restore and overwrite the first one's note: stop instead.
        std::fprintf(stderr, "quillet: %s\n", qUtf8Printable(instance.errorString()));
        return EX_UNAVAILABLE;
    }

    AppDelegate::prepareApplication();
    AppDelegate::applyToolTipDelay();
    QApplication::setQuitOnLastWindowClosed(
        AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    AppDelegate delegate(makeCoordinator(), std::move(makeWindow));
    delegate.handleTerminationSignal();
    MenuBarExtra menuBarExtra(&delegate);
    QObject::connect(
        &instance, &SingleInstance::messageReceived, &delegate, &AppDelegate::handleLaterLaunch);

    // Shared pictures arrive as URLs, here or from later launches, and wait for the window.
    ShareHandoffReceiver shareHandoff;
    // Connected before the launch's own URLs are opened below, so none is emitted unheard.
    QObject::connect(&delegate, &AppDelegate::quilletURLReceived, &shareHandoff,
        &ShareHandoffReceiver::handleQuilletURL);

    delegate.applicationDidFinishLaunching();
    if (WindowControllerPort *window = delegate.mainWindow()) {
        if (window->window())
            menuBarExtra.showTrayIconAfterFirstFrame(window->window()->windowHandle());
        shareHandoff.setLoadTokens([window] { return window->issueSharedLoadToken(); });
        shareHandoff.setDecodingShown([window](bool shown) { window->showOpeningPicture(shown); });
        // A picture without a token gets a fresh one on landing and so counts as the newest load.
        shareHandoff.setLander(
            [window](const ScreenshotImage &screenshot, std::optional<int> token) {
                return window->loadSharedImage(
                    screenshot, token ? *token : window->issueSharedLoadToken());
            },
            window->window());
    }
    // Queued, so the URLs are opened on the event loop's first turns, after the setup above is
    // complete.
    QTimer::singleShot(0, &delegate, [&delegate, urls] {
        if (!urls.isEmpty())
            delegate.openURLs(urls);
        LaunchReport::taken();
    });
    return app.exec();
}

} // namespace AppDelegateLaunch
