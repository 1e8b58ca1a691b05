#include "QuilletVision/VisionCore.h"

#include "QuilletVision/ReadingOrder.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace VisionCore {

namespace {

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

// Loading the model costs far more than a small recognition, so initialised engines are kept for
// the next call. An engine serves one call at a time; a failed start is not remembered, so a model
// installed later is found.
class EnginePool
{
public:
    Engine acquire()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                Engine engine = std::move(m_idle.back());
                m_idle.pop_back();
                return engine;
            }
        }
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        // The plugin logs nothing; Tesseract's messages go nowhere.
        engine->SetVariable("debug_file", "/dev/null");
        // No language correction: the word lists would only bend what is on screen (names,
        // identifiers, numbers) towards dictionary words.
        std::vector<std::string> names { "load_system_dawg", "load_freq_dawg" };
        std::vector<std::string> values { "0", "0" };
        if (engine->Init(
                nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false)
            != 0)
            return nullptr;
        engine->SetPageSegMode(tesseract::PSM_AUTO);
        return engine;
    }

    void release(Engine engine)
    {
        if (!engine)
            return;
        engine->Clear();
        std::lock_guard lock(m_mutex);
        if (m_idle.size() < kMaxIdle)
            m_idle.push_back(std::move(engine));
    }

private:
    static constexpr size_t kMaxIdle = 4;
    std::mutex m_mutex;
    std::vector<Engine> m_idle;
};

// Never destroyed: a recognition may still run on another thread while the process exits, and
// Tesseract's own teardown loses some of its word lists.
EnginePool &pool()
{
    static EnginePool *instance = new EnginePool;
    return *instance;
}

// One line as the results give it: text, pixel box from the top left, and the pixel box of each
// UTF-16 position of the text that belongs to a recognised symbol.
struct Observation
{
    QString text;
    QRect box;
    std::vector<std::optional<QRect>> characterBoxes;
};

struct Word
{
    QString text;
    QRect box;
    std::vector<std::pair<QString, QRect>> symbols;
};

// Tesseract's boxes hug the binarised ink and can leave out a faint anti-aliased edge; one pixel
// more keeps the edge inside, which matters for a box that blacks text out.
constexpr int kPadding = 1;

QRect boxAt(const tesseract::ResultIterator &it, tesseract::PageIteratorLevel level)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(level, kPadding, &left, &top, &right, &bottom) || right <= left
        || bottom <= top)
        return {};
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QString textAt(const tesseract::ResultIterator &it, tesseract::PageIteratorLevel level)
{
    std::unique_ptr<char[]> text(it.GetUTF8Text(level));
    return text ? QString::fromUtf8(text.get()) : QString();
}

// Columns on one baseline (a sidebar beside a document, two cells of a table) can come back as
// one line; a gap this many line heights wide between words splits it.
constexpr double kColumnGap = 3;

// Joins words into a line with single spaces, as Tesseract's line text does, and puts each
// symbol's box on the characters it stands for.
Observation lineOf(std::vector<Word>::const_iterator first, std::vector<Word>::const_iterator last)
{
    Observation line;
    for (auto word = first; word != last; ++word) {
        if (word != first)
            line.text += u' ';
        const qsizetype wordStart = line.text.size();
        line.text += word->text;
        line.box = line.box.united(word->box);
        line.characterBoxes.resize(size_t(line.text.size()));
        qsizetype cursor = wordStart;
        for (const auto &[symbol, box] : word->symbols) {
            const qsizetype at = symbol.isEmpty() ? -1 : line.text.indexOf(symbol, cursor);
            if (at < 0 || box.isEmpty())
                continue;
            for (qsizetype i = at; i < at + symbol.size(); ++i)
                line.characterBoxes[size_t(i)] = box;
            cursor = at + symbol.size();
        }
    }
    return line;
}

void appendLines(const std::vector<Word> &words, std::vector<Observation> &lines)
{
    if (words.empty())
        return;
    int height = 0;
    for (const Word &word : words)
        height = std::max(height, word.box.height());
    auto segmentStart = words.begin();
    for (auto word = words.begin() + 1; word != words.end(); ++word) {
        const int gap = word->box.left() - (word - 1)->box.right();
        if (gap > kColumnGap * height) {
            lines.push_back(lineOf(segmentStart, word));
            segmentStart = word;
        }
    }
    lines.push_back(lineOf(segmentStart, words.end()));
}

std::vector<Observation> observations(const GreyImage &image)
{
    if (image.width <= 0 || image.height <= 0
        || image.pixels.size() < size_t(image.width) * size_t(image.height))
        return {};
    EnginePool &engines = pool();
    Engine engine = engines.acquire();
    if (!engine)
        return {};

    std::vector<Observation> lines;
    engine->SetImage(image.pixels.data(), image.width, image.height, 1, image.width);
    engine->SetSourceResolution(96);
    std::unique_ptr<tesseract::ResultIterator> it;
    if (engine->Recognize(nullptr) == 0)
        it.reset(engine->GetIterator());
    if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
        std::vector<Word> words;
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                appendLines(words, lines);
                words.clear();
            }
            if (words.empty() || it->IsAtBeginningOf(tesseract::RIL_WORD))
                words.push_back(
                    { textAt(*it, tesseract::RIL_WORD), boxAt(*it, tesseract::RIL_WORD), {} });
            words.back().symbols.emplace_back(
                textAt(*it, tesseract::RIL_SYMBOL), boxAt(*it, tesseract::RIL_SYMBOL));
        } while (it->Next(tesseract::RIL_SYMBOL));
        appendLines(words, lines);
    }
    it.reset();
    engines.release(std::move(engine));

    std::erase_if(
        lines, [](const Observation &line) { return line.text.isEmpty() || line.box.isEmpty(); });
    return lines;
}

// Pixels from the top left to the normalised, lower-left space of the results.
QRectF normalised(const QRect &box, const GreyImage &image)
{
    const double w = image.width;
    const double h = image.height;
    return QRectF(box.left() / w, (h - (box.bottom() + 1)) / h, box.width() / w, box.height() / h);
}

QRect matchBox(const Observation &line, const PIIMatch &match)
{
    QRect united;
    for (qsizetype i = match.start; i < match.start + match.length; ++i) {
        if (const auto &box = line.characterBoxes[size_t(i)])
            united = united.united(*box);
    }
    return united.isEmpty() ? line.box : united;
}

// A map of tiles, true where the background is dark.
struct TileMap
{
    int columns = 0;
    int rows = 0;
    std::vector<uint8_t> dark;

    bool at(int x, int y) const { return dark[size_t(y) * size_t(columns) + size_t(x)]; }
};

// Keeps only the parts of `value` tiles that a square of kOpening tiles fits into: thinner
// structures take the other value.
void open(TileMap &map, bool value)
{
    constexpr int kOpening = 3;
    const auto fits = [&](int x, int y) {
        if (x < 0 || y < 0 || x + kOpening > map.columns || y + kOpening > map.rows)
            return false;
        for (int dy = 0; dy < kOpening; ++dy) {
            for (int dx = 0; dx < kOpening; ++dx) {
                if (map.at(x + dx, y + dy) != value)
                    return false;
            }
        }
        return true;
    };
    std::vector<uint8_t> fitted(map.dark.size());
    for (int y = 0; y < map.rows; ++y) {
        for (int x = 0; x < map.columns; ++x)
            fitted[size_t(y) * size_t(map.columns) + size_t(x)] = fits(x, y);
    }
    std::vector<uint8_t> opened(map.dark.size(), uint8_t(!value));
    for (int y = 0; y < map.rows; ++y) {
        for (int x = 0; x < map.columns; ++x) {
            if (!fitted[size_t(y) * size_t(map.columns) + size_t(x)])
                continue;
            for (int dy = 0; dy < kOpening && y + dy < map.rows; ++dy) {
                for (int dx = 0; dx < kOpening && x + dx < map.columns; ++dx)
                    opened[size_t(y + dy) * size_t(map.columns) + size_t(x + dx)] = value;
            }
        }
    }
    map.dark = std::move(opened);
}

// Screenshots mix light and dark panels, and Tesseract reads only dark text on light. Most of
// any small tile is background, so its majority tells which; tiles on a dark background are
// inverted. Inside the strokes of large text a tile is mostly ink and reads the wrong way, but
// such tiles form thin structures: an opening of the map removes them, while panels, buttons
// and badges from three tiles across and up stay.
void makeTextDark(GreyImage &grey)
{
    constexpr int kTile = 8;
    TileMap map { (grey.width + kTile - 1) / kTile, (grey.height + kTile - 1) / kTile, {} };
    map.dark.resize(size_t(map.columns) * size_t(map.rows));
    for (int ty = 0; ty < map.rows; ++ty) {
        for (int tx = 0; tx < map.columns; ++tx) {
            const int x0 = tx * kTile, y0 = ty * kTile;
            const int x1 = std::min(x0 + kTile, grey.width), y1 = std::min(y0 + kTile, grey.height);
            int darkPixels = 0;
            for (int y = y0; y < y1; ++y) {
                const uint8_t *row = grey.pixels.data() + size_t(y) * size_t(grey.width);
                for (int x = x0; x < x1; ++x)
                    darkPixels += row[x] < 128;
            }
            map.dark[size_t(ty) * size_t(map.columns) + size_t(tx)]
                = 2 * darkPixels > (x1 - x0) * (y1 - y0);
        }
    }
    open(map, true);
    open(map, false);
    for (int y = 0; y < grey.height; ++y) {
        uint8_t *row = grey.pixels.data() + size_t(y) * size_t(grey.width);
        for (int x = 0; x < grey.width; ++x) {
            if (map.at(x / kTile, y / kTile))
                row[x] = uint8_t(255 - row[x]);
        }
    }
}

} // namespace

GreyImage greyImage(const uint8_t *rgba, int width, int height, int bytesPerLine)
{
    GreyImage grey { width, height, std::vector<uint8_t>(size_t(width) * size_t(height)) };
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = rgba + ptrdiff_t(y) * bytesPerLine;
        uint8_t *out = grey.pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const uint32_t r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2];
            const uint32_t a = row[4 * x + 3];
            const uint32_t luma = (r * 299 + g * 587 + b * 114) / 1000;
            // Over white: transparent pixels become paper.
            out[x] = uint8_t((luma * a + 255 * (255 - a) + 127) / 255);
        }
    }
    makeTextDark(grey);
    return grey;
}

bool modelAvailable()
{
    EnginePool &engines = pool();
    Engine engine = engines.acquire();
    const bool loaded = engine != nullptr;
    engines.release(std::move(engine));
    return loaded;
}

std::vector<OCRToken> recognizeLines(const GreyImage &image)
{
    std::vector<OCRToken> tokens;
    for (const Observation &line : observations(image))
        tokens.push_back({ line.text, normalised(line.box, image) });
    sortInReadingOrder(tokens);
    return tokens;
}

OCRScan scan(const GreyImage &image)
{
    OCRScan result;
    for (const Observation &line : observations(image)) {
        result.tokens.push_back({ line.text, normalised(line.box, image) });
        for (const PIIMatch &match : PIIDetector::matches(line.text))
            result.proposals.push_back(
                { match.text, match.cls, normalised(matchBox(line, match), image) });
    }
    sortInReadingOrder(result.tokens);
    return result;
}

} // namespace VisionCore
