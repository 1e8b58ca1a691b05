#pragma once

#include "Quillet/Editor/EditorTool.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

// The tray behind the palette's More button: the tools without a palette button, in the sections
// "Shapes", "Stamps" and "More", one row each with symbol, name and shortcut letter. Built afresh
// on every opening; `stampSymbol` is the symbol on the stamp row.
class MoreToolsTrayView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 172;

    MoreToolsTrayView(const QString &stampSymbol, std::function<void(EditorTool)> onPick,
        QWidget *parent = nullptr);

    const QString &stampSymbol() const { return m_stampSymbol; }
    // The row of a tray tool (named by its raw value), or null.
    QAbstractButton *row(EditorTool tool) const;
    // The symbol a row shows.
    QString rowSymbol(EditorTool tool) const;

private:
    void addSection(QVBoxLayout *stack, const QString &title, const std::vector<EditorTool> &tools);

    QString m_stampSymbol;
    std::function<void(EditorTool)> m_onPick;
};
