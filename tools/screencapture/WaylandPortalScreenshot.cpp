/*
 * Asks the desktop portal for one screenshot over D-Bus and turns what comes back into an Answer.
 * The method call returns only a request handle; the picture's location follows in a Response
 * signal, which ResponseWaiter stores before ending the nested event loop that take() blocks in.
 * That loop needs a QCoreApplication to exist already. Each early return for an error leaves
 * outcome at its default, failed, and fills in problem.
 */
#include "WaylandPortalScreenshot.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QImageReader>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// A non-interactive request that hangs would hang the capture; the user's own selector may take
// as long as the user likes.
constexpr int kNonInteractiveTimeoutMs = 30000;

// Receives the request's Response signal.
class ResponseWaiter : public QObject
{
    Q_OBJECT
public:
    // Tells an answer apart from a timeout, which response alone cannot do because it starts with
    // a failure code.
    bool received = false;
    uint response = 2;
    QVariantMap results;
    QEventLoop loop;

public slots:
    // The parameter types must match the SLOT strings in take() and the signal's uint and
    // string-to-variant map, or the connection is not made.
    void onResponse(uint code, const QVariantMap &values)
    {
        received = true;
        response = code;
        results = values;
        loop.quit();
    }
};

} // namespace

bool WaylandPortalScreenshot::available()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kScreenshot << QStringLiteral("version");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    // An error reply, including the one Qt makes up after the 10 second limit, has another message
    // type, so a missing interface reads as false.
    return reply.type() == QDBusMessage::ReplyMessage;
}

WaylandPortalScreenshot::Answer WaylandPortalScreenshot::take(bool interactive)
{
    Answer answer;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        answer.problem = QStringLiteral("no session bus for the Screenshot portal");
        return answer;
    }
    // Subscribe before asking, at the path the portal will use, so a quick answer is not lost.
    const QString token = QStringLiteral("quillet_") + QUuid::createUuid().toString(QUuid::Id128);
    // A unique name of ":1.42" becomes "1_42", giving a path that ends in "/request/1_42/quillet_"
    // plus 32 hex digits. Dots and hyphens are not allowed in object paths, hence the replacement
    // and the Id128 form.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requestPath
        = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    ResponseWaiter waiter;
    if (!bus.connect(kService, requestPath, kRequest, QStringLiteral("Response"), &waiter,
            SLOT(onResponse(uint, QVariantMap)))) {
        answer.problem = QStringLiteral("cannot listen for the Screenshot portal's answer");
        return answer;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, kScreenshot, QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), interactive);
    options.insert(QStringLiteral("modal"), true);
    call << QString() << options;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        answer.problem
            = QStringLiteral("the Screenshot portal refused: %1").arg(reply.errorMessage());
        return answer;
    }
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (handle != requestPath) {
        // Older portals choose their own path.
        bus.disconnect(kService, requestPath, kRequest, QStringLiteral("Response"), &waiter,
            SLOT(onResponse(uint, QVariantMap)));
        bus.connect(kService, handle, kRequest, QStringLiteral("Response"), &waiter,
            SLOT(onResponse(uint, QVariantMap)));
    }
    // A quit() that comes before exec() has no effect, so an answer already stored must skip the
    // loop.
    if (!waiter.received) {
        if (!interactive)
            QTimer::singleShot(kNonInteractiveTimeoutMs, &waiter.loop, &QEventLoop::quit);
        waiter.loop.exec();
    }
    if (!waiter.received) {
        answer.problem = QStringLiteral("the Screenshot portal did not answer");
        return answer;
    }
    if (waiter.response == 1) {
        answer.outcome = Outcome::cancelled;
        return answer;
    }
    // A response without a uri gives an empty URL, which is not a local file, so it fails here
    // even with code 0.
    const QUrl uri(waiter.results.value(QStringLiteral("uri")).toString());
    if (waiter.response != 0 || !uri.isLocalFile()) {
        answer.problem = QStringLiteral("the Screenshot portal failed (%1)").arg(waiter.response);
        return answer;
    }
    QImageReader reader(uri.toLocalFile());
    reader.setAutoTransform(true);
    answer.picture = reader.read();
    if (answer.picture.isNull()) {
        answer.problem
            = QStringLiteral("cannot read the portal's picture: %1").arg(reader.errorString());
        return answer;
    }
    // Set last, so that taken comes only with a picture that decoded.
    answer.outcome = Outcome::taken;
    return answer;
}

#include "WaylandPortalScreenshot.moc"
