// Text recognition of a full-HD screenshot: the plugin against the tesseract program on the same
// picture, both held to one OpenMP thread as the application runs it.
#include "Quillet/OCR/VisionOCR.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

const char *const kWords[] = { "window", "project", "settings", "update", "account", "export",
    "review", "message", "folder", "release", "invoice", "preview", "server", "deploy", "meeting",
    "report", "budget", "contact" };

QString sentence(int seed, int words)
{
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts.append(QString::fromLatin1(kWords[(seed * 7 + i * 5) % std::size(kWords)]));
    parts.first()[0] = parts.first()[0].toUpper();
    return parts.join(u' ') + QStringLiteral(" %1.").arg(1000 + seed * 37);
}

QFont font(const char *family, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// Every line the picture shows, for the share of its words that a recognition finds.
std::vector<QString> &drawnLines()
{
    static std::vector<QString> lines;
    return lines;
}

void drawLine(QPainter &painter, int x, int y, const QString &text)
{
    painter.drawText(x, y, text);
    drawnLines().push_back(text);
}

// The share of the drawn words found among the recognised ones, each found word used once.
double wordRecall(const QStringList &recognised)
{
    QHash<QString, int> found;
    for (const QString &line : recognised) {
        for (const QString &word : line.split(u' ', Qt::SkipEmptyParts))
            ++found[word];
    }
    int words = 0, matched = 0;
    for (const QString &line : drawnLines()) {
        for (const QString &word : line.split(u' ', Qt::SkipEmptyParts)) {
            ++words;
            if (found.value(word) > 0) {
                --found[word];
                ++matched;
            }
        }
    }
    return words ? double(matched) / words : 0;
}

// A light application window: title bar, a sidebar of entries, paragraphs and a code panel.
QImage screenshot()
{
    QImage image(1920, 1080, QImage::Format_ARGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(0, 0, 1920, 40, QColor(225, 225, 228));
    painter.setPen(Qt::black);
    painter.setFont(font("DejaVu Sans", 15, QFont::Bold));
    drawLine(painter, 20, 26, QStringLiteral("Quarterly planning - Documents"));
    painter.fillRect(0, 40, 300, 1040, QColor(238, 238, 242));
    painter.setFont(font("DejaVu Sans", 14));
    for (int i = 0; i < 40; ++i)
        drawLine(painter, 24, 80 + i * 25, sentence(i, 2));
    int y = 90;
    for (int block = 0; y < 1040; ++block) {
        painter.setFont(font("DejaVu Sans", 22, QFont::Bold));
        drawLine(painter, 340, y, sentence(block * 11, 4));
        y += 36;
        painter.setFont(font(block % 2 ? "DejaVu Serif" : "DejaVu Sans", 15));
        for (int line = 0; line < 6 && y < 1040; ++line, y += 24)
            drawLine(painter, 340, y, sentence(block * 13 + line, 14));
        y += 20;
    }
    painter.fillRect(1480, 60, 420, 1000, QColor(245, 245, 235));
    painter.setFont(font("DejaVu Sans Mono", 14));
    for (int i = 0; i < 40; ++i)
        drawLine(painter, 1495, 90 + i * 24,
            QStringLiteral("let value%1 = load(%2);").arg(i).arg(i * 3));
    return image;
}

struct Fixture
{
    QImage image = screenshot();
    QTemporaryDir dir;
    QString png = dir.filePath(QStringLiteral("screen.png"));
    VisionOCR::Plugin plugin { QStringLiteral(
        QUILLET_BUILD_DIR "/lib/quillet/libQuilletVision.so") };

    Fixture() { image.save(png); }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

// libgomp reads OMP_THREAD_LIMIT once, as QtCore loads it before main(), so only the environment
// the benchmark starts with can hold the plugin to one thread.
bool openMPLimitedToOneThread(benchmark::State &state)
{
    auto threadLimit = reinterpret_cast<int (*)()>(::dlsym(RTLD_DEFAULT, "omp_get_thread_limit"));
    if (threadLimit && threadLimit() != 1) {
        state.SkipWithError(
            "run with OMP_THREAD_LIMIT=1 in the environment, as the application runs");
        return false;
    }
    return true;
}

// Recognition takes seconds and a shared machine is noisy: a few single runs, and their minimum
// beside the mean, compare the two fairly.
void recognitionRuns(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
    b->ComputeStatistics(
        "min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
    b->ReportAggregatesOnly(true);
}

void BM_PluginRecognizeLines(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!openMPLimitedToOneThread(state))
        return;
    // The first call loads the model; the application keeps it loaded between recognitions.
    if (!VisionOCR::isAvailable(f.plugin)) {
        state.SkipWithError("the plugin or its model is missing");
        return;
    }
    std::vector<OCRToken> tokens;
    for (auto _ : state)
        tokens = VisionOCR::recognizeText(f.image, f.plugin);
    QStringList texts;
    for (const OCRToken &token : tokens)
        texts.append(token.text);
    state.counters["lines"] = double(tokens.size());
    state.counters["recall"] = wordRecall(texts);
}
BENCHMARK(BM_PluginRecognizeLines)->Apply(recognitionRuns);

void BM_PluginScan(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!openMPLimitedToOneThread(state))
        return;
    if (!VisionOCR::isAvailable(f.plugin)) {
        state.SkipWithError("the plugin or its model is missing");
        return;
    }
    size_t lines = 0;
    for (auto _ : state)
        lines = VisionOCR::scan(f.image, f.plugin).tokens.size();
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_PluginScan)->Apply(recognitionRuns);

// The command-line program on the same picture, as a user would run it.
void BM_TesseractCommandLine(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (program.isEmpty()) {
        state.SkipWithError("tesseract is not installed");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    QStringList texts;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, { f.png, QStringLiteral("stdout") });
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            state.SkipWithError("tesseract failed");
            return;
        }
        texts.clear();
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                texts.append(QString::fromUtf8(line.trimmed()));
        }
    }
    state.counters["lines"] = double(texts.size());
    state.counters["recall"] = wordRecall(texts);
}
BENCHMARK(BM_TesseractCommandLine)->Apply(recognitionRuns);

} // namespace
