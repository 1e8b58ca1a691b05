/*
 * Checks the editor's left tool palette: its static tables of tools, the layout of its buttons,
 * what it reports on clicks, its tray of further tools and the colours it paints. Most tests go
 * through the Palette harness, which shows the view in a window and appends both callbacks to one
 * list, so the order of a selection and an options request can be compared. Tools in the stack
 * have a button of their own, while tray tools have none and light the More button instead.
 * Painting is checked by grabbing widgets to images and comparing single pixels with blended
 * colours.
 */
#include "Quillet/App/LeftToolPaletteView.h"

#include "Quillet/App/ColorIndicatorButton.h"
#include "Quillet/App/MoreToolsTrayView.h"
#include "Quillet/App/PaletteToolButton.h"
#include "Quillet/App/QuilletStyle.h"
#include "Quillet/App/ToolOptionsPopover.h"
#include "Quillet/Platform/Symbols.h"

#include "Support/PixelAssertions.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <variant>

namespace {

// Splits 0xRRGGBB into its channels: 0xECE8F4 gives red 236, green 232 and blue 244.
QColor hex(unsigned rgb)
{
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// What the palette reported, in order.
struct Selected
{
    EditorTool tool;
    bool operator==(const Selected &) const = default;
};
// The anchor is compared by address, which tells a request from the chevron apart from one made on
// the button beside it.
struct OptionsAsked
{
    EditorTool tool;
    QWidget *anchor;
    bool operator==(const OptionsAsked &) const = default;
};
using Report = std::variant<Selected, OptionsAsked>;

// Shows a palette in a window of its own and records its reports. The window is the view's parent
// and deletes it, so view is a plain pointer. The callbacks capture this, so a Palette must stay
// where it was built.
struct Palette
{
    explicit Palette(int height = 560)
    {
        window.resize(400, height);
        view = new LeftToolPaletteView(
            QRect(0, 0, LeftToolPaletteView::kWidth, height),
            [this](EditorTool tool) { reports.push_back(Selected { tool }); },
            [this](EditorTool tool, QWidget *anchor) {
                reports.push_back(OptionsAsked { tool, anchor });
            },
            &window);
        window.show();
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The body runs before the members are destroyed, so view is still valid, and a tray that a
    // test left open is closed before its window goes.
    ~Palette() { view->trayPopover()->close(); }

    // The tool buttons and the More button that are lit.
    QStringList active() const
    {
        // Lit tools come in the order of allEditorTools, with "more" last. Comparing the result
        // with a one-element list therefore also proves that nothing else is lit. Tray tools have
        // no button, so toolButton gives null for them and they are passed over.
        QStringList lit;
        for (EditorTool tool : allEditorTools)
            if (PaletteToolButton *button = view->toolButton(tool);
                button && button->isActiveTool())
                lit << rawValue(tool);
        if (view->moreButton()->isActiveTool())
            lit << QStringLiteral("more");
        return lit;
    }

    MoreToolsTrayView *openTray()
    {
        // Opens the tray as a user does. The result is null if the popover holds no tray, as
        // qobject_cast gives null for a null or unrelated object.
        QTest::mouseClick(view->moreButton(), Qt::LeftButton);
        return qobject_cast<MoreToolsTrayView *>(view->trayPopover()->content());
    }

    QWidget window;
    LeftToolPaletteView *view = nullptr;
    std::vector<Report> reports;
};

} // namespace

TEST(LeftToolPaletteView, EveryToolHasItsSymbolNameAndLetter)
{
    const struct
    {
        EditorTool tool;
        const char *symbol;
        const char *name;
        const char *letter;
    } table[] = {
        { EditorTool::select, "cursorarrow", "Select", "V" },
        { EditorTool::arrow, "arrow.up.right", "Arrow", "A" },
        { EditorTool::text, "textformat", "Text", "T" },
        { EditorTool::blur, "aqi.medium", "Blur", "B" },
        { EditorTool::rect, "rectangle", "Rectangle", "R" },
        { EditorTool::ellipse, "circle", "Ellipse", "E" },
        { EditorTool::line, "line.diagonal", "Line", "L" },
        { EditorTool::pen, "pencil.tip", "Pen", "P" },
        { EditorTool::highlighter, "highlighter", "Highlighter", "H" },
        { EditorTool::crop, "crop", "Crop", "C" },
        { EditorTool::stamp, "checkmark.seal", "Stamp", "M" },
        { EditorTool::numberedStamp, "1.circle.fill", "Numbered", "N" },
        { EditorTool::pixelate, "square.grid.3x3.fill", "Pixelate", "X" },
        { EditorTool::redact, "eye.slash", "Black-out box", "D" },
        { EditorTool::grabText, "text.viewfinder", "Grab Text", "G" },
        { EditorTool::spotlight, "rectangle.center.inset.filled", "Spotlight", "O" },
        { EditorTool::autoRedact, "wand.and.sparkles", "Hide personal info", "U" },
    };
    // A tool added to allEditorTools without a row in the table fails here, before the rows are
    // compared.
    ASSERT_EQ(std::size(table), allEditorTools.size());
    for (const auto &row : table) {
        SCOPED_TRACE(rawValue(row.tool).toStdString());
        EXPECT_EQ(LeftToolPaletteView::symbol(row.tool), QString::fromLatin1(row.symbol));
        EXPECT_EQ(LeftToolPaletteView::displayName(row.tool), QString::fromLatin1(row.name));
        EXPECT_EQ(LeftToolPaletteView::shortcut(row.tool), QString::fromLatin1(row.letter));
        // The tooltip is built from the other two columns, for example "Rectangle (R)".
        EXPECT_EQ(LeftToolPaletteView::toolTip(row.tool),
            QStringLiteral("%1 (%2)").arg(QLatin1String(row.name), QLatin1String(row.letter)));
    }
}

TEST(LeftToolPaletteView, EveryToolIsInExactlyOneList)
{
    using P = LeftToolPaletteView;
    // The five lists are joined and sorted, then compared with allEditorTools. A tool listed twice
    // makes the result too long and a forgotten one makes it too short. The comparison also needs
    // allEditorTools to be in ascending enum order, since only the joined list is sorted.
    std::vector<EditorTool> all;
    for (const auto *list : { &P::annotateTools(), &P::actionTools(), &P::trayShapes(),
             &P::trayStamps(), &P::trayMore() })
        all.insert(all.end(), list->begin(), list->end());
    std::vector<EditorTool> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, std::vector<EditorTool>(allEditorTools.begin(), allEditorTools.end()));

    // Here the order counts, because the tray shows its rows in this sequence.
    const std::vector<EditorTool> tray { EditorTool::line, EditorTool::rect, EditorTool::ellipse,
        EditorTool::stamp, EditorTool::numberedStamp, EditorTool::pixelate, EditorTool::spotlight };
    EXPECT_EQ(P::trayTools(), tray);
    EXPECT_EQ(
        P::toolsWithChevron(), (QSet<EditorTool> { EditorTool::arrow, EditorTool::highlighter }));
}

// Every symbol the palette can show has artwork of its own.
TEST(LeftToolPaletteView, EverySymbolItShowsHasArtwork)
{
    // These two belong to no tool: they are added by hand, and the loops below collect the rest
    // from the tools and the stamp glyphs.
    QStringList names { QStringLiteral("ellipsis"), QStringLiteral("chevron.down.circle.fill") };
    for (EditorTool tool : allEditorTools)
        names << LeftToolPaletteView::symbol(tool);
    for (StampGlyph glyph : allStampGlyphs)
        names << LeftToolPaletteView::stampSymbol(glyph);
    for (const QString &name : names) {
        EXPECT_TRUE(Symbols::exists(name)) << name.toStdString();
        // A known name is not enough: the symbol must also render to an image at size 15.
        EXPECT_FALSE(Symbols::image(name, 15, SymbolWeight::medium, Qt::black).isNull())
            << name.toStdString();
    }
}

TEST(LeftToolPaletteView, BuildsItsGroupsInOrderWithTheirGeometryAndTooltips)
{
    Palette palette(560);
    LeftToolPaletteView &view = *palette.view;
    ASSERT_EQ(view.groupLabels().size(), 2);
    EXPECT_EQ(view.groupLabels()[0]->text(), QStringLiteral("DRAW"));
    EXPECT_EQ(view.groupLabels()[1]->text(), QStringLiteral("ACTIONS"));
    EXPECT_EQ(view.groupLabels()[0]->geometry(), QRect(2, 8, 52, 16));
    // The top is a margin of 8, a label of 16, seven rows of 38 and a gap of 18: 8 + 16 + 266 + 18
    // = 308. The seven rows are six tools and the More button, each 34 high with 4 below. The
    // divider sits 10 higher, at 298.
    EXPECT_EQ(view.groupLabels()[1]->geometry(), QRect(2, 8 + 16 + 7 * 38 + 18, 52, 16));
    ASSERT_EQ(view.groupDividers().size(), 1);
    EXPECT_EQ(view.groupDividers()[0]->geometry(), QRect(7, 8 + 16 + 7 * 38 + 8, 42, 1));

    // Tops measured from the palette's top edge, down the stack.
    const std::pair<EditorTool, int> stack[] = {
        { EditorTool::select, 24 },
        { EditorTool::arrow, 62 },
        { EditorTool::text, 100 },
        { EditorTool::pen, 138 },
        { EditorTool::highlighter, 176 },
        { EditorTool::blur, 214 },
        { EditorTool::crop, 324 },
        { EditorTool::redact, 362 },
        { EditorTool::grabText, 400 },
        { EditorTool::autoRedact, 438 },
    };
    for (const auto &[tool, top] : stack) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        PaletteToolButton *button = view.toolButton(tool);
        ASSERT_NE(button, nullptr);
        // The button is centred in the width of 56: 11 + 34 + 11.
        EXPECT_EQ(button->geometry(), QRect(11, top, 34, 34));
        EXPECT_EQ(button->objectName(), rawValue(tool));
        EXPECT_EQ(button->toolTip(), LeftToolPaletteView::toolTip(tool));
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        QAbstractButton *chevron = view.optionChevron(tool);
        // A chevron must exist for exactly the tools in toolsWithChevron, so both a missing and a
        // surplus one fail.
        EXPECT_EQ(chevron != nullptr, LeftToolPaletteView::toolsWithChevron().contains(tool));
        if (chevron) {
            // The chevron reaches 2 past the button's right and bottom edges: 34 + 13 = 47 against
            // 11 + 34 = 45, and 23 + 13 = 36 against 34.
            EXPECT_EQ(chevron->geometry(), QRect(34, top + 23, 13, 13));
            EXPECT_EQ(chevron->objectName(), QStringLiteral("chev.") + rawValue(tool));
            EXPECT_EQ(chevron->toolTip(), LeftToolPaletteView::displayName(tool) + " options");
        }
    }
    // The last button ends 472 points below the top.
    EXPECT_EQ(view.toolButton(EditorTool::autoRedact)->geometry().bottom() + 1, 472);
    for (EditorTool tool : LeftToolPaletteView::trayTools())
        EXPECT_EQ(view.toolButton(tool), nullptr);

    EXPECT_EQ(view.moreButton()->geometry(), QRect(11, 252, 34, 34));
    EXPECT_EQ(view.moreButton()->toolTip(),
        QStringLiteral("More drawing tools: Shapes, Stamps, Pixelate, Spotlight"));
    // The dot is placed from the bottom: it starts 34 above the edge and is 24 high, which leaves
    // 10 below it.
    EXPECT_EQ(view.colorIndicator()->geometry(), QRect(16, 560 - 34, 24, 24));
    EXPECT_EQ(view.colorIndicator()->toolTip(),
        QStringLiteral("Current color. Click to change (each tool remembers its own)."));
    EXPECT_EQ(view.colorIndicator()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(view.hairline()->geometry(), QRect(55, 0, 1, 560));

    // A chevron lies above its button where they overlap.
    EXPECT_EQ(view.childAt(44, 62 + 30), view.optionChevron(EditorTool::arrow));

    // The dot and the hairline follow a change of height; the stack stays at the top.
    view.resize(56, 700);
    EXPECT_EQ(view.colorIndicator()->geometry(), QRect(16, 700 - 34, 24, 24));
    EXPECT_EQ(view.hairline()->geometry(), QRect(55, 0, 1, 700));
    EXPECT_EQ(view.toolButton(EditorTool::select)->geometry(), QRect(11, 24, 34, 34));
}

TEST(LeftToolPaletteView, OneControlIsLitAndATrayToolLightsMore)
{
    Palette palette;
    EXPECT_EQ(palette.active(), QStringList { QStringLiteral("select") });
    // The steps go from one tray tool to another, where More stays lit, and back and forth between
    // tray and stack, where the old light must go out.
    const std::pair<EditorTool, QStringList> steps[] = {
        { EditorTool::line, { QStringLiteral("more") } },
        { EditorTool::stamp, { QStringLiteral("more") } },
        { EditorTool::spotlight, { QStringLiteral("more") } },
        { EditorTool::crop, { QStringLiteral("crop") } },
        { EditorTool::highlighter, { QStringLiteral("highlighter") } },
        { EditorTool::pixelate, { QStringLiteral("more") } },
        { EditorTool::autoRedact, { QStringLiteral("autoRedact") } },
    };
    for (const auto &[tool, lit] : steps) {
        palette.view->setActive(tool);
        EXPECT_EQ(palette.active(), lit) << rawValue(tool).toStdString();
    }
    // setActive changes only the display. A report from it would make a selection set by the
    // program look like a click.
    EXPECT_TRUE(palette.reports.empty());
}

TEST(LeftToolPaletteView, AClickOnEachToolButtonMarksAndReportsIt)
{
    Palette palette;
    for (EditorTool tool : LeftToolPaletteView::annotateTools())
        QTest::mouseClick(palette.view->toolButton(tool), Qt::LeftButton);
    for (EditorTool tool : LeftToolPaletteView::actionTools()) {
        QTest::mouseClick(palette.view->toolButton(tool), Qt::LeftButton);
        EXPECT_EQ(palette.active(), QStringList { rawValue(tool) });
    }
    // Expected reports follow the order of the clicks above, one Selected for each click and no
    // request for options.
    std::vector<Report> expected;
    for (const auto *list :
        { &LeftToolPaletteView::annotateTools(), &LeftToolPaletteView::actionTools() })
        for (EditorTool tool : *list)
            expected.push_back(Selected { tool });
    EXPECT_EQ(palette.reports, expected);
}

TEST(LeftToolPaletteView, ChevronsAndRightClicksAskForOptionsAfterTheSelection)
{
    Palette palette;
    LeftToolPaletteView &view = *palette.view;
    QAbstractButton *chevron = view.optionChevron(EditorTool::highlighter);
    QTest::mouseClick(chevron, Qt::LeftButton);
    // The selection comes first, so the tool is already active when its options are asked for. The
    // chevron itself is the anchor here; for the right click below it is the tool button.
    EXPECT_EQ(palette.reports,
        (std::vector<Report> { Selected { EditorTool::highlighter },
            OptionsAsked { EditorTool::highlighter, chevron } }));
    EXPECT_EQ(palette.active(), QStringList { QStringLiteral("highlighter") });

    palette.reports.clear();
    PaletteToolButton *arrow = view.toolButton(EditorTool::arrow);
    QTest::mouseClick(arrow, Qt::RightButton);
    EXPECT_EQ(palette.reports,
        (std::vector<Report> {
            Selected { EditorTool::arrow }, OptionsAsked { EditorTool::arrow, arrow } }));
    EXPECT_EQ(palette.active(), QStringList { QStringLiteral("arrow") });

    // A tool without options, and the More button, take no notice of a right click.
    palette.reports.clear();
    // The pen is not in toolsWithChevron, so a right click must not even select it: arrow stays
    // lit.
    QTest::mouseClick(view.toolButton(EditorTool::pen), Qt::RightButton);
    QTest::mouseClick(view.moreButton(), Qt::RightButton);
    EXPECT_TRUE(palette.reports.empty());
    EXPECT_EQ(palette.active(), QStringList { QStringLiteral("arrow") });
    EXPECT_FALSE(view.trayPopover()->isShown());
}

TEST(LeftToolPaletteView, AButtonWhoseNameIsNoToolIsIgnored)
{
    Palette palette;
    PaletteToolButton *pen = palette.view->toolButton(EditorTool::pen);
    // A click finds its tool through the button's object name, and the match is exact, so the
    // capital letter alone is enough to have it ignored.
    pen->setObjectName(QStringLiteral("Pen"));
    QTest::mouseClick(pen, Qt::LeftButton);
    QAbstractButton *chevron = palette.view->optionChevron(EditorTool::arrow);
    // A chevron's name is split at the dots and its last piece is looked up as a tool. "chev."
    // leaves "chev" and "arrow.chev.pen2" leaves "pen2", neither of them a tool, and the empty
    // name leaves no piece at all.
    for (const char *name : { "chev.", "arrow.chev.pen2", "" }) {
        chevron->setObjectName(QString::fromLatin1(name));
        QTest::mouseClick(chevron, Qt::LeftButton);
    }
    // Empty pieces drop out: the last piece still names the tool.
    chevron->setObjectName(QStringLiteral("chev..arrow."));
    QTest::mouseClick(chevron, Qt::LeftButton);
    // The reports were not cleared during the test, so this also proves that the clicks above
    // reported nothing.
    EXPECT_EQ(palette.reports,
        (std::vector<Report> {
            Selected { EditorTool::arrow }, OptionsAsked { EditorTool::arrow, chevron } }));
}

TEST(LeftToolPaletteView, TheTrayIsBuiltAfreshAndAPickOnlySelects)
{
    Palette palette;
    LeftToolPaletteView &view = *palette.view;
    MoreToolsTrayView *tray = palette.openTray();
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(view.trayPopover()->isShown());
    EXPECT_EQ(tray->width(), MoreToolsTrayView::kWidth);
    EXPECT_EQ(view.trayPopover()->frame()->width(), MoreToolsTrayView::kWidth);
    // Beside the More button, to its right.
    const QRect more(view.moreButton()->mapToGlobal(QPoint(0, 0)), view.moreButton()->size());
    // The popover's frame is placed in screen coordinates, so the button is mapped to them first.
    // QRect::right is the last column inside, and adding 1 gives the edge from which the gap is
    // measured.
    EXPECT_EQ(view.trayPopover()->frame()->geometry().left(),
        more.right() + 1 + ToolOptionsPopover::kAnchorGap);

    // Rows run down in the tray's order.
    int lastTop = -1;
    for (EditorTool tool : LeftToolPaletteView::trayTools()) {
        QAbstractButton *row = tray->row(tool);
        ASSERT_NE(row, nullptr) << rawValue(tool).toStdString();
        EXPECT_GT(row->geometry().top(), lastTop);
        lastTop = row->geometry().top();
        EXPECT_EQ(tray->rowSymbol(tool), LeftToolPaletteView::symbol(tool));
    }

    // A pick closes the tray, reports the selection without asking for options, and leaves More
    // lit because spotlight has no button in the stack.
    QTest::mouseClick(tray->row(EditorTool::spotlight), Qt::LeftButton);
    EXPECT_FALSE(view.trayPopover()->isShown());
    EXPECT_EQ(palette.reports, (std::vector<Report> { Selected { EditorTool::spotlight } }));
    EXPECT_EQ(palette.active(), QStringList { QStringLiteral("more") });

    // The stamp row follows the glyph from the next opening on; an open tray keeps its symbol.
    QPointer<MoreToolsTrayView> first = palette.openTray();
    view.setStampGlyph(StampGlyph::fire);
    EXPECT_EQ(first->rowSymbol(EditorTool::stamp), QStringLiteral("checkmark.seal"));
    view.trayPopover()->close();
    MoreToolsTrayView *second = palette.openTray();
    EXPECT_NE(second, first.data());
    EXPECT_EQ(second->rowSymbol(EditorTool::stamp), QStringLiteral("face.smiling"));
    // The chosen glyph changes only the tray row; the static symbol of the stamp tool stays the
    // same.
    EXPECT_EQ(LeftToolPaletteView::symbol(EditorTool::stamp), QStringLiteral("checkmark.seal"));
    // No event loop runs in the test body, so pending deleteLater requests are delivered by hand.
    // The first tray must be gone afterwards, or each opening would leave one behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST(LeftToolPaletteView, StampGlyphsChooseTheTraySymbol)
{
    // The first three glyphs have symbols of their own, while the last two share the smiling face.
    const std::pair<StampGlyph, const char *> table[] = {
        { StampGlyph::check, "checkmark.seal" },
        { StampGlyph::cross, "xmark.seal" },
        { StampGlyph::question, "questionmark.circle" },
        { StampGlyph::thumbsUp, "face.smiling" },
        { StampGlyph::hundred, "face.smiling" },
    };
    for (const auto &[glyph, name] : table)
        EXPECT_EQ(LeftToolPaletteView::stampSymbol(glyph), QLatin1String(name));
}

TEST(LeftToolPaletteView, TheColourDotShowsTheColourAndReportsAPress)
{
    Palette palette;
    LeftToolPaletteView &view = *palette.view;
    std::vector<QWidget *> taps;
    // The dot has a callback of its own, apart from the two given to the constructor, so its
    // presses never appear in reports.
    view.onColorIndicatorTap = [&](QWidget *anchor) { taps.push_back(anchor); };
    ColorIndicatorButton *dot = view.colorIndicator();
    EXPECT_TRUE(
        pixelNear(dot->grab().toImage(), QPoint(12, 12), QColor::fromRgbF(0.92f, 0.18f, 0.18f), 2));
    view.setIndicatorColor(RgbaF { 0.1, 0.45, 0.95, 1 });
    EXPECT_TRUE(
        pixelNear(dot->grab().toImage(), QPoint(12, 12), QColor::fromRgbF(0.1f, 0.45f, 0.95f), 2));
    // The tap is reported on the press and the release adds nothing, so the two halves of the
    // click are sent separately.
    QTest::mousePress(dot, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(taps, std::vector<QWidget *> { dot });
    QTest::mouseRelease(dot, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(taps.size(), 1u);
    EXPECT_TRUE(palette.reports.empty());
}

TEST(LeftToolPaletteView, TheAutoRedactButtonShowsItsDrawnGlyph)
{
    const QImage glyph
        = LeftToolPaletteView::autoRedactGlyph(2).convertToFormat(QImage::Format_ARGB32);
    // A scale of 2 makes 36 pixels for 18 points a side.
    ASSERT_EQ(glyph.size(), QSize(36, 36));
    EXPECT_EQ(glyph.deviceIndependentSize(), QSizeF(18, 18));
    // Pixel rows at twice the points, y down: the upper line at y 5, the bar from 7.3 to 10.5,
    // the shorter lower line at 14.
    const struct
    {
        QPointF at;
        bool ink;
    } probes[] = {
        { { 9, 5 }, true },
        { { 14.5, 5 }, true },
        { { 9, 6.4 }, false },
        { { 9, 9 }, true },
        { { 14.7, 9 }, true },
        { { 9, 11.7 }, false },
        { { 7, 14 }, true },
        { { 13.5, 14 }, false },
        { { 1, 9 }, false },
    };
    for (const auto &probe : probes) {
        // Points become pixels by doubling and rounding: (9, 6.4) gives (18, 13), between the
        // upper line at row 10 and the bar, which starts at 14.6. Alpha above 128 counts as ink,
        // so faint antialiased edges do not.
        const QPoint pixel((probe.at * 2).toPoint());
        EXPECT_EQ(qAlpha(glyph.pixel(pixel)) > 128, probe.ink)
            << probe.at.x() << "," << probe.at.y();
    }

    Palette palette;
    PaletteToolButton *button = palette.view->toolButton(EditorTool::autoRedact);
    // An empty symbol name shows that the button draws the special glyph and not a named symbol.
    EXPECT_TRUE(button->symbolName().isEmpty());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Hide personal info (U)"));
    // The glyph is drawn in the label colour at the button's centre: the bar's middle.
    const QImage shown = button->grab().toImage();
    const QColor chrome = palette.view->chromeColor();
    // Reads the centre of the 34 by 34 button directly in image pixels, which match widget
    // coordinates at a device pixel ratio of 1. The difference in lightness is taken as an
    // absolute value, so the check holds on light and dark chrome.
    const QColor atBar = shown.pixelColor(17, 17);
    EXPECT_GT(std::abs(atBar.lightness() - chrome.lightness()), 80);
    EXPECT_EQ(
        LeftToolPaletteView::symbol(EditorTool::autoRedact), QStringLiteral("wand.and.sparkles"));
}

TEST(LeftToolPaletteView, ChromeColoursFollowTheAppearance)
{
    Palette palette;
    LeftToolPaletteView &view = *palette.view;
    // The window colour decides only between light and dark. Two different light greys must give
    // the same chrome, and the third row proves that the palette also changes back.
    const struct
    {
        const char *name;
        QColor window;
        QColor chrome;
        Appearance appearance;
    } looks[] = {
        { "light", hex(0xECECEC), hex(0xECE8F4), Appearance::light },
        { "dark", hex(0x323232), hex(0x2F2648), Appearance::dark },
        { "light again", hex(0xF4F4F4), hex(0xECE8F4), Appearance::light },
    };
    for (const auto &look : looks) {
        SCOPED_TRACE(look.name);
        QPalette colors = palette.window.palette();
        // Changing the window's palette is the only trigger: the view inherits it and must take
        // the new appearance before the grab.
        colors.setColor(QPalette::Window, look.window);
        palette.window.setPalette(colors);
        const QImage image = view.grab().toImage();
        // Background between the buttons, and on the hairline.
        EXPECT_TRUE(pixelNear(image, QPoint(4, 300), look.chrome, 1));
        QColor hairline = QuilletStyle::chromeHairline().resolved(look.appearance);
        // The hairline is translucent, so the pixel on screen is its colour times a plus the
        // chrome times 1 - a, channel by channel.
        const double a = hairline.alphaF();
        const QColor blended
            = QColor::fromRgbF(float(hairline.redF() * a + look.chrome.redF() * (1 - a)),
                float(hairline.greenF() * a + look.chrome.greenF() * (1 - a)),
                float(hairline.blueF() * a + look.chrome.blueF() * (1 - a)));
        EXPECT_TRUE(pixelNear(image, QPoint(55, 300), blended, 2));
        // The y adds up to 298, the row of the divider between the groups, which is painted in the
        // same colour as the right edge.
        EXPECT_TRUE(pixelNear(image, QPoint(20, 8 + 16 + 7 * 38 + 8), blended, 2));
        // The lit select button: the accent at 0.22 over the chrome inside, the outline at its
        // edge.
        const QColor accent = QuilletStyle::accent();
        // On the light chrome the red channel is 0.78 × 236, about 184, plus 0.22 of the accent's
        // red.
        const QColor lit = QColor::fromRgbF(float(accent.redF() * 0.22 + look.chrome.redF() * 0.78),
            float(accent.greenF() * 0.22 + look.chrome.greenF() * 0.78),
            float(accent.blueF() * 0.22 + look.chrome.blueF() * 0.78));
        // The first point is 5 inside the button's left edge at half its height, on the plate and
        // beside the symbol. The second is 1 inside, on the outline, where a pixel can mix with
        // its neighbours, hence the tolerance of 40 instead of 3.
        EXPECT_TRUE(pixelNear(image, QPoint(11 + 5, 24 + 17), lit, 3));
        EXPECT_TRUE(pixelNear(image, QPoint(11 + 1, 24 + 17),
            QuilletStyle::accentOutline().resolved(look.appearance), 40));
        // Symbols and labels in the label colour of the appearance: the select arrow's outline is
        // dark on light and light on dark.
        int darkest = 255, lightest = 0;
        // Scans the whole select button, x 11 to 44 and y 24 to 57, because the extreme value
        // shows the symbol's colour without depending on where its strokes fall.
        for (int y = 24; y < 58; ++y)
            for (int x = 11; x < 45; ++x) {
                darkest = std::min(darkest, image.pixelColor(x, y).lightness());
                lightest = std::max(lightest, image.pixelColor(x, y).lightness());
            }
        if (look.appearance == Appearance::dark)
            EXPECT_GT(lightest, 200);
        else
            EXPECT_LT(darkest, 60);
    }
}

TEST(LeftToolPaletteView, AButtonUnderThePointerShowsAFaintPlate)
{
    Palette palette;
    palette.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&palette.window));
    PaletteToolButton *pen = palette.view->toolButton(EditorTool::pen);
    // This point is on the plate but away from the symbol. The next one is on the button's left
    // edge, outside the plate, and must keep the chrome colour.
    const QPoint corner = pen->geometry().topLeft() + QPoint(6, 6);
    const QPoint outside = pen->geometry().topLeft() + QPoint(0, 17);
    const QImage before = palette.view->grab().toImage();
    // The move goes to the native window, so Qt itself works out which widget the pointer enters.
    // The view starts at the window's origin, so the button's geometry serves as window
    // coordinates.
    QTest::mouseMove(palette.window.windowHandle(), pen->geometry().center());
    // Hovering starts with an event that arrives later, so the state is polled for up to 2 seconds
    // before the second image is taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pen->isHovering(); }, 2000));
    const QImage hovered = palette.view->grab().toImage();
    // Black (the label colour in light) at alpha 0.07 over the chrome, inside the plate only.
    const QColor chrome = palette.view->chromeColor();
    // Black adds nothing to the blend, so each channel is just the chrome times 0.93: a red of 236
    // drops to about 219.
    const double a = 0.07;
    EXPECT_TRUE(pixelNear(hovered, corner,
        QColor::fromRgbF(float(chrome.redF() * (1 - a)), float(chrome.greenF() * (1 - a)),
            float(chrome.blueF() * (1 - a))),
        2));
    EXPECT_TRUE(pixelNear(before, corner, chrome, 1));
    EXPECT_TRUE(pixelNear(hovered, outside, chrome, 1));
    // The point is far to the right of the palette but still inside the window, which is 400 wide,
    // so the button must see the pointer leave.
    QTest::mouseMove(palette.window.windowHandle(), QPoint(300, 300));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pen->isHovering(); }, 2000));
}
