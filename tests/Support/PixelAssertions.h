#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>

#include <gtest/gtest.h>

// Colour of one pixel compared with a tolerance for anti-aliasing, per channel out of 255.
::testing::AssertionResult pixelNear(const QImage &image, QPoint at, QColor expected, int tolerance = 8);

// The share of pixels that differ by more than `tolerance` in any channel (0 for identical images,
// 1 when sizes differ).
double differingShare(const QImage &a, const QImage &b, int tolerance = 24);
