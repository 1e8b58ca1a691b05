#pragma once

#include <QImage>

#include <memory>
#include <optional>
#include <vector>

class StitchedRows;

// Turns the frames of a scrolling capture, the same screen rectangle grabbed again and again while
// the content under it scrolls, into one tall image: each frame is matched against the last
// accepted one and the newly revealed rows are appended at the bottom, up to a height cap. The row
// signatures propose the shifts; a shift is only taken once the frames' own pixel rows agree at
// it, as text whose lines look alike fits at several. A frame that agrees at no shift adds nothing
// and leaves the reference as it was, so what is appended always continues the image. Everything
// is in pixels of the grabbed frames; points and backing scale are the caller's.
//
// The stitched rows live in one reserved mapping that grows in place, so a frame costs only the
// rows it adds and the result is never copied whole while the capture runs.
class ScrollStitcher
{
public:
    explicit ScrollStitcher(int maxHeightPixels);
    ~ScrollStitcher();
    ScrollStitcher(const ScrollStitcher &) = delete;
    ScrollStitcher &operator=(const ScrollStitcher &) = delete;

    // The frame's height for the first frame, the rows appended for a matched one, else 0.
    int addFrame(const QImage &frame);

    // The result so far, none before the first frame. The image shares the stitcher's rows
    // without copying them, cannot write into them, and stays valid after the stitcher is gone.
    std::optional<QImage> stitched() const;
    int frameCount() const { return m_frameCount; }
    bool reachedCap() const { return m_reachedCap; }
    int maxHeightPixels() const { return m_maxHeightPixels; }
    int width() const { return m_width; }

    // One mean brightness (0...255, premultiplied colour) per pixel row, top row first, over the
    // frame squeezed to at most `sampleColumns` columns; empty for an image without rows or
    // columns.
    static std::vector<double> rowSignature(const QImage &image, int sampleColumns);
    // How many leading rows of the two signatures agree within the tolerance, at most a third.
    static int staticBandRows(
        const std::vector<double> &a, const std::vector<double> &b, double tolerance);
    // Whether the current frame's rows below the static band are the previous frame's rows
    // `shift` further down, pixel for pixel: no channel of any pixel more than kPixelTolerance
    // apart. Frames of another size never agree.
    static bool rowsAgree(const QImage &previous, const QImage &current, int shift, int staticTop);

    static constexpr int kSampleColumns = 24;
    static constexpr double kStaticBandTolerance = 2.0;
    static constexpr double kMatchTolerance = 6.0;
    static constexpr int kMinimumShift = 2;
    // What two grabs of the same pixels may differ by; glyphs that differ differ by far more.
    static constexpr int kPixelTolerance = 8;

private:
    bool hasStitched() const;
    int appendBottomRows(const QImage &frame, int count);

    int m_maxHeightPixels;
    int m_frameCount = 0;
    bool m_reachedCap = false;
    int m_width = 0;
    std::optional<std::vector<double>> m_lastSignature;
    // The pixels of the frame that signature belongs to, the one new frames are checked against.
    QImage m_lastFrame;
    // The rows, or none when the first frame could not be stored in them: then the first frame
    // alone is the result and later frames cannot add to it.
    std::shared_ptr<StitchedRows> m_rows;
    std::optional<QImage> m_firstFrameOnly;
};
