#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

class QColorDialog;

// A colour swatch button. A click opens the one colour dialog the application shares and ties it to
// this well: every colour the user then picks there is reported through colorChanged, live. The
// tie ends when the well is hidden or destroyed (its popover closed) or another well takes the
// dialog, so a dialog left open never reports into a well that is gone. Setting the colour from
// code reports nothing.
class ColorWell : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ColorWell(QWidget *parent = nullptr);
    ~ColorWell() override;

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // Whether the dialog offers opacity.
    void setSupportsAlpha(bool supportsAlpha) { m_supportsAlpha = supportsAlpha; }
    bool supportsAlpha() const { return m_supportsAlpha; }

    // Whether the shared dialog reports to this well now.
    bool isActive() const;
    // The shared dialog, or null while none exists.
    static QColorDialog *panel();

    QSize sizeHint() const override;

signals:
    void colorChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void activate();
    void deactivate();
    void panelChanged(const QColor &color);

    QColor m_color = Qt::white;
    bool m_supportsAlpha = false;
};
