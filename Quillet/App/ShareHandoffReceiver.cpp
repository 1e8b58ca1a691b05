#include "Quillet/App/ShareHandoffReceiver.h"

#include "Quillet/App/LaunchDisplay.h"
#include "Quillet/App/QuilletURLValidator.h"
#include "Quillet/Capture/FileLoader.h"

#include <QLoggingCategory>
#include <QWidget>

namespace {
Q_LOGGING_CATEGORY(lcHandoff, "app")
}

ShareHandoffReceiver::ShareHandoffReceiver(QObject *parent)
    : QObject(parent)
{ }

void ShareHandoffReceiver::setLander(Lander lander, QWidget *window)
{
    m_lander = std::move(lander);
    m_window = window;
    landPending();
}

void ShareHandoffReceiver::handleQuilletURL(const QString &url)
{
    m_pending.append(url);
    landPending();
}

void ShareHandoffReceiver::landPending()
{
    // A URL that comes in while one is landing is appended and taken by the loop below, after the
    // one before it: a burst lands in the order it arrived.
    if (m_landing)
        return;
    m_landing = true;
    while (m_lander && !m_pending.isEmpty())
        receive(m_pending.takeFirst());
    m_landing = false;
}

void ShareHandoffReceiver::receive(const QString &url)
{
    const std::optional<QString> path = QuilletURLValidator::handoffPathItem(url);
    if (!path) {
        qCWarning(lcHandoff, "handleQuilletURL: malformed url");
        return;
    }
    auto file = QuilletURLValidator::validatedHandoffURL(*path);
    if (!file) {
        qCWarning(lcHandoff, "handleQuilletURL: REJECTED path %s (not a share-extension handoff)",
            qUtf8Printable(LaunchDisplay::printable(*path)));
        return;
    }
    auto screenshot = FileLoader::loadImage(file.value().descriptorPath());
    if (!screenshot) {
        qCWarning(lcHandoff, "handleQuilletURL: load failed %s",
            qUtf8Printable(rawValue(screenshot.error())));
        return;
    }

    // The window controller copies what it keeps; whether the user then agrees to replace an
    // unsaved note or not, the picture has been handed over and the file has done its job.
    const Lander lander = m_lander;
    lander(screenshot.value());
    if (m_window && m_window->isVisible()) {
        m_window->raise();
        m_window->activateWindow();
    }
    file.value().removeIfUnchanged();
}
