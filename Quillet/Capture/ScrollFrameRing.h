#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

class QScreen;

// The frame while its rectangle is grabbed: the solid border and the readout, each a small window
// of its own just outside the rectangle and none over it. A grab of the rectangle then holds only
// what is beneath, whether the screen is read from the server or from a compositor's picture, and
// nothing of ours has to be hidden for it.
class ScrollFrameRing
{
public:
    // `frame` in global coordinates (Qt's, y down) on `screen`: the rectangle that is grabbed.
    ScrollFrameRing(QScreen *screen, const QRect &frame, const QString &readout);
    ~ScrollFrameRing();
    ScrollFrameRing(const ScrollFrameRing &) = delete;
    ScrollFrameRing &operator=(const ScrollFrameRing &) = delete;

    void show();
    // The keyboard focus the overlay had, so that Esc still reaches the application; the top band
    // holds it.
    void takeFocus();

    // The border's four bands and, when there is room for it, the readout.
    QList<QWidget *> windows() const;
    QRect frame() const { return m_frame; }
    // The frame with its border, and the readout: what nothing else of ours may cover.
    QRect outerRect() const;

    // The four bands of `width` just outside the rectangle: top, bottom, left, right.
    static QList<QRect> borderRects(const QRect &frame, int width);
    // Where a readout of `size` goes: 6 points above the frame's top-left corner, else 6 below
    // its bottom-left corner, kept on the display and off the frame and its border; none when
    // neither place is free.
    static std::optional<QRect> readoutPlace(const QRect &frame, QSize size, const QRect &display);

    static constexpr int kBorderWidth = 2;

private:
    QRect m_frame;
    QList<QPointer<QWidget>> m_windows;
    QPointer<QWidget> m_readout;
};
