#include "Support/XdotoolDriver.h"

#include "Quillet/Platform/X11Windows.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// A window of our own on Qt's connection whose property changes come back through Qt's event
// stream. The server sends a client its events in the order it made them, so once the change
// made after xdotool's input is seen, every event of that input has been handled before it.
class DeliveryMarker : public QAbstractNativeEventFilter
{
public:
    explicit DeliveryMarker(xcb_connection_t *connection)
        : m_connection(connection)
        , m_window(xcb_generate_id(connection))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, screen->root, -1, -1, 1, 1,
            0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        static const char name[] = "_QUILLET_TEST_DELIVERED";
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        m_atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool deliverEarlierEvents()
    {
        if (m_atom == XCB_ATOM_NONE)
            return false;
        const quint64 expected = m_seen + 1;
        const uint32_t value = uint32_t(expected);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_atom,
            XCB_ATOM_CARDINAL, 32, 1, &value);
        xcb_flush(m_connection);
        QElapsedTimer clock;
        clock.start();
        while (m_seen < expected && clock.elapsed() < 30000)
            QTest::qWait(5);
        // What the input caused is posted by now; one more pass hands it to the widgets.
        QCoreApplication::processEvents();
        return m_seen >= expected;
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (notify->window == m_window && notify->atom == m_atom)
                ++m_seen;
        }
        return false;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
    quint64 m_seen = 0;
};

// True once this process has handled every X event the server made so far; without an X
// connection of Qt's (offscreen) there is nothing to wait for.
bool deliverEarlierEvents()
{
    xcb_connection_t *connection = X11Windows::qtConnection();
    if (!connection)
        return true;
    static DeliveryMarker *marker = new DeliveryMarker(connection);
    return marker->deliverEarlierEvents();
}

} // namespace

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(10);
    }
    // xdotool syncs with the server as it closes its display, so its input is the server's events
    // by now; they reach this process before the marker's.
    const bool delivered = deliverEarlierEvents();
    return delivered && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool waitUntil(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < milliseconds)
        QTest::qWait(20);
    // Asked once more after the loop, so condition must bear repeated calls.
    return condition();
}
