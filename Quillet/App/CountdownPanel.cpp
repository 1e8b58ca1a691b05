#include "Quillet/App/CountdownPanel.h"

#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/X11Windows.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

const QString kTextFamily = QStringLiteral("DejaVu Sans");

// The rounded dark square behind the labels; the corners outside it stay clear.
class CountdownBackground : public QWidget
{
public:
    CountdownBackground()
        : QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(CountdownPanel::kSide, CountdownPanel::kSide);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), 20, 20);
        painter.fillPath(square, QColor::fromRgbF(0, 0, 0, 0.72));
    }
};

QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, double alpha)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, alpha));
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

CountdownPanel::CountdownPanel(int seconds)
    : m_remaining(seconds)
{
    auto *panel = new CountdownBackground;
    panel->setObjectName(QStringLiteral("countdownPanel"));
    m_panel = panel;
    // Frames from the bottom edge up: the number at y 20 (90 high), the caption at y 8 (16 high).
    m_label = makeLabel(
        panel, QString::number(seconds), PointFont::make(kTextFamily, 72, panel, QFont::Bold), 1.0);
    m_label->setGeometry(0, kSide - 20 - 90, kSide, 90);
    // 11 points where the caption fits; DejaVu Sans is wider than the system font it was
    // measured in, so it shrinks until it does, with 4 points to spare on each side.
    const QString captionText = QStringLiteral("Capturing in… (⎋ cancels)");
    QFont captionFont = PointFont::make(kTextFamily, 11, panel);
    const double captionWidth = QFontMetricsF(captionFont, panel).horizontalAdvance(captionText);
    if (captionWidth > kSide - 8)
        captionFont = PointFont::make(kTextFamily, 11 * (kSide - 8) / captionWidth, panel);
    QLabel *caption = makeLabel(panel, captionText, captionFont, 0.7);
    caption->setGeometry(0, kSide - 8 - 16, kSide, 16);
    // Marked before it is ever mapped, so no grab can catch it on screen unmarked.
    panel->winId();
    X11Windows::setExcludedFromCapture(panel->windowHandle());
}

CountdownPanel::~CountdownPanel()
{
    close();
    delete m_panel;
}

void CountdownPanel::show(QScreen *on)
{
    QScreen *screen = on ? on : QGuiApplication::primaryScreen();
    // A second show() neither moves the panel nor starts a second timer.
    if (!m_panel || m_timer || m_closed)
        return;
    if (screen) {
        const QPointF centre = QRectF(screen->geometry()).center();
        // On a 1920 × 1080 display at the origin the centre is 960, 540 and the panel goes to 890,
        // 470.
        m_panel->move(qRound(centre.x() - kSide / 2.0), qRound(centre.y() - kSide / 2.0));
    }
    m_panel->show();
    m_panel->raise();

    auto *timer = new QTimer(m_panel);
    timer->setInterval(1000);
    // With the panel as context the connection ends with it, and the destructor deletes the panel
    // before this object is gone.
    QObject::connect(timer, &QTimer::timeout, m_panel, [this] { tick(); });
    timer->start();
    m_timer = timer;
}

void CountdownPanel::tick()
{
    --m_remaining;
    // Never 0: the last second stays on 1 until the panel goes.
    if (m_remaining >= 1 && m_label)
        m_label->setText(QString::number(m_remaining));
}

void CountdownPanel::close()
{
    // The destructor runs this again after an explicit close(), which does no harm: m_timer is
    // null once the timer is deleted.
    m_closed = true;
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
    }
    if (m_panel)
        m_panel->hide();
}

quint32 CountdownPanel::windowNumber() const
{
    return m_panel && m_panel->windowHandle() ? quint32(m_panel->winId()) : 0;
}

QString CountdownPanel::shownText() const
{
    return m_label ? m_label->text() : QString();
}
