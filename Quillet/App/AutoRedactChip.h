#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// One count-by-kind chip of the auto-redaction bar ("2 email"): a small rounded tag whose border
// tells a bare number ("low", yellow) and a line the user added by clicking ("added", purple) from
// the rest. The added style wins over the low one.
class AutoRedactChip : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kCornerRadius = 8.5;
    static constexpr int kHeight = 17;
    static constexpr int kHorizontalPadding = 7;

    AutoRedactChip(const QString &text, bool low, bool added, QWidget *parent = nullptr);

    QString text() const;
    bool isLow() const { return m_low; }
    bool isAdded() const { return m_added; }
    QLabel *label() const { return m_label; }

    // In the chip's appearance, fetched afresh at every paint.
    QColor backgroundColor() const;
    QColor borderColor() const;
    QColor textColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTextColor();

    QLabel *m_label;
    bool m_low;
    bool m_added;
};
