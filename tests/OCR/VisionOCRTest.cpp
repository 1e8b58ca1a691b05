#include "Quillet/OCR/VisionOCR.h"
#include "Support/TextPicture.h"
#include "Support/VisionTesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {
QImage blankImage()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    // QImage leaves its pixels uninitialised, so the fill is what gives the image defined content.
    image.fill(Qt::white);
    return image;
}
} // namespace

TEST(VisionOCRParsing, LinesAreReadLenientlyWithValidatedBoxes)
{
    struct Case
    {
        const char *name;
        const char *json;
        // An empty list means the reply yields nothing, whether one bad entry was dropped or the
        // whole reply was refused.
        std::vector<OCRToken> expected;
    };
    // Failure has two levels. An entry with a bad field is dropped alone, so "one" and "three"
    // survive around "two"; a reply that is no array, or an array holding a non-object such as 3,
    // loses its good entries too. Boxes are put in order and cut to 0..1: x -0.5 with width 2
    // spans -0.5..1.5 and becomes 0..1, while x 0.6 with width -0.2 becomes 0.4 with width 0.2.
    // With x and width both 1e308 the right edge exceeds a double, and that entry is dropped.
    const std::vector<Case> cases = {
        { "empty array", "[]", {} },
        { "integers read as doubles", R"([{"t":"a","x":0,"y":1,"w":1,"h":0}])",
            { { "a", QRectF(0, 1, 1, 0) } } },
        { "a bad middle entry is skipped",
            R"([{"t":"one","x":0.1,"y":0.2,"w":0.3,"h":0.1},{"t":"two","x":"0.1","y":0,"w":0,"h":0},)"
            R"({"t":"three","x":0.5,"y":0.5,"w":0.25,"h":0.125}])",
            { { "one", QRectF(0.1, 0.2, 0.3, 0.1) }, { "three", QRectF(0.5, 0.5, 0.25, 0.125) } } },
        { "missing text, text not a string, missing box number",
            R"([{"x":0,"y":0,"w":1,"h":1},{"t":5,"x":0,"y":0,"w":1,"h":1},{"t":"b","x":0,"y":0,"w":1}])",
            {} },
        { "null numbers", R"([{"t":"n","x":null,"y":0,"w":1,"h":1}])", {} },
        { "an object instead of an array", R"({"t":"a","x":0,"y":0,"w":1,"h":1})", {} },
        { "an array with a non-object", R"([{"t":"a","x":0,"y":0,"w":1,"h":1},3])", {} },
        { "not JSON", "recognition failed", {} },
        { "boxes clamped into the unit square", R"([{"t":"c","x":-0.5,"y":0.5,"w":2,"h":1}])",
            { { "c", QRectF(0, 0.5, 1, 0.5) } } },
        { "negative sizes standardised", R"([{"t":"d","x":0.6,"y":0.4,"w":-0.2,"h":-0.1}])",
            { { "d", QRectF(0.4, 0.3, 0.2, 0.1) } } },
        { "huge numbers do not overflow", R"([{"t":"e","x":1e308,"y":0,"w":1e308,"h":1}])", {} },
        { "extra keys are ignored, text is kept as it is",
            R"([{"t":"  Grüße ","x":0,"y":0,"w":0.5,"h":0.5,"c":"email","z":[1]}])",
            { { QString::fromUtf8("  Grüße "), QRectF(0, 0, 0.5, 0.5) } } },
    };
    for (const Case &c : cases) {
        const std::vector<OCRToken> tokens = VisionOCR::tokensFromJson(c.json);
        // The sizes must match before the loop indexes both lists by the same i.
        ASSERT_EQ(tokens.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].text, c.expected[i].text) << c.name;
            // QRectF compares with a small tolerance, which the computed boxes need: 0.6 - 0.2 is
            // not exactly 0.4 in binary.
            EXPECT_EQ(tokens[i].box, c.expected[i].box) << c.name;
        }
    }
}

TEST(VisionOCRParsing, ScanKeepsGoodTokensAndProposals)
{
    // One of two tokens and two of five proposals should survive. The second token has a number
    // for text and no box; the middle three proposals have "Email" in the wrong case, the
    // unaccepted class "ssn", and no class at all.
    const OCRScan scan = VisionOCR::scanFromJson(
        R"({"tokens":[{"t":"mail a@b.io","x":0,"y":0.5,"w":0.5,"h":0.1},{"t":1}],)"
        R"("proposals":[{"t":"a@b.io","c":"email","x":0.25,"y":0.5,"w":0.25,"h":0.1},)"
        R"({"t":"x","c":"Email","x":0,"y":0,"w":1,"h":1},{"t":"y","c":"ssn","x":0,"y":0,"w":1,"h":1},)"
        R"({"t":"z","x":0,"y":0,"w":1,"h":1},{"t":"4111","c":"card","x":0,"y":0,"w":0.1,"h":0.1}],)"
        R"("other":true})");
    ASSERT_EQ(scan.tokens.size(), 1u);
    EXPECT_EQ(scan.tokens[0].text, "mail a@b.io");
    ASSERT_EQ(scan.proposals.size(), 2u);
    EXPECT_EQ(scan.proposals[0].text, "a@b.io");
    EXPECT_EQ(scan.proposals[0].cls, PIIClass::email);
    EXPECT_EQ(scan.proposals[0].box, QRectF(0.25, 0.5, 0.25, 0.1));
    // Order is kept across dropped entries: the fifth proposal of the reply is now at index 1.
    EXPECT_EQ(scan.proposals[1].cls, PIIClass::card);

    // A missing proposals member is not an error and does not cost the tokens.
    const OCRScan noProposals
        = VisionOCR::scanFromJson(R"({"tokens":[{"t":"a","x":0,"y":0,"w":1,"h":1}]})");
    EXPECT_EQ(noProposals.tokens.size(), 1u);
    EXPECT_TRUE(noProposals.proposals.empty());

    // Wrong top-level types, empty text and members of the wrong type all end in an empty scan.
    for (const char *bad : { "[]", "null", "", R"({"tokens":{},"proposals":"none"})" }) {
        const OCRScan empty = VisionOCR::scanFromJson(bad);
        EXPECT_TRUE(empty.tokens.empty() && empty.proposals.empty()) << bad;
    }
}

TEST(VisionOCRPlugin, LoadsOnceUnderALockFromManyThreads)
{
    // A Plugin of its own, so that the attempt count at the end covers these threads alone.
    VisionOCR::Plugin plugin(VisionTesting::builtPluginPath());
    // Sized before the threads start: each writes its own slot, so the vector needs no lock and
    // does not move under them.
    std::vector<void *> handles(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < handles.size(); ++i)
        threads.emplace_back([&, i] { handles[i] = plugin.handle(); });
    // Joining comes before the reads below; until then a slot may still be being written.
    for (std::thread &thread : threads)
        thread.join();
    // Checked first, because eight null handles would also be equal to each other.
    ASSERT_NE(handles[0], nullptr);
    for (void *handle : handles)
        EXPECT_EQ(handle, handles[0]);
    EXPECT_EQ(plugin.loadAttempts(), 1);
}

// A plugin that was missing stays missing for the life of the process, even once it appears.
TEST(VisionOCRPlugin, RemembersAFailedLoad)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("libQuilletVision.so");
    // The path is absolute but nothing is there yet, so loading has to fail.
    VisionOCR::Plugin plugin(path);
    EXPECT_FALSE(VisionOCR::isAvailable(plugin));
    EXPECT_TRUE(VisionOCR::recognizeText(blankImage(), plugin).empty());
    const OCRScan scan = VisionOCR::scan(blankImage(), plugin);
    EXPECT_TRUE(scan.tokens.empty() && scan.proposals.empty());

    // With the real library now in place a second attempt would succeed, so the refusals below
    // come from the remembered failure and not from a missing file.
    ASSERT_TRUE(QFile::copy(VisionTesting::builtPluginPath(), path));
    EXPECT_FALSE(VisionOCR::isAvailable(plugin));
    EXPECT_EQ(plugin.handle(), nullptr);
    EXPECT_EQ(plugin.loadAttempts(), 1);

    // A relative path is never handed to dlopen, which would search the library path with it.
    VisionOCR::Plugin relative(QStringLiteral("libQuilletVision.so"));
    EXPECT_EQ(relative.handle(), nullptr);
    // Zero attempts tells a refused path from a failed load; the null handle alone would look the
    // same.
    EXPECT_EQ(relative.loadAttempts(), 0);
}

TEST(VisionOCRPlugin, ProductionPathIsBesideTheApplication)
{
    // The test binary sits in build/tests, where bin/ would be, so the production lookup finds
    // the build's plugin.
    const QString expected = QDir::cleanPath(
        QCoreApplication::applicationDirPath() + "/../lib/quillet/libQuilletVision.so");
    // cleanPath folds the ".." as text, so build/tests/../lib becomes build/lib; the production
    // path must be spelled in that folded form.
    EXPECT_EQ(VisionOCR::Plugin::defaultPath(), expected);
    EXPECT_EQ(VisionOCR::Plugin::shared().path(), expected);
    EXPECT_EQ(QFileInfo(expected).canonicalFilePath(),
        QFileInfo(VisionTesting::builtPluginPath()).canonicalFilePath());
}

// Through dlopen with a stand-in: every returned string is released once, whatever it held.
TEST(VisionOCRPlugin, ReleasesEveryReplyOnceAndSurvivesBadOnes)
{
    VisionOCR::Plugin &fake = VisionTesting::fakePlugin();
    ASSERT_NE(fake.handle(), nullptr);
    // Other tests in this process may have used the stand-in already.
    const int releasedBefore = VisionTesting::fakeCounts().released;

    // The first reply answers recognizeText and the second answers scan, hence an array in one and
    // an object in the other.
    VisionTesting::setFakeReplies(R"([{"t":"hello","x":0,"y":0,"w":1,"h":1}])",
        R"({"tokens":[],"proposals":[{"t":"a@b.io","c":"email","x":0,"y":0,"w":1,"h":1}]})");
    ASSERT_EQ(VisionOCR::recognizeText(blankImage(), fake).size(), 1u);
    ASSERT_EQ(VisionOCR::scan(blankImage(), fake).proposals.size(), 1u);

    // Text that cannot be parsed was still allocated by the plugin, so it has to be released like
    // a good reply.
    VisionTesting::setFakeReplies("not json at all", "{broken");
    EXPECT_TRUE(VisionOCR::recognizeText(blankImage(), fake).empty());
    EXPECT_TRUE(VisionOCR::scan(blankImage(), fake).tokens.empty());

    VisionTesting::FakeCounts counts = VisionTesting::fakeCounts();
    EXPECT_EQ(counts.open, 0);
    // Two good replies and two broken ones make four.
    EXPECT_EQ(counts.released - releasedBefore, 4);
    EXPECT_EQ(counts.stray, 0);

    // A null reply gives an empty result and nothing to release; the next call tries again.
    VisionTesting::setFakeReplies("[]", "{}", true);
    EXPECT_TRUE(VisionOCR::recognizeText(blankImage(), fake).empty());
    VisionTesting::setFakeReplies(R"([{"t":"again","x":0,"y":0,"w":1,"h":1}])", "{}");
    EXPECT_EQ(VisionOCR::recognizeText(blankImage(), fake).size(), 1u);
    counts = VisionTesting::fakeCounts();
    // The null reply adds nothing and the "again" reply adds one: 4 + 1 = 5.
    EXPECT_EQ(counts.released - releasedBefore, 5);
    EXPECT_EQ(counts.stray, 0);

    // A null image is never passed to the plugin.
    EXPECT_TRUE(VisionOCR::recognizeText(QImage(), fake).empty());
    // Still five, so no reply was produced for the null image.
    EXPECT_EQ(VisionTesting::fakeCounts().released - releasedBefore, 5);
}

// "Available" needs the model, not just the library: a plugin that says 0 is unavailable.
TEST(VisionOCRPlugin, UnavailableWhenThePluginHasNoModel)
{
    VisionOCR::Plugin &fake = VisionTesting::fakePlugin();
    VisionTesting::setFakeReplies("[]", "{}", false, 0);
    EXPECT_FALSE(VisionOCR::isAvailable(fake));
    VisionTesting::setFakeReplies("[]", "{}", false, 1);
    // The same Plugin now gives the other answer, so isAvailable asks the library again, unlike a
    // failed load, which is remembered.
    EXPECT_TRUE(VisionOCR::isAvailable(fake));
}

// The idle engines can be let go through the client; recognition then loads one again. A plugin
// without that entry point keeps its engines and goes on working.
TEST(VisionOCRPlugin, ReleasesIdleEnginesAndRecognisesAfterwards)
{
    VisionOCR::Plugin &plugin = VisionTesting::builtPlugin();
    ASSERT_TRUE(VisionOCR::isAvailable(plugin));
    TextPicture picture(QSize(600, 100), Qt::white);
    picture.add("Engines come and go", QPoint(20, 60), "DejaVu Sans", 22, Qt::black);
    const auto before = VisionOCR::recognizeText(picture.image(), plugin);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_GE(plugin.releaseIdleEngines(), 1);
    EXPECT_EQ(plugin.releaseIdleEngines(), 0);
    const auto after = VisionOCR::recognizeText(picture.image(), plugin);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].text, before[0].text);

    VisionOCR::Plugin &fake = VisionTesting::fakePlugin();
    EXPECT_EQ(fake.releaseIdleEngines(), 0);
    VisionTesting::setFakeReplies(R"([{"t":"still","x":0,"y":0,"w":1,"h":1}])", "{}");
    EXPECT_EQ(VisionOCR::recognizeText(blankImage(), fake).size(), 1u);
}

// The warm-up runs once per plugin, on a worker thread, and tells the availability it found.
TEST(VisionOCRPlugin, PreparesOnceInTheBackground)
{
    VisionOCR::Plugin missing(QStringLiteral("/nonexistent/libQuilletVision.so"));
    QFuture<bool> first = missing.prepareInBackground();
    first.waitForFinished();
    EXPECT_FALSE(first.result());
    EXPECT_EQ(missing.loadAttempts(), 1);

    VisionOCR::Plugin &fake = VisionTesting::fakePlugin();
    VisionTesting::setFakeReplies("[]", "{}", false, 1);
    QFuture<bool> prepared = fake.prepareInBackground();
    prepared.waitForFinished();
    EXPECT_TRUE(prepared.result());
    // Switched to 0 so that a repeated preparation would report false; true shows the first answer
    // was kept.
    VisionTesting::setFakeReplies("[]", "{}", false, 0);
    QFuture<bool> again = fake.prepareInBackground();
    again.waitForFinished();
    EXPECT_TRUE(again.result()) << "a second call must not prepare again";
    VisionTesting::setFakeReplies("[]", "{}", false, 1);
}

// Started by the next test: recognises a picture with the real plugin, on this thread and on
// another one, while libgomp prints the size of every team it forms.
TEST(VisionOCROpenMP, InChild)
{
    if (!qEnvironmentVariableIsSet("QUILLET_OPENMP_CHILD"))
        GTEST_SKIP() << "runs only as the child of VisionOCROpenMP.OneThreadUnlessTheUserChose";
    TextPicture picture(QSize(900, 200), Qt::white);
    picture.add(
        QStringLiteral("The quick brown fox jumps"), QPoint(20, 60), "DejaVu Sans", 32, Qt::black);
    picture.add(
        QStringLiteral("over the lazy dog 12345"), QPoint(20, 140), "DejaVu Sans", 32, Qt::black);
    VisionOCR::Plugin &plugin = VisionTesting::builtPlugin();
    ASSERT_TRUE(VisionOCR::isAvailable(plugin));
    EXPECT_FALSE(VisionOCR::recognizeText(picture.image(), plugin).empty());
    std::thread([&] {
        EXPECT_FALSE(VisionOCR::scan(picture.image(), plugin).tokens.empty());
    }).join();
}

TEST(VisionOCROpenMP, OneThreadUnlessTheUserChose)
{
    // libgomp writes "omp-team N" for each thread of every parallel team it forms; a region held
    // to its one thread forms no team and writes nothing.
    for (const char *userLimit : { "", "4" }) {
        SCOPED_TRACE(*userLimit ? "OMP_THREAD_LIMIT=4" : "no OMP_THREAD_LIMIT");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("OMP_THREAD_LIMIT");
        if (*userLimit)
            environment.insert("OMP_THREAD_LIMIT", userLimit);
        environment.insert("OMP_DISPLAY_AFFINITY", "TRUE");
        environment.insert("OMP_AFFINITY_FORMAT", "omp-team %N");
        environment.insert("QUILLET_OPENMP_CHILD", "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            QCoreApplication::applicationFilePath(), { "--gtest_filter=VisionOCROpenMP.InChild" });
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        ASSERT_EQ(child.exitCode(), 0) << output.constData();
        int largestTeam = 1;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("omp-team "))
                largestTeam = std::max(largestTeam, line.mid(9).trimmed().toInt());
        }
        // The user's own limit is left to OpenMP, which then runs Tesseract's teams of four.
        EXPECT_EQ(largestTeam, *userLimit ? 4 : 1) << output.constData();
    }
}
