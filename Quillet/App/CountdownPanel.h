#pragma once

#include <QPointer>
#include <QString>

class QLabel;
class QScreen;
class QTimer;
class QWidget;

// The 140 × 140-point countdown shown during a timed snap: the seconds left in large type over a
// dark rounded square. It is marked so that the screenshot tool leaves it out of its grabs, and it
// never takes the keyboard focus. Shown once: close() ends it for good. Main thread only.
class CountdownPanel
{
public:
    static constexpr int kSide = 140;

    explicit CountdownPanel(int seconds);
    ~CountdownPanel();
    CountdownPanel(const CountdownPanel &) = delete;
    CountdownPanel &operator=(const CountdownPanel &) = delete;

    // Centred on that display's full frame (the primary one when none is given), in front without
    // taking focus; from now on the number goes down by one each second and stops at 1.
    void show(QScreen *on = nullptr);
    // Stops the count and takes the panel off screen.
    void close();

    // The panel's window on the window server; 0 before it has one.
    quint32 windowNumber() const;

    int remaining() const { return m_remaining; }
    QString shownText() const;
    QWidget *panel() const { return m_panel; }

private:
    void tick();

    QPointer<QWidget> m_panel;
    QPointer<QLabel> m_label;
    int m_remaining;
    QPointer<QTimer> m_timer;
    bool m_closed = false;
};
