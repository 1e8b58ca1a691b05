#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

// The frame the stamp and colour grids share: a column with a semibold title on top and a small
// footnote under the controls, in the secondary label colour.
namespace OptionsViewParts {

inline constexpr int kInset = 14;
inline constexpr int kRowSpacing = 10;
inline constexpr int kGridSpacing = 6;

QVBoxLayout *column(QWidget *view);
QLabel *title(const QString &text, QWidget *view);
QLabel *footnote(const QString &text, QWidget *view);

} // namespace OptionsViewParts
