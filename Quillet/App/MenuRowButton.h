#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

// The highlight behind a panel row: the accent at 0.35 while pressed, at 0.2 while hovered, else
// nothing.
namespace MenuRowButtonStyle {

QColor rowFill(bool pressed, bool hovering, const QColor &accent);

} // namespace MenuRowButtonStyle

// One row of the menu-bar panel: a symbol in a 16-point column, the title and, at the right, a
// shortcut text that is a label only (the row binds no key).
class MenuRowButton : public QAbstractButton
{
    Q_OBJECT

public:
    MenuRowButton(const QString &title, const QString &symbol, const QString &shortcut,
        QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString shortcutText() const { return m_shortcut; }
    void setShortcutText(const QString &shortcut);
    bool isHovering() const { return m_hovering; }
    // The fill behind the row in its current press and hover state.
    QColor currentFill() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    QString m_shortcut;
    bool m_hovering = false;
};
