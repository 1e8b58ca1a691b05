#pragma once

#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Editor/ScreenshotImage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class HandoffFile;
class QWidget;

// Takes "x-quillet:" URLs from the delegate and lands each valid share handoff as a new note. URLs
// wait, in order, until there is a window to land on, and one that arrives while another is
// landing (the window may be asking about the unsaved note) or decoding (off the window thread)
// waits for it to finish.
class ShareHandoffReceiver : public QObject
{
    Q_OBJECT

public:
    // The window controller's load, not as a capture, with the load token taken when the decode
    // began (none without setLoadTokens()): it saves the outgoing note first, or asks before
    // replacing one it could not save, and drops a picture that a newer load overtook. True when
    // the picture became the note; the handoff file is deleted only then, so a declined or
    // overtaken picture can still be shared again.
    using Lander = std::function<bool(const ScreenshotImage &, std::optional<int> token)>;

    explicit ShareHandoffReceiver(QObject *parent = nullptr);

    // Where handoffs land from now on, and the window to bring forward; URLs that waited land now.
    void setLander(Lander lander, QWidget *window);

    // Where a handoff takes its load token as its decode starts, so that a capture begun while it
    // decodes is not overtaken by it.
    void setLoadTokens(std::function<int()> issue) { m_issueLoadToken = std::move(issue); }
    // Told true as a picture starts decoding and false once it has landed or failed, so that the
    // window can say it is opening one.
    void setDecodingShown(std::function<void(bool)> shown) { m_decodingShown = std::move(shown); }

    // The backing scale a handoff lands at; unless set, that of the display the window is on.
    void setImportBackingScale(std::function<double()> scale)
    {
        m_importBackingScale = std::move(scale);
    }

    int pendingCount() const { return int(m_pending.size()); }
    // A handoff is being decoded or landed; the pending ones wait for it.
    bool isLanding() const { return m_landing; }

public slots:
    // Every failure is logged and ends the handling of that URL; the named file is left alone.
    void handleQuilletURL(const QString &url);

private:
    void landPending();
    // True when the picture is decoding and will land later.
    bool receive(const QString &url);
    void land(FileLoader::ImageOutcome screenshot, std::optional<int> token,
        const HandoffFile &file, const QString &path);

    QStringList m_pending;
    Lander m_lander;
    QPointer<QWidget> m_window;
    bool m_landing = false;
    std::function<double()> m_importBackingScale;
    std::function<int()> m_issueLoadToken;
    std::function<void(bool)> m_decodingShown;
};
