#pragma once

#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Editor/ScreenshotImage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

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
    // The window controller's load with no load token, not as a capture: it saves the outgoing
    // note first, or asks before replacing one it could not save. True when the picture became the
    // note; the handoff file is deleted only then, so a declined picture can still be shared again.
    using Lander = std::function<bool(const ScreenshotImage &)>;

    explicit ShareHandoffReceiver(QObject *parent = nullptr);

    // Where handoffs land from now on, and the window to bring forward; URLs that waited land now.
    void setLander(Lander lander, QWidget *window);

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
    void land(FileLoader::ImageOutcome screenshot, const HandoffFile &file, const QString &path);

    QStringList m_pending;
    Lander m_lander;
    QPointer<QWidget> m_window;
    bool m_landing = false;
    std::function<double()> m_importBackingScale;
};
