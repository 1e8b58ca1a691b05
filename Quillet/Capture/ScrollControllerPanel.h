#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class ScrollPreviewView;

// The small floating panel of a scrolling capture: Start and Cancel while framing; then the
// number of screens taken, a preview of the stitched image, and Done. It grows upwards when the
// capture starts, keeping its bottom edge.
class ScrollControllerPanel : public QWidget
{
    Q_OBJECT

public:
    ScrollControllerPanel();

    std::function<void()> onStart;
    std::function<void()> onDone;
    std::function<void()> onCancel;

    void showReady();
    void showCapturing();
    // Enables Start while framing; no effect once capturing.
    void setStartEnabled(bool enabled);
    void updateCapturing(int screens, const std::optional<QImage> &preview, bool reachedCap);
    // Moves the panel off the area (the grabbed rectangle with its border and readout) when it
    // covers part of it: beside the area, else below or above it, on the display. Stays where it
    // is when it is clear already, or when no place on the display is.
    void keepClearOf(const QRect &area, const QRect &display);
    // Where a panel at `current` goes for keepClearOf.
    static QRect clearPlace(const QRect &current, const QRect &area, const QRect &display);

    bool capturingState() const { return m_capturingState; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *hintLabel() const { return m_hintLabel; }
    ScrollPreviewView *previewView() const { return m_previewView; }
    QLabel *countLabel() const { return m_countLabel; }
    QPushButton *primaryButton() const { return m_primaryButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    static constexpr int kWidth = 190;
    static constexpr int kReadyHeight = 130;
    static constexpr int kCapturingHeight = 210;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void layoutContents();
    // Resizes keeping the bottom edge where it is.
    void resizeKeepingBottom(int height);
    void primaryTapped();
    void cancelTapped();

    QLabel *m_titleLabel = nullptr;
    QLabel *m_hintLabel = nullptr;
    ScrollPreviewView *m_previewView = nullptr;
    QLabel *m_countLabel = nullptr;
    QPushButton *m_primaryButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    bool m_capturingState = false;
};
