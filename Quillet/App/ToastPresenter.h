#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Shows short messages as a dark pill near the bottom of a host widget: it rises and fades in,
// stays for a second and fades out. A new message replaces the one shown at once.
class ToastPresenter : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFadeInMilliseconds = 180;
    static constexpr int kHoldMilliseconds = 1000;
    static constexpr int kFadeOutMilliseconds = 200;
    // Distances from the host's bottom edge to the pill's, before and after it rises.
    static constexpr int kStartLift = 56;
    static constexpr int kRise = 14;

    // The host is held weakly: once it is gone, show() does nothing.
    explicit ToastPresenter(QWidget *host, QObject *parent = nullptr);

    // The text is drawn in the accent colour for a completed action, in red for a failure or an
    // empty result.
    void show(const QString &message, bool accent);

    // "Copied · #" and the count with the locale's grouping ("Copied · #1,234").
    static QString formattedCopyLabel(qint64 count, const QLocale &locale = QLocale::system());

    QWidget *host() const { return m_host; }
    QWidget *currentToast() const { return m_currentToast; }

private:
    static void fadeOut(QWidget *pill, const QPointer<ToastPresenter> &presenter);

    QPointer<QWidget> m_host;
    QPointer<QWidget> m_currentToast;
};
