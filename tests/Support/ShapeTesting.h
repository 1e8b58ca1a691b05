#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Export/CanvasPadding.h"
#include "Quillet/Export/ExportGeometry.h"

#include <QColor>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

// Helpers for the tests of the concrete layer kinds: near-comparisons of geometry, and layers
// drawn through the flattener onto a plain picture, looked up by canvas point.

::testing::AssertionResult pointNear(QPointF actual, QPointF expected, double tolerance = 1e-9);
::testing::AssertionResult rectNear(QRectF actual, QRectF expected, double tolerance = 1e-9);

// The keys of a saved layer, sorted.
QStringList savedKeys(const QJsonObject &saved);

// A flattened note: the bitmap and where canvas points land in it.
struct FlatCanvas
{
    QImage image;
    ExportGeometry::PixelLayout layout;
    double scale = 1;

    // The device pixel that holds a canvas point (y up).
    QPoint pixel(QPointF canvas) const;
    QColor at(QPointF canvas) const { return image.pixelColor(pixel(canvas)); }
    ::testing::AssertionResult near(QPointF canvas, QColor expected, int tolerance = 8) const;
};

// Flattens `layers` over a picture of `points` filled with `background`, at `scale`.
FlatCanvas flattenOnPlain(const LayerList &layers, double scale = 1,
    QSizeF points = QSizeF(200, 120), QColor background = Qt::white,
    const CanvasPadding &padding = {});

// The colour of `color` at `alpha` laid over `under`, both opaque results.
QColor over(QColor under, QColor color, double alpha);
