#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QString>

#include <functional>

// A square button of the tool palette: a symbol (or a template image, tinted like one) on a
// rounded plate that lights in the accent while its tool is active and faintly under the pointer.
// It never takes the keyboard focus, which stays with the canvas.
class PaletteToolButton final : public QAbstractButton
{
    Q_OBJECT

public:
    // The symbol's point size and weight.
    static constexpr double kSymbolPointSize = 15;
    static constexpr double kCornerRadius = 10;

    static PaletteToolButton *withSymbol(const QString &symbolName, QWidget *parent = nullptr);
    // The image is drawn on demand at the button's pixel ratio; it is a template: only its alpha
    // counts, and it is tinted like the symbols.
    using ImageMaker = std::function<QImage(double devicePixelRatio)>;
    static PaletteToolButton *withImage(ImageMaker image, QWidget *parent = nullptr);

    bool isActiveTool() const { return m_isActiveTool; }
    void setActiveTool(bool active);
    bool isHovering() const { return m_hovering; }
    const QString &symbolName() const { return m_symbolName; }

    // A right press runs this instead of the base class's handling, when set.
    std::function<void()> onRightClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    explicit PaletteToolButton(QWidget *parent);
    void setHovering(bool hovering);

    bool m_isActiveTool = false;
    bool m_hovering = false;
    QString m_symbolName;
    ImageMaker m_imageMaker;
    QImage m_templateImage;
};
