#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class SegmentedPicker;

// The arrow's options: the head size out of the presets, heads at both ends, and a preview.
// Every change is reported at once; the view never closes its popover and touches nothing else.
class ArrowOptionsView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 240;

    ArrowOptionsView(double headScale, bool doubleHead,
        std::function<void(double)> onHeadScaleChange, std::function<void(bool)> onDoubleHeadChange,
        QWidget *parent = nullptr);

    double headScale() const { return m_headScale; }
    bool doubleHead() const { return m_doubleHead; }

    // "Small", "Medium", "Large", then "—".
    static QString sizeLabel(int index);

    SegmentedPicker *headSizePicker() const { return m_headSizePicker; }
    QCheckBox *doubleHeadCheckbox() const { return m_doubleHeadCheckbox; }
    QWidget *preview() const { return m_preview; }

private:
    double m_headScale;
    bool m_doubleHead;
    std::function<void(double)> m_onHeadScaleChange;
    std::function<void(bool)> m_onDoubleHeadChange;
    std::vector<double> m_headScaleOptions;
    SegmentedPicker *m_headSizePicker = nullptr;
    QCheckBox *m_doubleHeadCheckbox = nullptr;
    QWidget *m_preview = nullptr;
};
