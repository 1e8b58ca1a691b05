#pragma once

#include "Quillet/Export/ImageExporter.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FractionalSlider;
class QFrame;
class QLabel;
class QLineEdit;
class SegmentedPicker;

// The small popover under the top bar's save chevron: the name the next save suggests, PNG or JPG,
// and the JPEG quality. It keeps the three values itself and reports each change at once; it
// closes on Return in the name field and on a click outside it.
class SaveOptionsPopover : public QObject
{
    Q_OBJECT

public:
    using Format = ImageExporter::Format;

    static constexpr double kMinimumQuality = 0.5;
    static constexpr double kMaximumQuality = 1.0;
    // Room for a suffix within the 255 bytes a file name may have here.
    static constexpr int kMaximumNameBytes = 250;

    SaveOptionsPopover(std::function<void(const QString &)> onFilenameChange,
        std::function<void(Format)> onFormatChange, std::function<void(double)> onJpgQualityChange,
        QObject *parent = nullptr);
    ~SaveOptionsPopover() override;

    // Refreshes the controls from the current values and opens the popover at the anchor.
    void show(QWidget *anchor);
    void close();
    bool isShown() const;
    // Neither reports anything; both may come before the first showing.
    void setInitialFormat(Format format);
    void updateFilename(const QString &name);

    Format currentFormat() const { return m_currentFormat; }
    QString currentFilename() const { return m_currentFilename; }
    double currentQuality() const { return m_currentQuality; }

    // The name the field's text stands for: blanks (spaces and tabs) trimmed from both ends, a
    // slash made a hyphen and a control character a space, since a file name can hold neither,
    // and cut to kMaximumNameBytes of UTF-8. None when nothing usable is left: an empty name,
    // "." or "..".
    static std::optional<QString> usableName(const QString &text);
    // The quality as a whole percentage, halves away from zero: "86%" for 0.856.
    static QString percentText(double quality);

    QFrame *popover() const { return m_popover.get(); }
    QLineEdit *filenameField() const { return m_filenameField; }
    SegmentedPicker *formatControl() const { return m_formatControl; }
    FractionalSlider *jpgQualitySlider() const { return m_jpgQualitySlider; }
    QLabel *jpgQualityLabel() const { return m_jpgQualityLabel; }
    QWidget *qualityRow() const { return m_qualityRow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildContent();
    void refreshControls();
    void place(QWidget *anchor);
    void formatChosen(int segment);
    void qualityMoved(double quality);
    void endEditing();

    std::function<void(const QString &)> m_onFilenameChange;
    std::function<void(Format)> m_onFormatChange;
    std::function<void(double)> m_onJpgQualityChange;
    std::unique_ptr<QFrame> m_popover;
    // What it was last shown at, so that it grows away from it when the quality row appears.
    QPointer<QWidget> m_anchor;
    QLineEdit *m_filenameField = nullptr;
    SegmentedPicker *m_formatControl = nullptr;
    FractionalSlider *m_jpgQualitySlider = nullptr;
    QLabel *m_jpgQualityLabel = nullptr;
    QWidget *m_qualityRow = nullptr;
    Format m_currentFormat = Format::png;
    QString m_currentFilename = QStringLiteral("Screenshot");
    double m_currentQuality = 0.85;
    // Set by the user's typing; an end of editing without it has nothing to commit.
    bool m_editing = false;
};
