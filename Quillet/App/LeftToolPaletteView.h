#pragma once

#include "Quillet/Editor/EditorTool.h"
#include "Quillet/Editor/StampGlyph.h"
#include "Quillet/Platform/RgbaF.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class ColorIndicatorButton;
class PaletteToolButton;
class QAbstractButton;
class QLabel;
class ToolOptionsPopover;

// The vertical strip of tools along the editor window's left edge: the groups "DRAW" and
// "ACTIONS", a More button whose tray holds the other tools, option chevrons on the arrow and the
// highlighter, and the colour dot at the foot.
//
// The palette changes no editor state: it marks the chosen tool and reports it, and the window
// calls setActive() back whenever the canvas switches tool by itself. It also owns the per-tool
// tables of symbol, name and shortcut letter, which the canvas's cursors share.
class LeftToolPaletteView final : public QWidget
{
    Q_OBJECT

public:
    using SelectTool = std::function<void(EditorTool)>;
    using ShowToolOptions = std::function<void(EditorTool, QWidget *anchor)>;

    static constexpr int kWidth = 56;
    static constexpr int kButtonSize = 34;
    static constexpr int kChevronSize = 13;
    static constexpr int kColorDotSize = 24;

    // Each tool is in exactly one of the first five lists.
    static const std::vector<EditorTool> &annotateTools();
    static const std::vector<EditorTool> &actionTools();
    static const std::vector<EditorTool> &trayShapes();
    static const std::vector<EditorTool> &trayStamps();
    static const std::vector<EditorTool> &trayMore();
    // The tools behind the More button: shapes, stamps, then the rest.
    static std::vector<EditorTool> trayTools();
    static const QSet<EditorTool> &toolsWithChevron();

    // The name of the symbol that stands for the tool; the same for every stamp glyph.
    static QString symbol(EditorTool tool);
    static QString displayName(EditorTool tool);
    // One capital letter: the key that picks the tool on the canvas.
    static QString shortcut(EditorTool tool);
    // "Highlighter (H)".
    static QString toolTip(EditorTool tool);
    // The symbol on the tray's stamp row for a glyph.
    static QString stampSymbol(StampGlyph glyph);
    // The palette's own picture for the auto-redaction tool: an 18-point template image (only its
    // alpha counts) at the given pixel ratio.
    static QImage autoRedactGlyph(double devicePixelRatio = 1);

    LeftToolPaletteView(const QRect &frame, SelectTool onSelectTool,
        ShowToolOptions onShowToolOptions, QWidget *parent = nullptr);
    ~LeftToolPaletteView() override;

    void setActive(EditorTool tool);
    // Chooses the stamp row's symbol for the next opening of the tray; an open tray keeps its own.
    void setStampGlyph(StampGlyph glyph);
    void setIndicatorColor(const RgbaF &color);

    // Called with the dot as the anchor on a press on the colour dot.
    std::function<void(QWidget *anchor)> onColorIndicatorTap;

    // The parts, for the window (focus return of the tray) and for tests.
    PaletteToolButton *toolButton(EditorTool tool) const { return m_toolButtons.value(tool); }
    PaletteToolButton *moreButton() const { return m_moreButton; }
    QAbstractButton *optionChevron(EditorTool tool) const { return m_optionChevrons.value(tool); }
    const QList<QLabel *> &groupLabels() const { return m_groupLabels; }
    const QList<QWidget *> &groupDividers() const { return m_groupDividers; }
    ColorIndicatorButton *colorIndicator() const { return m_colorIndicator; }
    QWidget *hairline() const { return m_hairline; }
    ToolOptionsPopover *trayPopover() const { return m_trayPopover; }
    const QString &currentStampSymbol() const { return m_stampSymbol; }
    // The background colour as last applied for the palette's appearance.
    const QColor &chromeColor() const { return m_chromeColor; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void addGroupLabel(const QString &text);
    void addGroupDivider();
    void addToolButton(EditorTool tool);
    QAbstractButton *makeChevron(EditorTool tool);
    void layOut();
    void applyChrome();

    void tapTool(QObject *sender);
    void tapChevron(QObject *sender);
    void tapMore();
    void armAndShowOptions(EditorTool tool, QWidget *anchor);
    void trayPicked(EditorTool tool);

    SelectTool m_onSelectTool;
    ShowToolOptions m_onShowToolOptions;
    QHash<EditorTool, PaletteToolButton *> m_toolButtons;
    QList<QLabel *> m_groupLabels;
    QList<QWidget *> m_groupDividers;
    PaletteToolButton *m_moreButton = nullptr;
    QHash<EditorTool, QAbstractButton *> m_optionChevrons;
    ToolOptionsPopover *m_trayPopover = nullptr;
    QString m_stampSymbol = QStringLiteral("checkmark.seal");
    ColorIndicatorButton *m_colorIndicator = nullptr;
    QWidget *m_hairline = nullptr;
    QColor m_chromeColor;
};
