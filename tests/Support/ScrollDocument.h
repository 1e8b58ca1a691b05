#pragma once

#include <QImage>

#include <gtest/gtest.h>

// Tall synthetic documents and the frames a scrolling capture would grab of them.
namespace ScrollDocument {

enum class Content {
    randomGrey, // one random grey per row
    period50, // a pattern that repeats every 50 rows
    textLike, // lines of glyph-like dark marks on white, with white gaps between the lines
    // Lines of 16 rows that look alike: each shows the same ten glyphs, 6 columns apiece, in an
    // order of its own. At a width of a multiple of 60 every line has the same row signature.
    alikeLines,
};

QImage make(Content content, int width, int rows, quint32 seed = 1);

// A sticky band of `rows` rows that looks like nothing in the documents.
QImage header(int width, int rows);

// The viewport of `height` rows: the header on top, then the document's rows from `top` on.
// `noise` adds up to that many levels, up or down, to every channel of every pixel.
QImage frame(const QImage &document, int top, int height, const QImage &header = {}, int noise = 0,
    quint32 noiseSeed = 0);

// The header followed by the document's first rows, `height` rows in all: what a perfect
// stitch of that many rows shows.
QImage expectedStitch(const QImage &document, int height, const QImage &header = {});

} // namespace ScrollDocument

// Pixel-for-pixel equality in premultiplied ARGB, naming the first row that differs.
::testing::AssertionResult sameRows(const QImage &actual, const QImage &expected);
