#include "Quillet/App/ShareHandoffReceiver.h"

#include "Quillet/App/LaunchDisplay.h"
#include "Quillet/App/QuilletURLValidator.h"
#include "Quillet/Capture/FileLoader.h"

#include <QLoggingCategory>
#include <QWidget>

#include <memory>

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
    while (m_lander && !m_pending.isEmpty()) {
        m_landing = true;
        // A picture decoding on a worker takes up the queue again once it has landed.
        if (receive(m_pending.takeFirst()))
            return;
        m_landing = false;
    }
}

bool ShareHandoffReceiver::receive(const QString &url)
{
    const std::optional<QString> path = QuilletURLValidator::handoffPathItem(url);
    if (!path) {
        qCWarning(lcHandoff, "handleQuilletURL: malformed url");
        return false;
    }
    auto file = QuilletURLValidator::validatedHandoffURL(*path);
    if (!file) {
        qCWarning(lcHandoff, "handleQuilletURL: REJECTED path %s (not a share-extension handoff)",
            qUtf8Printable(LaunchDisplay::printable(*path)));
        return false;
    }
    // The handoff shows one picture pixel per device pixel on the display the window is on.
    const double scale
        = m_importBackingScale ? m_importBackingScale() : FileLoader::importBackingScale(m_window);
    // The decode runs on a worker: a large picture takes seconds the window would otherwise be
    // frozen for. The checked file stays open until its picture has landed or been declined.
    auto held = std::make_shared<HandoffFile>(std::move(file.value()));
    const QString name = *path;
    const std::optional<int> token
        = m_issueLoadToken ? std::optional<int>(m_issueLoadToken()) : std::nullopt;
    if (m_decodingShown)
        m_decodingShown(true);
    FileLoader::loadImageOffThread(held->descriptorPath(), scale, this,
        [this, held, name, token](FileLoader::ImageOutcome screenshot) {
            if (m_decodingShown)
                m_decodingShown(false);
            land(std::move(screenshot), token, *held, name);
            m_landing = false;
            landPending();
        });
    return true;
}

void ShareHandoffReceiver::land(FileLoader::ImageOutcome screenshot, std::optional<int> token,
    const HandoffFile &file, const QString &path)
{
    if (!screenshot) {
        qCWarning(lcHandoff, "handleQuilletURL: load failed %s",
            qUtf8Printable(rawValue(screenshot.error())));
        return;
    }

    // The window controller copies what it keeps. A picture the user declined (the current note
    // could not be saved) keeps its file: it is the only copy of what was shared.
    const Lander lander = m_lander;
    const bool landed = lander && lander(screenshot.value(), token);
    if (m_window && m_window->isVisible()) {
        m_window->raise();
        m_window->activateWindow();
    }
    if (landed)
        file.removeIfUnchanged();
    else
        qCInfo(lcHandoff, "handleQuilletURL: not landed, the handoff file stays at %s",
            qUtf8Printable(path));
}
