/*
 * Shows one toast at a time as a child widget of the host and drives it through a chain of timed
 * steps. show() builds the pill and starts a combined fade and rise; the end of that starts the
 * hold timer, and the timer starts fadeOut(), which finally deletes the pill. The animations, the
 * timer callback and the opacity effect are tied to the pill, so deleting it stops the chain at
 * whatever step it has reached.
 */
#include "Quillet/App/ToastPresenter.h"

#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SystemColors.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 6;
constexpr double kPillAlpha = 0.82;

// The dark, fully rounded background behind a toast's text.
class ToastPill : public QWidget
{
public:
    explicit ToastPill(QWidget *parent)
        : QWidget(parent)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, qRound(255 * kPillAlpha)));
        // Half the height as radius turns both ends into semicircles, whatever the text's length.
        const double radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

ToastPresenter::ToastPresenter(QWidget *host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{ }

void ToastPresenter::show(const QString &message, bool accent)
{
    QWidget *host = m_host;
    if (!host)
        return;
    // The shown toast goes at once, without its fade.
    delete m_currentToast.data();

    auto *pill = new ToastPill(host);
    pill->setObjectName(QStringLiteral("toast"));
    auto *label = new QLabel(message, pill);
    label->setFont(PointFont::make(QStringLiteral("DejaVu Sans"), 12, pill, QFont::DemiBold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
        accent ? QuilletStyle::accent() : SystemColors::resolved(SystemColor::systemRed, host));
    label->setPalette(palette);
    // The label needs its final font before this call, because the pill's size is computed from
    // the result.
    label->adjustSize();
    label->move(kHorizontalPadding, kVerticalPadding);

    const QSize size(
        label->width() + 2 * kHorizontalPadding, label->height() + 2 * kVerticalPadding);
    const int x = int(std::round(host->width() / 2.0 - size.width() / 2.0));
    // With a host 400 high and a pill 26 high, the top starts at 400 - 56 - 26 = 318. The position
    // is computed once per toast and does not follow a later resize of the host.
    const QRect start(QPoint(x, host->height() - kStartLift - size.height()), size);
    pill->setGeometry(start);
    auto *opacity = new QGraphicsOpacityEffect(pill);
    // Fully transparent before the pill is shown, so it does not flash at full strength ahead of
    // the fade.
    opacity->setOpacity(0);
    pill->setGraphicsEffect(opacity);
    pill->show();
    pill->raise();
    m_currentToast = pill;

    auto *fadeIn = new QParallelAnimationGroup(pill);
    fadeIn->setObjectName(QStringLiteral("fadeIn"));
    // Neither animation sets a start value, so each begins from the property's current value:
    // opacity 0 and the start rectangle.
    auto *appear = new QPropertyAnimation(opacity, "opacity", fadeIn);
    appear->setDuration(kFadeInMilliseconds);
    appear->setEasingCurve(easeOut());
    appear->setEndValue(1.0);
    auto *rise = new QPropertyAnimation(pill, "geometry", fadeIn);
    rise->setDuration(kFadeInMilliseconds);
    rise->setEasingCurve(easeOut());
    // kRise is the distance travelled: the pill's bottom edge goes from 56 to 42 above the host's.
    rise->setEndValue(start.translated(0, -kRise));
    fadeIn->addAnimation(appear);
    fadeIn->addAnimation(rise);

    QPointer<QWidget> weakPill(pill);
    QPointer<ToastPresenter> presenter(this);
    connect(fadeIn, &QAbstractAnimation::finished, pill, [weakPill, presenter] {
        // Held through the pill: a replaced (deleted) pill never fades.
        QTimer::singleShot(kHoldMilliseconds, weakPill, [weakPill, presenter] {
            if (weakPill && weakPill->parentWidget())
                fadeOut(weakPill, presenter);
        });
    });
    fadeIn->start();
}

// The fade-out runs whether or not the presenter still exists; it only clears the presenter's
// toast when that is still this one.
void ToastPresenter::fadeOut(QWidget *pill, const QPointer<ToastPresenter> &presenter)
{
    auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(pill->graphicsEffect());
    if (!opacity)
        return;
    auto *disappear = new QPropertyAnimation(opacity, "opacity", pill);
    disappear->setObjectName(QStringLiteral("fadeOut"));
    disappear->setDuration(kFadeOutMilliseconds);
    disappear->setEndValue(0.0);
    QPointer<QWidget> weakPill(pill);
    connect(disappear, &QAbstractAnimation::finished, pill, [weakPill, presenter] {
        if (!weakPill)
            return;
        // By now the presenter may track a newer toast or be gone; its pointer is cleared only
        // while it still refers to this pill.
        if (presenter && presenter->m_currentToast == weakPill)
            presenter->m_currentToast = nullptr;
        weakPill->hide();
        // Deferred because this runs inside a signal of the animation, which is a child of the
        // pill and would be destroyed in mid-call.
        weakPill->deleteLater();
    });
    disappear->start();
}

QString ToastPresenter::formattedCopyLabel(qint64 count, const QLocale &locale)
{
    QString number = locale.toString(count);
    // Falls back to plain digits if the locale yields no text, so the label keeps its number.
    if (number.isEmpty())
        number = QString::number(count);
    return QStringLiteral("Copied · #") + number;
}
