#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

// What the stamp and colour grids share beyond the other option views' title: a column that
// takes its fitting size, 10 points between rows, and a small footnote under the controls.
namespace OptionGridParts {

inline constexpr int kInset = 14;
inline constexpr int kRowSpacing = 10;
inline constexpr int kGridSpacing = 6;

QVBoxLayout *column(QWidget *view);
QLabel *footnote(const QString &text, QWidget *view);

} // namespace OptionGridParts
