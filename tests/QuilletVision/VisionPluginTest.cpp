/*
 * Draws text into pictures, hands their RGBA pixels to the plugin's C functions and checks the
 * returned JSON against the drawn text and the rectangles of its ink. The functions are looked up
 * once and kept in a static table; call() turns a picture into JSON bytes and gives the plugin's
 * buffer back to it. expectLines() then compares tokens with drawn lines, using isTokenObject()
 * for the shape and encloses() for the position. Further tests cover threads, releasing engines,
 * malformed images, standard error, exported symbols and a child process without a model.
 */
#include "QuilletVision/QuilletVision.h"
#include "Support/TextPicture.h"
#include "Support/VisionTesting.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include <thread>

// Real recognitions with Tesseract on pictures drawn here. Each costs a fraction of a second, so
// the checks are grouped by picture.

namespace {

// Pointers into the loaded library. One stays null when the library did not load or lacks the
// symbol, and calling through it would then crash.
struct PluginApi
{
    int (*available)() = nullptr;
    char *(*lines)(const quillet_vision_image *) = nullptr;
    char *(*scan)(const quillet_vision_image *) = nullptr;
    void (*release)(char *) = nullptr;
};

// The lookup runs on the first call and the result is kept for the life of the process. C++ makes
// the initialisation of a local static thread-safe, so the threaded test may reach this from both
// threads.
const PluginApi &plugin()
{
    static const PluginApi api = [] {
        PluginApi result;
        void *handle = VisionTesting::builtPlugin().handle();
        // On Linux a null handle means RTLD_DEFAULT, and dlsym would search the whole process
        // instead of the plugin. Returning early leaves the four pointers null.
        if (!handle)
            return result;
        // dlsym gives an untyped address, so nothing checks these casts against the library. A
        // changed signature in the plugin's header has to be repeated here by hand.
        result.available = reinterpret_cast<int (*)()>(::dlsym(handle, "quillet_vision_available"));
        result.lines = reinterpret_cast<char *(*)(const quillet_vision_image *)>(
            ::dlsym(handle, "quillet_vision_lines_json"));
        result.scan = reinterpret_cast<char *(*)(const quillet_vision_image *)>(
            ::dlsym(handle, "quillet_vision_scan_json"));
        result.release = reinterpret_cast<void (*)(char *)>(::dlsym(handle, "quillet_vision_free"));
        return result;
    }();
    return api;
}

// Gives the result as bytes owned by Qt, so no test has to free anything. A null result becomes
// the text "(null)", which is not JSON, so the comparison that follows fails with a readable
// message.
QByteArray call(
    char *(*entryPoint)(const quillet_vision_image *), const quillet_vision_image *image)
{
    char *json = entryPoint(image);
    if (!json)
        return "(null)";
    // The bytes are copied up to the terminating zero before the buffer is released. It goes back
    // through the plugin's own function because the plugin allocated it.
    QByteArray copy(json);
    plugin().release(json);
    return copy;
}

QByteArray call(char *(*entryPoint)(const quillet_vision_image *), const QImage &image)
{
    // Format_RGBA8888 fixes the byte order as red, green, blue, alpha on any machine, whereas the
    // 32-bit ARGB formats depend on endianness. The struct borrows the pixels of this local image,
    // which therefore has to live until the call returns. A picture 900 pixels wide has a stride
    // of 3600 bytes.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const quillet_vision_image pixels { rgba.width(), rgba.height(), int32_t(rgba.bytesPerLine()),
        rgba.constBits() };
    return call(entryPoint, &pixels);
}

// A token object has exactly the text and the four box numbers, with the box inside the image.
::testing::AssertionResult isTokenObject(const QJsonValue &value, bool proposal = false)
{
    if (!value.isObject())
        return ::testing::AssertionFailure() << "not an object";
    const QJsonObject object = value.toObject();
    // QJsonObject::keys() is sorted, so the expected names are in alphabetical order too.
    // Comparing whole lists catches an extra key as well as a missing one.
    QStringList keys { "h", "t", "w", "x", "y" };
    // A proposal also carries its class under "c", which sorts before "h".
    if (proposal)
        keys.prepend("c");
    if (object.keys() != keys)
        return ::testing::AssertionFailure() << "keys " << object.keys().join(',').toStdString();
    if (!object["t"].isString() || (proposal && !object["c"].isString()))
        return ::testing::AssertionFailure() << "text or class not a string";
    for (const char *key : { "x", "y", "w", "h" }) {
        const QJsonValue number = object[key];
        if (!number.isDouble() || number.toDouble() < 0 || number.toDouble() > 1)
            return ::testing::AssertionFailure() << key << " is not a number in 0...1";
    }
    // Four numbers within 0...1 can still describe a box that sticks out: x 0.8 with w 0.5 ends at
    // 1.3. The 1e-9 allows for rounding in the sum.
    if (object["x"].toDouble() + object["w"].toDouble() > 1 + 1e-9
        || object["y"].toDouble() + object["h"].toDouble() > 1 + 1e-9)
        return ::testing::AssertionFailure() << "box leaves the image";
    return ::testing::AssertionSuccess();
}

// A missing or non-numeric value would read as 0 here, so expectLines() runs isTokenObject()
// first.
QRectF boxOf(const QJsonObject &object)
{
    return QRectF(object["x"].toDouble(), object["y"].toDouble(), object["w"].toDouble(),
        object["h"].toDouble());
}

// The box, in pixels, holds all the ink and is not much larger than it.
::testing::AssertionResult encloses(const QRectF &normalisedBox, QSize imageSize, const QRect &ink)
{
    // A hair of slack for the round trip through normalised doubles.
    const QRectF box = pixelRect(normalisedBox, imageSize).adjusted(-1e-6, -1e-6, 1e-6, 1e-6);
    const QRectF inkRect(ink);
    // The allowance grows with the text: ink 20 pixels high may have 0.6 * 20 + 2 = 14 pixels of
    // box beyond it on each side. The constant 2 keeps very small print from having almost no
    // allowance.
    const double slack = ink.height() * 0.6 + 2;
    if (!box.contains(inkRect))
        return ::testing::AssertionFailure()
            << "box (" << box.x() << ", " << box.y() << ", " << box.width() << " x " << box.height()
            << ") misses ink (" << ink.x() << ", " << ink.y() << ", " << ink.width() << " x "
            << ink.height() << ")";
    if (!inkRect.adjusted(-slack, -slack, slack, slack).contains(box))
        return ::testing::AssertionFailure()
            << "box (" << box.x() << ", " << box.y() << ", " << box.width() << " x " << box.height()
            << ") is far larger than its ink";
    return ::testing::AssertionSuccess();
}

// Checks that the lines JSON has one token per drawn line, in the given order, each enclosing
// that line's ink.
void expectLines(const TextPicture &picture, const QByteArray &json,
    const std::vector<size_t> &readingOrder, const char *name)
{
    // readingOrder holds indices into picture.lines(), which follow the order of drawing: { 1, 0 }
    // would mean that the second line drawn has to come out first. A failed ASSERT leaves this
    // helper, while the calling test goes on.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    ASSERT_TRUE(document.isArray()) << name << ": " << json.constData();
    const QJsonArray tokens = document.array();
    // The counts have to agree before the loop indexes the tokens. Two lines merged into one, or
    // one line split in two, fail here with the whole JSON in the message.
    ASSERT_EQ(size_t(tokens.size()), readingOrder.size()) << name << ": " << json.constData();
    for (size_t i = 0; i < readingOrder.size(); ++i) {
        const TextPicture::Line &line = picture.lines()[readingOrder[i]];
        ASSERT_TRUE(isTokenObject(tokens[qsizetype(i)])) << name << " token " << i;
        const QJsonObject token = tokens[qsizetype(i)].toObject();
        // A wrong text does not end the check, so the box of the same token is still compared.
        EXPECT_EQ(token["t"].toString(), line.text) << name;
        EXPECT_TRUE(encloses(boxOf(token), picture.image().size(), line.ink))
            << name << ": " << line.text.toStdString();
    }
}

TextPicture documentPicture()
{
    TextPicture picture(QSize(900, 520), Qt::white);
    picture.add("Right column words", QPoint(560, 220), "DejaVu Sans", 18, Qt::black);
    picture.add("The quick brown fox jumps", QPoint(20, 40), "DejaVu Sans", 16, Qt::black);
    picture.add("over the lazy dog 2024", QPoint(20, 90), "DejaVu Serif", 24, QColor(40, 40, 40));
    picture.add("Monospaced font sample 42", QPoint(20, 150), "DejaVu Sans Mono", 20, Qt::black);
    picture.add("Left column text", QPoint(20, 220), "DejaVu Sans", 18, Qt::black);
    picture.add("Small print at twelve", QPoint(20, 280), "DejaVu Sans", 12, Qt::black);
    picture.add("Bold heading in blue", QPoint(20, 340), "DejaVu Sans", 30, QColor(20, 60, 160),
        QFont::Bold);
    picture.add(QString::fromUtf8("Café au lait for résumé"), QPoint(20, 400), "DejaVu Sans", 22,
        Qt::black);
    // Strokes wider than a background tile must not read as a dark background.
    picture.add("Huge Title", QPoint(20, 480), "DejaVu Sans", 64, Qt::black, QFont::Black);
    return picture;
}

} // namespace

TEST(VisionPlugin, RecognisesEachLineInReadingOrderWithAnEnclosingBox)
{
    // This has to be fatal, since the calls below go straight through these pointers.
    ASSERT_TRUE(plugin().lines && plugin().scan && plugin().release && plugin().available);
    EXPECT_EQ(plugin().available(), 1);
    const TextPicture picture = documentPicture();
    const QByteArray lines = call(plugin().lines, picture.image());
    // Left before right on the shared baseline, although the right one was drawn first.
    expectLines(picture, lines, { 1, 2, 3, 4, 0, 5, 6, 7, 8 }, "document");

    // The scan recognises the same lines in the same order, and finds nothing sensitive here.
    const QJsonDocument scan = QJsonDocument::fromJson(call(plugin().scan, picture.image()));
    // keys() sorts, so the order in which the plugin writes the two members does not matter. The
    // tokens are compared by value with the other entry point's result, box numbers included, so
    // both have to compute identical doubles.
    ASSERT_TRUE(scan.isObject());
    EXPECT_EQ(scan.object().keys(), QStringList({ "proposals", "tokens" }));
    EXPECT_EQ(scan.object()["tokens"].toArray(), QJsonDocument::fromJson(lines).array());
    EXPECT_EQ(scan.object()["proposals"].toArray(), QJsonArray());
}

TEST(VisionPlugin, ReadsLightOnDarkTransparentAndMixedBackgrounds)
{
    TextPicture dark(QSize(600, 420), QColor(30, 30, 30));
    dark.add("Dark mode editor text", QPoint(20, 50), "DejaVu Sans", 16, QColor(220, 220, 220));
    dark.add("Second line in white", QPoint(20, 120), "DejaVu Sans", 15, Qt::white);
    // Heading strokes wider than a tile of the background map.
    dark.add("Big Dark", QPoint(20, 250), "DejaVu Sans", 40, QColor(240, 240, 240), QFont::Bold);
    dark.add("Huge Night", QPoint(20, 380), "DejaVu Sans", 72, QColor(240, 240, 240), QFont::Black);
    expectLines(dark, call(plugin().lines, dark.image()), { 0, 1, 2, 3 }, "light on dark");

    // Qt::transparent is black with zero alpha. If the alpha were ignored, this would be black ink
    // on black.
    TextPicture clear(QSize(500, 120), Qt::transparent);
    clear.add("Ink on nothing at all", QPoint(20, 60), "DejaVu Sans", 20, Qt::black);
    expectLines(clear, call(plugin().lines, clear.image()), { 0 }, "transparent");

    // A dark sidebar beside a light document, as in many applications' windows.
    TextPicture mixed(QSize(900, 300), Qt::white);
    {
        // image() gives a const reference, hence the cast to paint the backgrounds in place. The
        // inner scope ends this painter before text is added, because an image takes one active
        // painter at a time, and the rectangles have to lie under the text.
        QPainter painter(const_cast<QImage *>(&mixed.image()));
        painter.fillRect(QRect(0, 0, 300, 300), QColor(35, 35, 40));
        // A dark button on the light page.
        painter.fillRect(QRect(340, 150, 190, 48), QColor(40, 90, 200));
        painter.fillRect(QRect(600, 156, 150, 30), QColor(70, 70, 70));
    }
    mixed.add("Sidebar entry one", QPoint(20, 50), "DejaVu Sans", 15, QColor(210, 210, 210));
    mixed.add("Sidebar entry two", QPoint(20, 100), "DejaVu Sans", 15, QColor(210, 210, 210));
    mixed.add("Document body text here", QPoint(340, 50), "DejaVu Sans", 15, Qt::black);
    mixed.add("More of the document", QPoint(340, 100), "DejaVu Sans", 15, Qt::black);
    mixed.add("Sign in now", QPoint(372, 180), "DejaVu Sans", 15, Qt::white);
    mixed.add("Small button", QPoint(620, 177), "DejaVu Sans", 13, Qt::white);
    // Lines that share a row read from left to right, so sidebar and document alternate: 0 and 2
    // on baseline 50, then 1 and 3 on baseline 100. The two button labels count as one row
    // although their baselines are 180 and 177, so 4 comes before 5.
    expectLines(mixed, call(plugin().lines, mixed.image()), { 0, 2, 1, 3, 4, 5 }, "mixed");
}

TEST(VisionPlugin, ScanProposesTheMatchedCharactersWithTheirOwnBoxes)
{
    TextPicture picture(QSize(900, 260), Qt::white);
    // add() returns the drawn line, which is kept so that the ink of a part of it can be asked for
    // later.
    const auto mail = picture.add(
        "Mail jane.doe@example.com today", QPoint(20, 50), "DejaVu Sans", 18, Qt::black);
    const auto call1 = picture.add("Call (555) 123-4567 or 4111 1111 1111 1111", QPoint(20, 120),
        "DejaVu Sans", 18, Qt::black);
    const auto order
        = picture.add("Order 98765 shipped", QPoint(20, 190), "DejaVu Serif", 20, Qt::black);
    const QByteArray json = call(plugin().scan, picture.image());
    const QJsonDocument document = QJsonDocument::fromJson(json);
    ASSERT_TRUE(document.isObject()) << json.constData();
    const QJsonArray tokens = document.object()["tokens"].toArray();
    const QJsonArray proposals = document.object()["proposals"].toArray();
    ASSERT_EQ(tokens.size(), 3) << json.constData();
    // Three lines give four proposals because the middle one holds both a phone number and a card
    // number.
    ASSERT_EQ(proposals.size(), 4) << json.constData();

    // One expected proposal: the drawn line, the index of its token, the class and the part of the
    // text that should match.
    struct Expected
    {
        TextPicture::Line line;
        int token;
        const char *cls;
        QString drawn;
    };
    const std::vector<Expected> expected
        = { { mail, 0, "email", "jane.doe@example.com" }, { call1, 1, "phone", "(555) 123-4567" },
              { call1, 1, "card", "4111 1111 1111 1111" }, { order, 2, "number", "98765" } };
    // Proposals are matched by position, so they have to follow the order of the lines and, within
    // a line, run from left to right: phone before card.
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected &e = expected[i];
        ASSERT_TRUE(isTokenObject(proposals[qsizetype(i)], true));
        const QJsonObject proposal = proposals[qsizetype(i)].toObject();
        const QString tokenText = tokens[e.token].toObject()["t"].toString();
        EXPECT_EQ(proposal["c"].toString(), e.cls);
        // The proposal has to quote the recognised text, so it is looked for in the token and not
        // in the drawn line.
        EXPECT_TRUE(tokenText.contains(proposal["t"].toString()))
            << proposal["t"].toString().toStdString() << " in " << tokenText.toStdString();
        // Tesseract may read the card's spaces differently; the digits are what matter.
        EXPECT_EQ(proposal["t"].toString().remove(' '), QString(e.drawn).remove(' '));
        // Picks out the ink of the matched characters alone. For the phone number that is 14
        // characters starting at index 5, just after "Call ".
        const QRect ink = picture.inkOf(e.line, e.line.text.indexOf(e.drawn), e.drawn.size());
        EXPECT_TRUE(encloses(boxOf(proposal), picture.image().size(), ink)) << e.cls;
        // The match's own box, not its line's.
        const QRectF lineBox = pixelRect(boxOf(tokens[e.token].toObject()), picture.image().size());
        // By character count the largest share is the mail address, 20 of 31 characters or about
        // 0.65, so a box spanning the whole line fails.
        EXPECT_LT(pixelRect(boxOf(proposal), picture.image().size()).width(), lineBox.width() * 0.7)
            << e.cls;
    }
}

// The client calls from whatever thread it likes; calls at the same time share nothing visible.
TEST(VisionPlugin, RecognisesOnSeveralThreadsAtOnce)
{
    TextPicture first(QSize(500, 100), Qt::white);
    first.add("First thread picture", QPoint(20, 60), "DejaVu Sans", 20, Qt::black);
    TextPicture second(QSize(500, 100), QColor(20, 20, 20));
    second.add("Second thread picture", QPoint(20, 60), "DejaVu Serif", 20, Qt::white);
    const QImage firstImage = first.image();
    const QImage secondImage = second.image();
    // Each thread writes its own result. Joining both before the results are read makes the writes
    // visible here and keeps the assertions on the main thread.
    QByteArray firstJson, secondJson;
    std::thread a([&] { firstJson = call(plugin().lines, firstImage); });
    std::thread b([&] { secondJson = call(plugin().scan, secondImage); });
    a.join();
    b.join();
    expectLines(first, firstJson, { 0 }, "first thread");
    const QJsonArray tokens = QJsonDocument::fromJson(secondJson).object()["tokens"].toArray();
    ASSERT_EQ(tokens.size(), 1) << secondJson.constData();
    EXPECT_EQ(tokens[0].toObject()["t"].toString(), "Second thread picture");
}

// The engines kept between calls can be let go; the next call loads one again and reads the same.
TEST(VisionPlugin, ReleasingIdleEnginesFreesThemAndRecognitionGoesOn)
{
    void *handle = VisionTesting::builtPlugin().handle();
    ASSERT_TRUE(handle);
    // This entry point is not in the PluginApi table, so it is looked up here.
    const auto releaseIdle
        = reinterpret_cast<int32_t (*)()>(::dlsym(handle, "quillet_vision_release_idle"));
    ASSERT_TRUE(releaseIdle);
    TextPicture page(QSize(500, 100), Qt::white);
    page.add("Released and loaded again", QPoint(20, 60), "DejaVu Sans", 20, Qt::black);
    // Besides giving the reference result, this call makes sure that at least one engine exists to
    // be released.
    const QByteArray before = call(plugin().lines, page.image());
    // Earlier tests in the same process may have left more engines, so the first count has just a
    // lower bound. The second call has to find none left.
    EXPECT_GE(releaseIdle(), 1);
    EXPECT_EQ(releaseIdle(), 0);
    const QByteArray after = call(plugin().lines, page.image());
    EXPECT_EQ(after, before);
    expectLines(page, after, { 0 }, "after the release");
}

TEST(VisionPlugin, BlankAndInvalidImagesGiveEmptyResults)
{
    QImage blank(320, 200, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(call(plugin().lines, blank), "[]");
    // The scan is compared as a parsed object, which leaves the order of its two members open.
    const QJsonObject emptyScan { { "tokens", QJsonArray() }, { "proposals", QJsonArray() } };
    EXPECT_EQ(QJsonDocument::fromJson(call(plugin().scan, blank)).object(), emptyScan);

    // Opaque white pixels for a 64 x 64 image, whose rows need 64 * 4 = 256 bytes.
    const std::vector<uint8_t> pixels(64 * 64 * 4, 0xFF);
    struct Case
    {
        const char *name;
        quillet_vision_image image;
    };
    // The sizes are picked to get past careless checks. -64 times -64 is a positive 4096, a stride
    // of 255 is one byte short, and 4 * INT32_MAX wraps to -4 in 32 bits, which would look smaller
    // than the given stride.
    const std::vector<Case> cases = {
        { "zero width", { 0, 64, 256, pixels.data() } },
        { "zero height", { 64, 0, 256, pixels.data() } },
        { "negative size", { -64, -64, 256, pixels.data() } },
        { "short stride", { 64, 64, 255, pixels.data() } },
        { "negative stride", { 64, 64, -256, pixels.data() } },
        { "no pixels", { 64, 64, 256, nullptr } },
        { "width whose stride overflows", { INT32_MAX, 1, INT32_MAX, pixels.data() } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(call(plugin().lines, &c.image), "[]") << c.name;
        EXPECT_EQ(QJsonDocument::fromJson(call(plugin().scan, &c.image)).object(), emptyScan)
            << c.name;
    }
    EXPECT_EQ(call(plugin().lines, nullptr), "[]");
    EXPECT_EQ(QJsonDocument::fromJson(call(plugin().scan, nullptr)).object(), emptyScan);

    // A single pixel, fully transparent, is a valid picture without text.
    const uint8_t clearPixel[4] = { 0, 0, 0, 0 };
    const quillet_vision_image tiny { 1, 1, 4, clearPixel };
    EXPECT_EQ(call(plugin().lines, &tiny), "[]");
}

// Leptonica refuses a row of 2^24 words or more and Tesseract went on with the null picture it got
// back; a side longer than Tesseract takes is scaled down first, so text on it is still read.
TEST(VisionPlugin, PicturesTooLongForTesseractAreScaledDown)
{
    const QJsonObject emptyScan { { "tokens", QJsonArray() }, { "proposals", QJsonArray() } };
    // A row of 67,108,863 eight-bit pixels fills 16,777,216 four-byte words, which is exactly
    // 2^24. The third size has few pixels but is still a very long row.
    for (const QSize size : { QSize(67'108'863, 1), QSize(1, 67'108'863), QSize(70'000, 3) }) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        // Untouched anonymous pages all map the one zero page: transparent pixels for no memory.
        const size_t length = size_t(size.width()) * size_t(size.height()) * 4;
        // The mapping is read-only, so a plugin that wrote into its input would crash here.
        void *pixels = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(pixels, MAP_FAILED);
        // Four times 67,108,863 is 268,435,452, so the stride still fits 32 bits.
        const quillet_vision_image image { size.width(), size.height(),
            int32_t(4 * int64_t(size.width())), static_cast<const uint8_t *>(pixels) };
        EXPECT_EQ(call(plugin().lines, &image), "[]");
        // 70,000 x 3 is 210,000 pixels and goes through the scan too; the two pictures of 67
        // million pixels go through the lines entry point alone.
        if (int64_t(size.width()) * size.height() < 1'000'000) {
            EXPECT_EQ(QJsonDocument::fromJson(call(plugin().scan, &image)).object(), emptyScan);
        }
        ::munmap(pixels, length);
    }

    // The expected box is measured on the full 40,000 pixels, so scaling inside the plugin must
    // not show in the normalised coordinates.
    TextPicture strip(QSize(40'000, 90), Qt::white);
    strip.add("Text on a very long strip", QPoint(30, 60), "DejaVu Sans", 36, Qt::black);
    expectLines(strip, call(plugin().lines, strip.image()), { 0 }, "long strip");
}

// The plugin logs nothing, and Leptonica (which reports to stderr) stays silent from the first
// call on: what it would have said about a picture it refuses goes nowhere.
TEST(VisionPlugin, WritesNothingToStandardError)
{
    QTemporaryDir dir;
    const QByteArray captured = QFile::encodeName(dir.filePath(QStringLiteral("stderr.txt")));
    // Flushed before the redirection so that earlier output does not land in the captured file.
    std::fflush(stderr);
    // Keeps the real standard error so that it can be put back under descriptor 2 afterwards.
    const int saved = ::dup(2);
    const int file = ::open(captured.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    // No assertion stands between the redirection and its undoing, since a fatal one would return
    // with standard error still pointing at the file. The single black pixel keeps these small
    // pictures from being blank.
    for (const QSize size : { QSize(1, 1), QSize(2, 300), QSize(300, 2), QSize(64, 64) }) {
        QImage picture(size, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        picture.setPixelColor(0, 0, Qt::black);
        call(plugin().lines, picture);
        call(plugin().scan, picture);
    }
    // The plugin's Leptonica is the process's; asked for a row it refuses, it would complain.
    void *leptonica = ::dlopen("liblept.so.5", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle just when the library is already in the process, so this reaches
    // the copy in use and does not load a fresh one.
    auto create = leptonica
        ? reinterpret_cast<void *(*)(int, int, int)>(::dlsym(leptonica, "pixCreate"))
        : nullptr;
    // The null result, checked below, shows that Leptonica did refuse; without that, an empty file
    // would prove little.
    void *refused = create ? create(67'108'863, 1, 8) : nullptr;
    // Anything still buffered has to reach the file before descriptor 2 is switched back.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ASSERT_TRUE(create);
    EXPECT_EQ(refused, nullptr);
    QFile output(QString::fromLocal8Bit(captured));
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    EXPECT_EQ(output.readAll(), QByteArray());
    ::dlclose(leptonica);
}

TEST(VisionPlugin, ExportsOnlyItsEntryPoints)
{
    const QString nm = QStandardPaths::findExecutable("nm");
    if (nm.isEmpty())
        GTEST_SKIP() << "nm is not installed";
    QProcess process;
    // -D lists dynamic symbols, --defined-only drops the imported ones, and the posix format puts
    // the name first on a line, so the text before the first space is the symbol.
    process.start(
        nm, { "-D", "--defined-only", "--format=posix", VisionTesting::builtPluginPath() });
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    QStringList symbols;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            symbols.append(QString::fromLatin1(line.split(' ').first()));
    }
    symbols.sort();
    // The comparison is exact, so a new entry point has to be added here and a leaked helper
    // symbol fails the test.
    EXPECT_EQ(symbols,
        QStringList(
            { "quillet_vision_available", "quillet_vision_free", "quillet_vision_lines_json",
                "quillet_vision_release_idle", "quillet_vision_scan_json" }));
}

// Runs in a child process whose TESSDATA_PREFIX names an empty folder (started by the next test).
TEST(VisionPluginMissingModel, InChild)
{
    // In an ordinary run the variable is unset and the test skips itself.
    if (!qEnvironmentVariableIsSet("QUILLET_VISION_MISSING_MODEL_CHILD"))
        GTEST_SKIP() << "runs only as the child of VisionPluginMissingModel.ReportsUnavailable";
    // The library itself has to load, which separates a missing model from a missing plugin.
    ASSERT_NE(VisionTesting::builtPlugin().handle(), nullptr);
    EXPECT_EQ(plugin().available(), 0);
    EXPECT_FALSE(VisionOCR::isAvailable(VisionTesting::builtPlugin()));
    // Recognition without a model fails as a picture without text would.
    const TextPicture picture = documentPicture();
    EXPECT_EQ(call(plugin().lines, picture.image()), "[]");
    EXPECT_EQ(QJsonDocument::fromJson(call(plugin().scan, picture.image())).object(),
        QJsonObject({ { "tokens", QJsonArray() }, { "proposals", QJsonArray() } }));
}

TEST(VisionPluginMissingModel, ReportsUnavailable)
{
    // Has to outlive the child, which looks for models in it.
    QTemporaryDir emptyModels;
    QProcess child;
    // A separate process starts with no engine loaded and sees the changed variable from its first
    // moment. The rest of the environment is passed on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TESSDATA_PREFIX", emptyModels.path());
    environment.insert("QUILLET_VISION_MISSING_MODEL_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same test program again, limited to the one test.
    child.start(QCoreApplication::applicationFilePath(),
        { "--gtest_filter=VisionPluginMissingModel.InChild" });
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // The exit code is also 0 when the test was skipped or the filter matched nothing, so the line
    // reporting success is required as well.
    EXPECT_TRUE(output.contains("[       OK ] VisionPluginMissingModel.InChild"))
        << output.constData();
    EXPECT_FALSE(output.contains("SKIPPED")) << output.constData();
}
