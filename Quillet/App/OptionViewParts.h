#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QLabel;
class QLayout;
class QVBoxLayout;
class QWidget;
class SegmentedPicker;

// The pieces the option popovers share: their frame, title, picker groups and preview row.
namespace OptionViewParts {

// The colours of both previews, sRGB.
QColor previewBackdrop();

// The frame: a stack aligned to the leading edge, 12 points between rows, inset 14 points.
QVBoxLayout *makeStack(QWidget *view);
// 12 points semibold in the secondary label colour.
QLabel *makeTitle(const QString &text, QWidget *view);
// A label in 11 points over the picker, which carries the label as its accessible name.
QLayout *makePickerGroup(const QString &label, SegmentedPicker *picker, QWidget *view);
// A picker with one label per option, showing the option equal to current (none when no option
// is); the user's pick hands its option to onPick.
SegmentedPicker *makeValuePicker(const std::vector<double> &options, const QStringList &labels,
    double current, std::function<void(double)> onPick, QWidget *view);
// "Preview" in 11 points in the secondary label colour, then the preview, which takes the rest.
QLayout *makePreviewRow(QWidget *preview, QWidget *view);

} // namespace OptionViewParts
