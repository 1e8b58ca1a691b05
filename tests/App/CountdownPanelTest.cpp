/*
 * Measures the labels found under a countdown panel built for 10 seconds, checking that each lies
 * inside the panel, is wide enough for its text, and that the caption reads as expected.
 */
#include "Quillet/App/CountdownPanel.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

// Every text on the panel is whole inside the 140-point square, in the fonts this system has.
TEST(CountdownPanel, ItsNumberAndCaptionFitInsideThePanel)
{
    CountdownPanel countdown(10);
    const QList<QLabel *> labels = countdown.panel()->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    for (const QLabel *label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_TRUE(countdown.panel()->rect().contains(label->geometry()));
        // Passing the label as paint device measures at its own resolution, so the result compares
        // directly with the label's width.
        const double width = QFontMetricsF(label->font(), label).horizontalAdvance(label->text());
        EXPECT_LE(width, label->width());
    }
    const auto caption = std::find_if(labels.begin(), labels.end(),
        [](const QLabel *label) { return label->text().startsWith(QStringLiteral("Capturing")); });
    ASSERT_NE(caption, labels.end());
    EXPECT_EQ((*caption)->text(), QStringLiteral("Capturing in… (⎋ cancels)"));
}
