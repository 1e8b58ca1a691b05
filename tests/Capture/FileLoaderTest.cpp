/*
 * Feeds files, raw bytes and PDFs to `FileLoader` and checks either the imported pixels and scale
 * or the exact refusal. Inputs are made on the spot, many of them byte by byte, and written to a
 * temporary folder owned by the `FileLoaderTest` fixture. Good pictures mostly come from `halves`,
 * whose red and blue sides show after decoding whether anything was turned or lost, and
 * `expectImport` checks size and scale. Refusals are `unreadable` or `tooLarge`, and which of the
 * two comes back reveals the order of the checks: file size, then the header's dimensions, then
 * the data behind it. The remaining tests cover blank canvases, the open panels, Qt's process-wide
 * decode limit and the loads that finish off the main thread.
 */
#include "Quillet/Capture/FileLoader.h"

#include "Support/FileDialogTesting.h"
#include "Support/ImageFixtures.h"
#include "Support/PixelAssertions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ImageFixtures;

namespace {

// The two colours differ by 200 in red and 190 in blue, so even the widest tolerance used here,
// 24, cannot take one for the other.
const QColor red(220, 20, 30);
const QColor blue(20, 40, 220);

// 40 × 20 pixels: red on the left half, blue on the right.
QImage halves()
{
    QImage image(40, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 20, 20, red);
    painter.fillRect(20, 0, 20, 20, blue);
    return image;
}

// The same picture built by hand, as Qt reads GIF but does not write it. Pixel values are palette
// indices: 1 is red and 2 is blue.
QByteArray halvesGif()
{
    QList<uint8_t> indices;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x)
            indices.append(x < 20 ? 1 : 2);
    }
    // Four colours although two are used: the size of a GIF colour table is a power of two, and
    // indices 1 and 2 need more than two entries.
    return gif(40, 20, { qRgb(0, 0, 0), red.rgb(), blue.rgb(), qRgb(255, 255, 255) }, indices);
}

class FileLoaderTest : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so no test writes to a folder that
    // does not exist.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Puts the bytes into the test's folder and returns the full path. It returns a value, so the
    // check inside has to be an EXPECT; the ASSERT macros only work in functions returning void.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // googletest builds a new fixture for each test, so files are not shared between tests; the
    // folder is removed together with the fixture.
    QTemporaryDir dir;
};

// Uses the scale that `expectImport` takes for granted; the two have to change together.
Result<ScreenshotImage, FileLoaderError> loadAtScaleTwo(const QString &path)
{
    return FileLoader::loadImage(path, 2);
}

// Checks what a successful import has in common whatever its source. For 40 × 20 pixels at scale 2
// the point size is 20 × 10, and the image's own pixel ratio must agree with `backingScale`. An
// import has no `sourceRect`.
void expectImport(const ScreenshotImage &screenshot, QSize pixels)
{
    EXPECT_EQ(screenshot.image.size(), pixels);
    EXPECT_EQ(screenshot.backingScale, 2);
    EXPECT_EQ(screenshot.image.devicePixelRatio(), 2);
    EXPECT_EQ(screenshot.pointSize(), QSizeF(pixels) / 2);
    EXPECT_FALSE(screenshot.sourceRect);
}

// A page with a red rectangle in its content and a green square annotation drawn from its
// appearance stream; `secondPage` adds a larger page that must not be the one loaded.
QByteArray pagePdf(const QByteArray &mediaBox, bool secondPage = false)
{
    // The position in this list is the PDF object number, counted from 1: the page is object 3,
    // its content 4, the annotation 5 and the annotation's appearance 6. Inserting an object in
    // the middle would break the references.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        secondPage ? "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>"
                   : "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox
            + "] /Contents 4 0 R /Annots [5 0 R] >>",
        pdfStream({}, "1 0 0 rg 100 100 200 100 re f"),
        "<< /Type /Annot /Subtype /Square /Rect [300 500 400 600] /F 4 /C [0 1 0] /AP << /N 6 0 R "
        ">> >>",
        pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 1 0 rg 0 0 100 100 re f"),
    };
    // Has to come last, since the page tree above refers to it as object 7.
    if (secondPage)
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] >>");
    return pdf(objects);
}

} // namespace

TEST_F(FileLoaderTest, LoadsEveryImageFormatAtBackingScaleTwo)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // The largest accepted difference for a colour: 0 for lossless formats, more for JPEG and
        // WebP.
        int tolerance;
    };
    const Case cases[] = {
        { "picture.png", encode(halves(), "png"), 0 },
        { "picture.jpg", encode(halves(), "jpeg", 95), 24 },
        { "picture.gif", halvesGif(), 0 },
        { "picture.bmp", encode(halves(), "bmp"), 0 },
        { "picture.tiff", encode(halves(), "tiff"), 0 },
        { "picture.webp", encode(halves(), "webp", 100), 8 },
        { "jpeg-named.png", encode(halves(), "jpeg", 95), 24 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty array means the encoder produced nothing; failing here keeps that apart from a
        // fault in the loader.
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        // The size check and the load are separate entry points and have to agree on the same
        // file. The last case holds JPEG data under a .png name, so the content must decide the
        // format.
        EXPECT_TRUE(FileLoader::validateImportSize(path));
        const auto loaded = loadAtScaleTwo(path);
        ASSERT_TRUE(loaded);
        expectImport(loaded.value(), QSize(40, 20));
        // Both sample points lie in the middle of their half, away from the edge at x = 20 where
        // lossy compression mixes the colours.
        EXPECT_TRUE(pixelNear(loaded.value().image, QPoint(5, 10), red, c.tolerance));
        EXPECT_TRUE(pixelNear(loaded.value().image, QPoint(35, 10), blue, c.tolerance));
    }
}

TEST_F(FileLoaderTest, AppliesExifOrientation)
{
    struct Case
    {
        uint16_t orientation;
        // The size after turning: orientations 6 and 8 swap width and height.
        QSize size;
        QPoint redAt;
        QPoint blueAt;
    };
    const Case cases[] = {
        { 1, QSize(40, 20), QPoint(5, 10), QPoint(35, 10) },
        { 3, QSize(40, 20), QPoint(35, 10), QPoint(5, 10) }, // turned half a turn
        { 6, QSize(20, 40), QPoint(10, 5), QPoint(10, 35) }, // shown turned clockwise
        { 8, QSize(20, 40), QPoint(10, 35), QPoint(10, 5) }, // shown turned anticlockwise
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        // The stored pixels are the same in all cases and only the orientation tag differs. For 6,
        // a quarter turn clockwise brings the left half to the top, so red is expected at (10, 5)
        // of a 20 × 40 picture.
        const QByteArray jpeg = insertJpegSegments(
            encode(halves(), "jpeg", 95), jpegSegment(0xe1, exifApp1(c.orientation)));
        const auto loaded = loadAtScaleTwo(write(QStringLiteral("turned.jpg"), jpeg));
        ASSERT_TRUE(loaded);
        expectImport(loaded.value(), c.size);
        EXPECT_TRUE(pixelNear(loaded.value().image, c.redAt, red, 24));
        EXPECT_TRUE(pixelNear(loaded.value().image, c.blueAt, blue, 24));
    }
}

// Broken or hostile files give an error, never a crash or a picture-sized allocation.
TEST_F(FileLoaderTest, BadImageFilesAreRefused)
{
    const QByteArray png = encode(halves(), "png");
    // Where the type of the first pixel data chunk starts. Keeping 20 bytes from there leaves the
    // four letters and 16 bytes of data, less than the chunk declares.
    const qsizetype pixelData = png.indexOf("IDAT");
    QByteArray zeroWidth = pngHeaderOnly(0, 20);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        FileLoaderError expected;
        // The expected answer of `validateImportSize`. It is false in each row, so these files are
        // turned away before a full load is attempted.
        bool checkPasses;
    };
    // `png.left(20)` ends inside the header: 8 signature bytes, 4 of length and 4 of type leave
    // just the width. In the "over budget" row, 12801 × 10240 is one column more than the largest
    // accepted picture.
    const Case cases[] = {
        { "empty.png", {}, FileLoaderError::unreadable, false },
        { "cut-in-header.png", png.left(20), FileLoaderError::unreadable, false },
        // A chunk running past the end of the file is refused before any decoding.
        { "cut-in-pixels.png", png.left(pixelData + 20), FileLoaderError::unreadable, false },
        { "text.png", "This is a text file, not a picture.\n", FileLoaderError::unreadable, false },
        { "zero-width.png", zeroWidth, FileLoaderError::unreadable, false },
        { "huge.png", pngHeaderOnly(100000, 100000), FileLoaderError::tooLarge, false },
        { "just-over-budget.png", pngHeaderOnly(12801, 10240), FileLoaderError::tooLarge, false },
        { "widest.png", pngHeaderOnly(0x7fffffff, 0x7fffffff), FileLoaderError::tooLarge, false },
        { "huge.gif", gif(65535, 65535, {}, { 1, 2 }), FileLoaderError::tooLarge, false },
        { "huge-named.jpg", pngHeaderOnly(60000, 60000), FileLoaderError::tooLarge, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        const auto checked = FileLoader::validateImportSize(path);
        EXPECT_EQ(bool(checked), c.checkPasses);
        if (!checked) {
            EXPECT_EQ(checked.error(), c.expected);
        }
        const auto loaded = loadAtScaleTwo(path);
        // Asserted before `error()` is read, as a successful result has no error to compare.
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), c.expected);
    }
    // Not regular picture files: a path with nothing there, a folder, and a device that delivers
    // bytes without end. The last one would hang a loader that reads to the end.
    for (const QString &path :
        { dir.filePath(QStringLiteral("missing.png")), dir.path(), QStringLiteral("/dev/zero") }) {
        const auto loaded = loadAtScaleTwo(path);
        ASSERT_FALSE(loaded) << path.toStdString();
        EXPECT_EQ(loaded.error(), FileLoaderError::unreadable);
    }
}

TEST_F(FileLoaderTest, PixelBudgetIsInclusiveAndOverflowSafe)
{
    EXPECT_TRUE(FileLoader::validateImportSize(
        write(QStringLiteral("budget.png"), pngHeaderOnly(12800, 10240))));
    // 12800 × 10240 = 131,072,000 pixels is exactly the budget and passes; one more column adds
    // 10,240 pixels and fails.
    EXPECT_TRUE(FileLoader::decodedSizeWithinBudget(12800, 10240));
    EXPECT_FALSE(FileLoader::decodedSizeWithinBudget(12801, 10240));
    // 2^32 × 2^32 is 2^64, which wraps to 0 in 64 bits and would look tiny if the product were
    // compared unchecked.
    EXPECT_FALSE(FileLoader::decodedSizeWithinBudget(4294967296, 4294967296));
    // The pixel count itself, 2^62 - 1, still fits into 64 bits, but four bytes for each pixel
    // would not.
    EXPECT_FALSE(FileLoader::decodedSizeWithinBudget(std::numeric_limits<int64_t>::max() / 2, 1));
    // Here the plain product overflows; wrapped, it would be -2 and pass a simple upper limit.
    EXPECT_FALSE(FileLoader::decodedSizeWithinBudget(std::numeric_limits<int64_t>::max(), 2));
}

// Qt's own decoder limit (128 MB) would refuse this legal 164 MB picture.
TEST_F(FileLoaderTest, PicturesAboveQtsDefaultDecodeLimitLoad)
{
    // 8192 × 5000 pixels at 4 bytes each make 163,840,000 bytes once decoded, although the file is
    // small because its rows compress well.
    const uint32_t width = 8192, height = 5000;
    QByteArray header;
    // PNG stores numbers with the most significant byte first.
    for (uint32_t value : { width, height })
        header.append(char(value >> 24))
            .append(char(value >> 16))
            .append(char(value >> 8))
            .append(char(value));
    // Bit depth 8 and colour type 6, red, green, blue and alpha, followed by zero for compression,
    // filter and interlace. The length is given because the literal contains zero bytes.
    header.append("\x08\x06\x00\x00\x00", 5);
    // Every row: filter byte 0, then opaque grey pixels.
    QByteArray row(1 + 4 * width, char(0x80));
    // Filter type 0 leaves the row's bytes as they are. The remaining 4 × 8192 bytes are 0x80,
    // alpha included, which is why the pixel check at the end expects an alpha of 128.
    row[0] = 0;
    QByteArray rows;
    rows.reserve(row.size() * height);
    for (uint32_t y = 0; y < height; ++y)
        rows.append(row);
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
        + pngChunk("IDAT", zlib(rows)) + pngChunk("IEND", {});
    // Gives back about 164 MB before the load needs as much again for the decoded picture.
    rows.clear();

    const auto loaded = loadAtScaleTwo(write(QStringLiteral("large.png"), png));
    ASSERT_TRUE(loaded);
    expectImport(loaded.value(), QSize(width, height));
    // The very last pixel, so a decode that stopped early would show.
    EXPECT_TRUE(pixelNear(
        loaded.value().image, QPoint(width - 1, height - 1), QColor(128, 128, 128, 128), 1));
}

// The byte limit is checked on the open file before its header is read: a valid picture padded
// past the limit is refused, one padded to exactly the limit passes.
TEST_F(FileLoaderTest, FileSizeLimitComesFirst)
{
    // Both sides of the limit: exactly the limit is still accepted, one byte more is not.
    for (int64_t size : { FileLoader::kLargestFileBytes, FileLoader::kLargestFileBytes + 1 }) {
        // Written again on each pass, so the padding starts from the small picture and not from
        // the previous padded file.
        const QString path = write(QStringLiteral("padded.png"), encode(halves(), "png"));
        QFile file(path);
        ASSERT_TRUE(file.resize(size)); // sparse: the tail costs no disk
        const auto checked = FileLoader::validateImportSize(path);
        if (size == FileLoader::kLargestFileBytes) {
            EXPECT_TRUE(checked);
        } else {
            // The picture's header is valid and far below the pixel budget, so `tooLarge` can only
            // come from the file's length.
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), FileLoaderError::tooLarge);
            const auto loaded = loadAtScaleTwo(path);
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error(), FileLoaderError::tooLarge);
        }
    }
}

TEST_F(FileLoaderTest, PdfFirstPageIsRenderedOverWhiteWithItsAnnotations)
{
    const auto loaded = FileLoader::loadPDFFirstPage(
        write(QStringLiteral("page.pdf"), pagePdf("0 0 612 792", true)));
    ASSERT_TRUE(loaded);
    // 612 × 792 points at two pixels a point. The second page would have come out as 2000 × 2000,
    // so the size also tells which page was loaded.
    expectImport(loaded.value(), QSize(1224, 1584));
    const QImage &page = loaded.value().image;
    // PDF space is y-up from the page's lower-left; pixels are y-down at two a point.
    const auto at = [](double x, double y) { return QPoint(int(x * 2), int((792 - y) * 2)); };
    // (200, 150) lies in the content's red rectangle, x 100 to 300 and y 100 to 200, and becomes
    // pixel (400, 1284). The next point lies in the annotation, x 300 to 400 and y 500 to 600.
    EXPECT_TRUE(pixelNear(page, at(200, 150), QColor(255, 0, 0)));
    EXPECT_TRUE(pixelNear(page, at(350, 550), QColor(0, 255, 0)));
    // Two points near opposite corners and one between the shapes, with tolerance 0: the ground
    // must be pure white, not nearly white or transparent.
    for (QPointF blank : { QPointF(10, 10), QPointF(600, 780), QPointF(350, 300) })
        EXPECT_TRUE(pixelNear(page, at(blank.x(), blank.y()), QColor(255, 255, 255), 0));
}

// A page turned by its /Rotate entry comes in upright, its whole content in view, and one whose
// crop box is smaller than its media box comes in at the crop box, as viewers show them.
TEST_F(FileLoaderTest, PdfPageComesInAsViewersShowIt)
{
    // Red fills 100 × 50 points at the page's lower left corner, so its place after loading shows
    // both turning and cropping.
    const QByteArray content = pdfStream({}, "1 0 0 rg 0 0 100 50 re f");
    const auto turned = FileLoader::loadPDFFirstPage(write(QStringLiteral("turned.pdf"),
        pdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Rotate 90 /Contents 4 0 R >>",
            content })));
    ASSERT_TRUE(turned);
    // The 400 × 200 point page stands on its side after the turn: 200 × 400 points, or 400 × 800
    // pixels.
    expectImport(turned.value(), QSize(400, 800));
    // Turned clockwise, the page's lower-left corner lands at the top left.
    EXPECT_TRUE(pixelNear(turned.value().image, QPoint(40, 80), QColor(255, 0, 0)));
    // Far outside the red area, which covers the first 100 × 200 pixels after the turn.
    EXPECT_TRUE(pixelNear(turned.value().image, QPoint(360, 720), QColor(255, 255, 255), 0));

    const auto cropped = FileLoader::loadPDFFirstPage(write(QStringLiteral("cropped.pdf"),
        pdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /CropBox [0 0 200 100] /Contents "
            "4 0 R >>",
            content })));
    ASSERT_TRUE(cropped);
    // The crop box gives 200 × 100 points and so 400 × 200 pixels; the whole media box would have
    // been 800 × 400.
    expectImport(cropped.value(), QSize(400, 200));
    // PDF's y axis points up, so the red rectangle fills the lower left quarter of the picture: x
    // 0 to 200 and y 100 to 200.
    EXPECT_TRUE(pixelNear(cropped.value().image, QPoint(100, 150), QColor(255, 0, 0)));
}

TEST_F(FileLoaderTest, BadPdfFilesAreRefused)
{
    // Object 4 is the encryption dictionary, and the trailer's /Encrypt entry points to it. The
    // page tree is well formed, so the encryption is what the loader has to refuse.
    const QByteArray encrypted
        = pdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                  "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + QByteArray(64, 'a') + "> /U <"
                      + QByteArray(64, '5') + "> >>" },
            "/Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> "
            "<00112233445566778899aabbccddeeff>]");
    // A well-formed document with an empty page tree: there is no first page to draw.
    const QByteArray noPages
        = pdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>" });
    struct Case
    {
        const char *name;
        QByteArray bytes;
        FileLoaderError expected;
    };
    // The wide page is one point over: 6401 × 5120 points become 12802 × 10240 pixels, while 6400
    // × 5120 would meet the image budget exactly.
    const Case cases[] = {
        { "empty.pdf", {}, FileLoaderError::unreadable },
        { "broken.pdf", "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages", FileLoaderError::unreadable },
        { "text.pdf", "Just some text.\n", FileLoaderError::unreadable },
        { "picture.pdf", encode(halves(), "png"), FileLoaderError::unreadable },
        { "encrypted.pdf", encrypted, FileLoaderError::unreadable },
        { "no-pages.pdf", noPages, FileLoaderError::unreadable },
        // 14,400 points a side is 28,800 pixels at the import scale: far over the pixel budget.
        { "huge-page.pdf", pagePdf("0 0 14400 14400"), FileLoaderError::tooLarge },
        { "wide-page.pdf", pagePdf("0 0 6401 5120"), FileLoaderError::tooLarge },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded
            = FileLoader::loadPDFFirstPage(write(QString::fromLatin1(c.name), c.bytes));
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), c.expected);
    }
    const auto missing = FileLoader::loadPDFFirstPage(dir.filePath(QStringLiteral("missing.pdf")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), FileLoaderError::unreadable);
}

// A pipe named like a PDF would hold the load until something writes to it, and a device would
// never end: neither is opened.
TEST_F(FileLoaderTest, PdfPathsThatAreNotFilesAreRefusedUnopened)
{
    const QString fifo = dir.filePath(QStringLiteral("pipe.pdf"));
    const QByteArray fifoName = QFile::encodeName(fifo);
    ASSERT_EQ(::mkfifo(fifoName.constData(), 0600), 0);
    // A writer that connects as soon as anything opens the pipe for reading, so that a loader that
    // does open it gets to its end instead of waiting for ever.
    std::atomic<bool> stop = false;
    // Set by the writer thread once its open succeeds, and read by the test after the join: the
    // evidence that something opened the pipe for reading.
    std::atomic<bool> opened = false;
    std::thread writer([&] {
        while (!stop) {
            // Without blocking, opening a pipe for writing fails as long as nobody has it open for
            // reading. A valid descriptor therefore means that the loader opened it.
            const int fd = ::open(fifoName.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto loaded = FileLoader::loadPDFFirstPage(fifo);
    // Stopped and joined before the first ASSERT: an early return with the thread still joinable
    // would end the whole process.
    stop = true;
    writer.join();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), FileLoaderError::unreadable);
    // The error alone would not prove this, since a loader that opened the pipe and found it empty
    // could report `unreadable` too.
    EXPECT_FALSE(opened);

    const QString device = dir.filePath(QStringLiteral("zero.pdf"));
    // The link has a PDF's name but leads to the device, so a check of the name alone would let it
    // through.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    for (const QString &path : { device, dir.path() }) {
        const auto refused = FileLoader::loadPDFFirstPage(path);
        ASSERT_FALSE(refused) << path.toStdString();
        EXPECT_EQ(refused.error(), FileLoaderError::unreadable);
    }
}

TEST(FileLoader, BlankCanvasIsWhiteAtBackingScaleTwo)
{
    // Sizes are given in points: 1200 × 800 gives 2400 × 1600 pixels.
    const ScreenshotImage blank = FileLoader::blankCanvas(QSizeF(1200, 800));
    expectImport(blank, QSize(2400, 1600));
    // First pixel, centre and last pixel: a buffer that was not filled to its end would fail at
    // (2399, 1599).
    for (QPoint at : { QPoint(0, 0), QPoint(1200, 800), QPoint(2399, 1599) })
        EXPECT_TRUE(pixelNear(blank.image, at, Qt::white, 0));
    // Zero, negative, not a number, and far too large: each gives a null image. NaN compares false
    // with everything, so a plain test for "not positive" would miss it.
    for (QSizeF size : { QSizeF(0, 10), QSizeF(-5, 10), QSizeF(qQNaN(), 1), QSizeF(1e12, 1e12) })
        EXPECT_TRUE(FileLoader::blankCanvas(size).image.isNull());
}

TEST(FileLoader, ErrorsNameTheirCase)
{
    EXPECT_EQ(rawValue(FileLoaderError::unreadable), QStringLiteral("unreadable"));
    EXPECT_EQ(rawValue(FileLoaderError::tooLarge), QStringLiteral("tooLarge"));
    // The number in the text is 1 for `tooLarge` and 0 for `unreadable`, so the two errors can be
    // told apart in the message as well.
    EXPECT_TRUE(localizedDescription(FileLoaderError::tooLarge)
                    .contains(QStringLiteral("FileLoaderError error 1")));
    EXPECT_TRUE(localizedDescription(FileLoaderError::unreadable)
                    .contains(QStringLiteral("FileLoaderError error 0")));
}

TEST_F(FileLoaderTest, OpenPanelsOfferTheirTypesAndReturnTheChoice)
{
    const QString chosen = write(QStringLiteral("chosen.png"), encode(halves(), "png"));
    QString title;
    QString filter;
    QString acceptLabel;
    // Has to be called before a panel is shown: showing one blocks in its own event loop, and the
    // timer fires inside that loop, notes the panel's texts and answers it. `accept` is captured
    // by value because this call has returned by then.
    const auto answer = [&](bool accept) {
        QTimer::singleShot(0, [&, accept] {
            auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(panel);
            title = panel->windowTitle();
            filter = panel->nameFilters().join(u';');
            acceptLabel = panel->labelText(QFileDialog::Accept);
            if (accept) {
                enterFileName(*panel, chosen);
                // `accept` is a protected member of `QFileDialog`; as a slot it can still be
                // invoked by name.
                QMetaObject::invokeMethod(panel, "accept");
            } else {
                panel->reject();
            }
        });
    };

    answer(false);
    // A cancelled panel yields no path rather than an empty one.
    EXPECT_EQ(FileLoader::showImageOpenPanel(), std::nullopt);
    EXPECT_EQ(title, QStringLiteral("Choose an image to mark up."));
    EXPECT_EQ(acceptLabel, QStringLiteral("Open"));
    EXPECT_TRUE(filter.startsWith(QStringLiteral("Images (*.png *.jpg"))) << filter.toStdString();
    for (const char *glob : { "*.tif", "*.heic", "*.gif", "*.webp", "*.bmp" })
        EXPECT_TRUE(filter.contains(QString::fromLatin1(glob))) << glob;

    answer(true);
    EXPECT_EQ(FileLoader::showImageOpenPanel(), std::optional<QString>(chosen));
    // The next panel starts where this choice was made.
    EXPECT_EQ(FileLoader::openPanelFolder(), QFileInfo(chosen).absolutePath());
    QString startedIn;
    // Not `answer`, as this time the folder has to be read while the panel is still open.
    QTimer::singleShot(0, [&] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(panel);
        startedIn = panel->directory().absolutePath();
        panel->reject();
    });
    // The image panel made the choice and the PDF panel is opened here: the two share the
    // remembered folder.
    FileLoader::showPDFOpenPanel();
    EXPECT_EQ(startedIn, QFileInfo(chosen).absolutePath());

    answer(false);
    EXPECT_EQ(FileLoader::showPDFOpenPanel(), std::nullopt);
    EXPECT_EQ(title, QStringLiteral("Choose a PDF (first page will be loaded)."));
    EXPECT_TRUE(filter.contains(QStringLiteral("*.pdf"))) << filter.toStdString();
}

// A picture's text chunks must not ride along into the PNGs written from the imported picture
// (the session's base image is written with QImage, which would copy them back).
TEST_F(FileLoaderTest, ImportedPicturesCarryNoTextOfTheFile)
{
    // A text chunk holds its keyword, a zero byte and the text, so the lengths are written out: 6
    // + 1 + 12 = 19 and 7 + 1 + 13 = 21. Without them the literals would end at the zero.
    const QByteArray tagged = insertPngChunks(encode(halves(), "png"),
        pngChunk("tEXt", QByteArray("Author\0SecretAuthor", 19))
            + pngChunk("tEXt", QByteArray("Comment\0SecretComment", 21)));
    const auto loaded = loadAtScaleTwo(write(QStringLiteral("tagged.png"), tagged));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded.value().image.textKeys().isEmpty());
    EXPECT_TRUE(pixelNear(loaded.value().image, QPoint(5, 10), red, 0));
    const QByteArray rewritten = encode(loaded.value().image, "png");
    // Two separate checks: the words must not appear in the bytes under whatever chunk type, and
    // no plain text chunk may be left even with other content.
    EXPECT_FALSE(rewritten.contains("Secret"));
    EXPECT_FALSE(pngChunkTypes(rewritten).contains("tEXt"));
}

namespace {

// Four bytes, most significant first, as PNG lengths and dimensions are stored: 0x7ffffff0 becomes
// 7f ff ff f0.
QByteArray bigEndian(uint32_t value)
{
    QByteArray bytes;
    for (int shift : { 24, 16, 8, 0 })
        bytes.append(char(value >> shift));
    return bytes;
}

QByteArray pngSignature()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

// IHDR for width × height with the given bit depth, colour type and interlace method.
QByteArray pngHeader(uint32_t width, uint32_t height, int depth, int colorType, int interlace = 0)
{
    QByteArray fields = bigEndian(width) + bigEndian(height);
    // The two zeros between colour type and interlace are the compression and filter methods, for
    // which PNG defines only 0. With the dimensions, the fields come to 13 bytes.
    fields.append(char(depth)).append(char(colorType)).append('\0').append('\0');
    fields.append(char(interlace));
    return pngChunk("IHDR", fields);
}

} // namespace

// A chunk that declares more bytes than the file holds is refused before the decoder reads it:
// libpng would allocate (and clear) what a text chunk declares while only the size is asked for.
TEST_F(FileLoaderTest, PngChunksLongerThanTheFileAreRefusedBeforeDecoding)
{
    for (const char *type : { "tEXt", "zTXt", "iTXt", "sPLT", "IDAT" }) {
        SCOPED_TRACE(type);
        // The chunk announces 2,147,483,632 bytes, but nine follow. The picture is a single pixel,
        // so the pixel budget has no part in the refusal.
        const QByteArray png = pngSignature() + pngHeader(1, 1, 8, 6) + bigEndian(0x7ffffff0)
            + QByteArray(type) + QByteArray("key\0value", 9);
        const QString path = write(QStringLiteral("long-chunk.png"), png);
        // The size check alone has to refuse the file, as merely asking a decoder for the size
        // would already go through these chunks.
        const auto checked = FileLoader::validateImportSize(path);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), FileLoaderError::unreadable);
        const auto loaded = loadAtScaleTwo(path);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), FileLoaderError::unreadable);
    }
}

// Pixel data that inflates to more than its header's rows is refused once it has passed that
// size: the decoder would inflate all of it (a megabyte becomes a gigabyte) before noticing.
TEST_F(FileLoaderTest, PngPixelDataInflatingPastThePictureIsRefused)
{
    // One RGBA pixel needs a filter byte and four bytes; sixteen megabytes follow them.
    QByteArray rows(1 + 4 + 16 * 1024 * 1024, '\0');
    const QByteArray bomb = zlib(rows);
    rows.clear();
    // The chunk's length is true and the picture is one pixel, so neither the length check nor the
    // budget applies; the excess shows only when the data is inflated.
    const QByteArray png
        = pngSignature() + pngHeader(1, 1, 8, 6) + pngChunk("IDAT", bomb) + pngChunk("IEND", {});
    const auto loaded = loadAtScaleTwo(write(QStringLiteral("bomb.png"), png));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), FileLoaderError::unreadable);

    // Exactly the rows the header calls for still load, interlaced or not, split over several
    // chunks or not, whatever the bit depth.
    struct Case
    {
        const char *name;
        uint32_t width, height;
        int depth, colorType, interlace;
    };
    const Case cases[] = {
        { "rgba", 7, 5, 8, 6, 0 },
        { "grey 16-bit", 9, 3, 16, 0, 0 },
        { "grey 1-bit", 13, 4, 1, 0, 0 },
        { "interlaced rgb", 11, 10, 8, 2, 1 },
        { "interlaced narrow", 1, 9, 8, 0, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Colour type 6 has four channels and type 2 has three; the remaining cases are grey with
        // one.
        const int channels = c.colorType == 6 ? 4 : c.colorType == 2 ? 3 : 1;
        // One filter byte plus the pixels' bits rounded up to whole bytes. Thirteen pixels of 1
        // bit take (13 + 7) / 8 = 2 bytes and make a 3 byte row; nine grey 16-bit pixels make 1 +
        // 18 = 19.
        const auto rowBytes
            = [&](uint32_t width) { return 1 + (int64_t(width) * channels * c.depth + 7) / 8; };
        QByteArray data;
        if (c.interlace) {
            // The seven passes of PNG's interlacing, each as first column, first row, column step
            // and row step.
            const int passes[7][4] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 },
                { 2, 0, 4, 4 }, { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
            for (const auto &[x0, y0, dx, dy] : passes) {
                // Counts the columns a pass touches, rounding up: width 11 from column 4 in steps
                // of 8 gives (11 - 4 + 7) / 8 = 1. The comparison comes first because the unsigned
                // subtraction would wrap when the pass starts beyond the picture.
                const uint32_t w = c.width > uint32_t(x0) ? (c.width - x0 + dx - 1) / dx : 0;
                const uint32_t h = c.height > uint32_t(y0) ? (c.height - y0 + dy - 1) / dy : 0;
                // A pass without columns contributes nothing, not even filter bytes. In the 1 × 9
                // case the passes starting at column 4, 2 or 1 drop out, and the others supply 2 +
                // 1 + 2 + 4 = 9 rows.
                if (w > 0)
                    data += QByteArray(h * rowBytes(w), '\0');
            }
        } else {
            data = QByteArray(c.height * rowBytes(c.width), '\0');
        }
        const QByteArray compressed = zlib(data);
        // Splits the compressed stream at an arbitrary byte: consecutive IDAT chunks form one
        // stream, so the inflated size has to be counted across them and not for each chunk.
        const qsizetype half = compressed.size() / 2;
        const QByteArray exact = pngSignature()
            + pngHeader(c.width, c.height, c.depth, c.colorType, c.interlace)
            + pngChunk("IDAT", compressed.left(half)) + pngChunk("IDAT", compressed.mid(half))
            + pngChunk("IEND", {});
        const auto decoded = loadAtScaleTwo(write(QStringLiteral("exact.png"), exact));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded.value().image.size(), QSize(c.width, c.height));
    }
}

// A header declaring more pixels than the budget is refused as too large from the header alone:
// what follows it (here a pixel data chunk cut short, then garbage) is never read, or it would
// have been refused as unreadable.
TEST_F(FileLoaderTest, AHeaderOverTheBudgetIsRefusedBeforeItsPixelDataIsRead)
{
    const QByteArray header = pngSignature() + pngHeader(100000, 100000, 8, 6);
    const QByteArray garbage(64 * 1024, '\x5a');
    const QByteArray cutChunk = bigEndian(0x7ffffff0) + QByteArray("IDAT") + garbage;
    // The first file has no proper chunk after its header, the second a chunk that claims far more
    // than is there. Either would be `unreadable` if it were looked at.
    for (const QByteArray &png : { header + garbage, header + cutChunk }) {
        const QString path = write(QStringLiteral("huge.png"), png);
        const auto checked = FileLoader::validateImportSize(path);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), FileLoaderError::tooLarge);
        const auto loaded = loadAtScaleTwo(path);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), FileLoaderError::tooLarge);
    }
    // Within the budget, the same garbage is what it is.
    const QString path
        = write(QStringLiteral("small.png"), pngSignature() + pngHeader(100, 100, 8, 6) + cutChunk);
    // The counterpart: 100 × 100 pixels pass the budget, the reading goes on, and the cut chunk is
    // now what decides.
    const auto loaded = loadAtScaleTwo(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), FileLoaderError::unreadable);
}

// The raised decode limit is Qt's for the whole process: it holds only while our decode runs.
TEST_F(FileLoaderTest, TheRaisedDecodeLimitHoldsOnlyDuringTheDecode)
{
    // Taken at run time rather than assumed, so the test holds whatever limit the process started
    // with.
    const int before = QImageReader::allocationLimit();
    const QString path = write(QStringLiteral("wide.png"), encode(halves(), "png"));
    ASSERT_TRUE(loadAtScaleTwo(path));
    EXPECT_EQ(QImageReader::allocationLimit(), before);
    // The size check goes through the same comparison, since it must not leave the limit raised
    // either.
    EXPECT_TRUE(FileLoader::validateImportSize(path));
    EXPECT_EQ(QImageReader::allocationLimit(), before);
}

// An SVG draws other files into itself (<image href>); whatever the name says, only raster
// pictures are imported, and the open panel does not offer vector ones.
TEST_F(FileLoaderTest, VectorPicturesAreNotImportedWhateverTheirName)
{
    // A picture that loads by itself, so a refusal below cannot be blamed on the file the drawing
    // refers to.
    const QString secret = write(QStringLiteral("secret.png"), encode(halves(), "png"));
    // Names the picture by its full path in both spellings of the attribute, so a renderer that
    // understands either one could draw it.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' "
                           "xmlns:xlink='http://www.w3.org/1999/xlink' width='40' height='20'>"
                           "<image href='"
        + QFile::encodeName(secret) + "' xlink:href='" + QFile::encodeName(secret)
        + "' width='40' height='20'/></svg>";
    // The same drawing under two raster names and its own: the content is what must get it
    // refused.
    for (const char *name : { "drawing.png", "drawing.svg", "drawing.jpg" }) {
        SCOPED_TRACE(name);
        const QString path = write(QString::fromLatin1(name), svg);
        const auto checked = FileLoader::validateImportSize(path);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), FileLoaderError::unreadable);
        const auto loaded = loadAtScaleTwo(path);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), FileLoaderError::unreadable);
    }
    QString filter;
    // Queued before the panel is opened, since `showImageOpenPanel` returns only once this
    // callback has dismissed it.
    QTimer::singleShot(0, [&] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(panel);
        filter = panel->nameFilters().join(u';');
        panel->reject();
    });
    FileLoader::showImageOpenPanel();
    EXPECT_TRUE(filter.contains(QStringLiteral("*.png")));
    EXPECT_FALSE(filter.contains(QStringLiteral("*.svg"))) << filter.toStdString();
}

// The off-thread doors: one completion, on the context's thread, with what the synchronous load
// gives (pixels or the refusal); none once the context is gone.
TEST_F(FileLoaderTest, OffThreadLoadsCompleteOnceOnTheContextsThreadOrNotAtAll)
{
    const QString picture = write("halves.png", encode(halves(), "PNG"));
    const QByteArray huge = pngHeaderOnly(100000, 100000);
    // What one completion leaves behind. `calls` shows missing or repeated completions, and
    // `thread` where the last one ran.
    struct Seen
    {
        int calls = 0;
        QThread *thread = nullptr;
        std::optional<FileLoader::ImageOutcome> outcome;
    };
    // The closure writes through a reference, so the `Seen` has to outlive a late completion. For
    // this reason `orphan` is declared outside the block that ends its context.
    const auto recorder = [](Seen &seen) {
        return [&seen](FileLoader::ImageOutcome outcome) {
            ++seen.calls;
            seen.thread = QThread::currentThread();
            seen.outcome = std::move(outcome);
        };
    };
    const struct
    {
        const char *name;
        // Gives both entry points one signature, so the loop can treat a path and a block of bytes
        // alike.
        std::function<void(QObject *, FileLoader::ImageCompletion)> start;
        std::optional<FileLoaderError> error;
    } cases[] = {
        { "a file",
            [&](QObject *context, FileLoader::ImageCompletion done) {
                FileLoader::loadImageOffThread(picture, 2, context, std::move(done));
            },
            std::nullopt },
        { "bytes",
            [&](QObject *context, FileLoader::ImageCompletion done) {
                FileLoader::decodeOffThread(encode(halves(), "PNG"), 2, context, std::move(done));
            },
            std::nullopt },
        { "a file over the budget",
            [&](QObject *context, FileLoader::ImageCompletion done) {
                FileLoader::loadImageOffThread(
                    write("huge.png", huge), 2, context, std::move(done));
            },
            FileLoaderError::tooLarge },
        { "bytes over the budget",
            [&](QObject *context, FileLoader::ImageCompletion done) {
                FileLoader::decodeOffThread(huge, 2, context, std::move(done));
            },
            FileLoaderError::tooLarge },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        QObject context;
        c.start(&context, recorder(seen));
        // The event loop has not turned since the start, so even a worker that is already done
        // must not have called back from within the call.
        EXPECT_EQ(seen.calls, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.calls > 0; }, 60000));
        // Lets the workers finish and handles what they posted before counting, so a second
        // completion would still be seen.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(seen.calls, 1);
        // The context was created on this thread, the application's main one, so the completion
        // must not run on a pool thread.
        EXPECT_EQ(seen.thread, QCoreApplication::instance()->thread());
        ASSERT_TRUE(seen.outcome);
        if (c.error) {
            ASSERT_FALSE(*seen.outcome);
            EXPECT_EQ(seen.outcome->error(), *c.error);
        } else {
            ASSERT_TRUE(*seen.outcome);
            expectImport(seen.outcome->value(), QSize(40, 20));
            EXPECT_TRUE(pixelNear(seen.outcome->value().image, QPoint(5, 5), red));
        }

        Seen orphan;
        {
            // Destroyed right after the start, while the work may still be waiting or running.
            QObject gone;
            c.start(&gone, recorder(orphan));
        }
        // First the workers finish, then the event loop turns until a new timer has fired: a stray
        // completion gets its chance to run before the count is checked. Without this, zero calls
        // could simply mean too early.
        QThreadPool::globalInstance()->waitForDone();
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 10000));
        EXPECT_EQ(orphan.calls, 0);
    }
}
