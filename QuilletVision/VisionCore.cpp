#include "QuilletVision/VisionCore.h"

#include "QuilletVision/ReadingOrder.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include <malloc.h>
#include <thread>

namespace VisionCore {

namespace {

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

// Engines kept and used at once: each holds its own model, some 20 MB.
constexpr int kMaxEngines = 8;

// The blocks already share the cores out between engines; Tesseract's OpenMP teams inside each
// would only crowd them. libgomp read OMP_THREAD_LIMIT before the application's main() (QtCore
// brings it in), so setting that variable now would change nothing: instead every thread that runs
// an engine allows itself no active parallel region (kept for each thread), which runs every
// region on that thread alone. A limit the user set is OpenMP's to apply.
void holdOpenMPToThisThread()
{
    static const bool userChose = std::getenv("OMP_THREAD_LIMIT") != nullptr;
    static const auto setMaxActiveLevels
        = reinterpret_cast<void (*)(int)>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    thread_local bool held = false;
    if (userChose || held || !setMaxActiveLevels)
        return;
    setMaxActiveLevels(0);
    held = true;
}

// Loading the model costs far more than a small recognition, so initialised engines are kept for
// the next call. An engine serves one call at a time; a failed start is not remembered, so a model
// installed later is found.
class EnginePool
{
public:
    // An engine runs on the thread that takes it.
    Engine acquire()
    {
        holdOpenMPToThisThread();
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
        // identifiers, numbers) towards dictionary words. The LSTM recogniser loads its own lists
        // with its own settings, which the load_*_dawg ones never reach (its word list alone is
        // 3.7 MB); lstm_use_matrix off gives it none.
        std::vector<std::string> names { "load_system_dawg", "load_freq_dawg", "lstm_use_matrix" };
        std::vector<std::string> values { "0", "0", "0" };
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

    // The engines no call holds, models and all; those in use stay and come back afterwards.
    size_t releaseIdle()
    {
        std::vector<Engine> idle;
        {
            std::lock_guard lock(m_mutex);
            idle.swap(m_idle);
        }
        return idle.size();
    }

private:
    static constexpr size_t kMaxIdle = kMaxEngines;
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

void appendLines(std::vector<Word> words, std::vector<Observation> &lines)
{
    // Tesseract answers a blob it cannot read with a word of nothing but spaces; it is no text.
    std::erase_if(words, [](const Word &word) { return word.text.trimmed().isEmpty(); });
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

// The lines of what the engine has recognised, with their boxes in the whole image's pixels.
std::vector<Observation> recognisedLines(tesseract::TessBaseAPI &engine)
{
    std::vector<Observation> lines;
    std::unique_ptr<tesseract::ResultIterator> it;
    if (engine.Recognize(nullptr) == 0)
        it.reset(engine.GetIterator());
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
    return lines;
}

// The text blocks the page layout finds, in its order.
std::vector<QRect> textBlocks(tesseract::TessBaseAPI &engine)
{
    std::vector<QRect> blocks;
    std::unique_ptr<tesseract::PageIterator> it(engine.AnalyseLayout());
    if (!it || it->Empty(tesseract::RIL_BLOCK))
        return blocks;
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (PTIsTextType(it->BlockType())
            && it->BoundingBox(tesseract::RIL_BLOCK, &left, &top, &right, &bottom) && right > left
            && bottom > top)
            blocks.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
    } while (it->Next(tesseract::RIL_BLOCK));
    return blocks;
}

// The layout's block boxes hug the ink, and Tesseract misreads letters at the very edge of its
// picture: each block is read on white paper of its own, a little wider than the box.
std::vector<Observation> blockLines(
    tesseract::TessBaseAPI &engine, const GreyImage &image, const QRect &block)
{
    constexpr int kInk = 2;
    constexpr int kPaper = 12;
    const QRect copied = block.adjusted(-kInk, -kInk, kInk, kInk)
                             .intersected(QRect(0, 0, image.width, image.height));
    const QPoint origin = copied.topLeft() - QPoint(kPaper, kPaper);
    const int width = copied.width() + 2 * kPaper;
    const int height = copied.height() + 2 * kPaper;
    std::vector<uint8_t> paper(size_t(width) * size_t(height), 255);
    for (int y = copied.top(); y <= copied.bottom(); ++y) {
        const uint8_t *from = image.pixels.data() + size_t(y) * size_t(image.width);
        std::copy(from + copied.left(), from + copied.right() + 1,
            paper.data() + size_t(y - origin.y()) * size_t(width) + size_t(kPaper));
    }
    engine.SetImage(paper.data(), width, height, 1, width);
    engine.SetSourceResolution(96);
    std::vector<Observation> lines = recognisedLines(engine);
    for (Observation &line : lines) {
        line.box.translate(origin);
        for (std::optional<QRect> &box : line.characterBoxes) {
            if (box)
                box->translate(origin);
        }
    }
    return lines;
}

// The cores this process may run on, which a container or taskset can hold below the machine's.
int workerLimit()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int count = sched_getaffinity(0, sizeof cores, &cores) == 0
        ? CPU_COUNT(&cores)
        : int(std::thread::hardware_concurrency());
    return std::clamp(count, 1, kMaxEngines);
}

// Two blocks whose bounding boxes overlap both read a line in the overlap; one copy stays.
void dropRepeatedLines(std::vector<Observation> &lines)
{
    std::vector<Observation> kept;
    kept.reserve(lines.size());
    for (Observation &line : lines) {
        const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const Observation &k) {
            const QRect common = k.box.intersected(line.box);
            return k.text == line.text && !common.isEmpty()
                && 2 * qint64(common.width()) * common.height()
                > qint64(line.box.width()) * line.box.height();
        });
        if (!repeated)
            kept.push_back(std::move(line));
    }
    lines = std::move(kept);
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
    engine->SetImage(image.pixels.data(), image.width, image.height, 1, image.width);
    engine->SetSourceResolution(96);

    // One layout pass, then the blocks on as many engines as there are cores: recognition is
    // nearly all of the time and the blocks are independent. A page of one block is read whole,
    // reusing the layout it already has.
    const std::vector<QRect> blocks = textBlocks(*engine);
    const int workers = std::min(int(blocks.size()), workerLimit());
    std::vector<Observation> lines;
    if (workers <= 1) {
        lines = recognisedLines(*engine);
    } else {
        std::vector<std::vector<Observation>> linesOfBlock(blocks.size());
        std::atomic<size_t> nextBlock = 0;
        const auto work = [&](tesseract::TessBaseAPI &e) {
            for (size_t b = nextBlock++; b < blocks.size(); b = nextBlock++)
                linesOfBlock[b] = blockLines(e, image, blocks[b]);
        };
        // Helpers load their engines on their own threads, so a cold start loads them at once.
        std::vector<std::thread> threads;
        for (int i = 1; i < workers; ++i) {
            try {
                threads.emplace_back([&] {
                    if (Engine helper = engines.acquire()) {
                        work(*helper);
                        engines.release(std::move(helper));
                    }
                });
            } catch (const std::system_error &) {
                break; // fewer threads then; this one still reads every block left
            }
        }
        work(*engine);
        for (std::thread &thread : threads)
            thread.join();
        for (std::vector<Observation> &found : linesOfBlock)
            std::move(found.begin(), found.end(), std::back_inserter(lines));
        dropRepeatedLines(lines);
    }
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

// The tiles of the region that `seed` belongs to (its neighbours of the same level, theirs, and so
// on) into `queue`, seed first, each labelled `id`; a label below 0 marks a tile not yet taken.
void floodRegion(
    const TileMap &map, size_t seed, int id, std::vector<int> &label, std::vector<int> &queue)
{
    const bool dark = map.dark[seed];
    queue.assign(1, int(seed));
    label[seed] = id;
    for (size_t next = 0; next < queue.size(); ++next) {
        const int index = queue[next];
        const int tx = index % map.columns, ty = index / map.columns;
        const int neighbours[4][2]
            = { { tx - 1, ty }, { tx + 1, ty }, { tx, ty - 1 }, { tx, ty + 1 } };
        for (const auto &[nx, ny] : neighbours) {
            if (nx < 0 || ny < 0 || nx >= map.columns || ny >= map.rows)
                continue;
            const size_t neighbour = size_t(ny) * size_t(map.columns) + size_t(nx);
            if (label[neighbour] < 0 && map.dark[neighbour] == dark) {
                label[neighbour] = id;
                queue.push_back(int(neighbour));
            }
        }
    }
}

// Calls `visit` with the grey level of every pixel of tile `index`.
template <typename Visit>
void forEachPixel(const TileMap &map, const GreyImage &grey, int tile, int index, Visit visit)
{
    const int tx = index % map.columns, ty = index / map.columns;
    for (int y = ty * tile; y < std::min((ty + 1) * tile, grey.height); ++y) {
        const uint8_t *row = grey.pixels.data() + size_t(y) * size_t(grey.width);
        for (int x = tx * tile; x < std::min((tx + 1) * tile, grey.width); ++x)
            visit(row[x]);
    }
}

// Large, bold text is mostly ink in every tile of its band, so its band reads as a region of the
// ink's level. Such a region is made of letters and the gaps between them, and far more of it is
// the other level than of any real panel, whose text is small beside its background; it takes the
// level of its surroundings.
void flipInkyRegions(TileMap &map, const GreyImage &grey, int tile)
{
    constexpr double kInkyShare = 0.25;
    std::vector<int> component(map.dark.size(), -1);
    std::vector<int> queue;
    const size_t total = map.dark.size();
    for (size_t seed = 0; seed < total; ++seed) {
        if (component[seed] >= 0)
            continue;
        const bool dark = map.dark[seed];
        floodRegion(map, seed, int(seed), component, queue);
        size_t pixels = 0, otherLevel = 0;
        for (int index : queue) {
            forEachPixel(map, grey, tile, index, [&](uint8_t level) {
                ++pixels;
                otherLevel += (level < 128) != dark;
            });
        }
        // The page's own background is never flipped, however dense its text.
        if (2 * queue.size() < total && double(otherLevel) > kInkyShare * double(pixels)) {
            for (int index : queue)
                map.dark[size_t(index)] = !dark;
        }
    }
}

// The connected regions of the map, and the level most of each one's pixels have: its
// background, as text is small beside it.
struct Regions
{
    std::vector<int> ofTile;
    std::vector<int> background;
};

Regions regionsOf(const TileMap &map, const GreyImage &grey, int tile)
{
    Regions regions { std::vector<int>(map.dark.size(), -1), {} };
    std::vector<int> queue;
    for (size_t seed = 0; seed < map.dark.size(); ++seed) {
        if (regions.ofTile[seed] >= 0)
            continue;
        const int id = int(regions.background.size());
        const bool dark = map.dark[seed];
        floodRegion(map, seed, id, regions.ofTile, queue);
        std::array<size_t, 256> histogram {};
        size_t pixels = 0;
        for (int index : queue) {
            forEachPixel(map, grey, tile, index, [&](uint8_t level) {
                ++histogram[level];
                ++pixels;
            });
        }
        int background = dark ? 0 : 255;
        for (size_t seen = 0, level = 0; level < 256; ++level) {
            seen += histogram[level];
            if (2 * seen > pixels) {
                background = int(level);
                break;
            }
        }
        regions.background.push_back(background);
    }
    return regions;
}

// Screenshots mix light and dark panels, and Tesseract reads only dark text on light. Most of
// any small tile is background, so its majority tells which; the tiles inside the strokes of
// large text read the wrong way, but they form thin structures that an opening of the map
// removes (panels, buttons and badges from three tiles across and up stay), or dense regions
// that take their surroundings' level.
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
    flipInkyRegions(map, grey, kTile);
    // Every region becomes dark text on white: a dark one is inverted, and each has its own
    // background stretched to white, as Tesseract takes a grey panel for a picture and leaves its
    // text out. The map follows a panel's edge only to the tile, so in the tiles along an edge
    // whatever is close to the background of a region there becomes paper too, rather than a
    // bar that frames the panel.
    const Regions regions = regionsOf(map, grey, kTile);
    constexpr int kNearBackground = 40;
    std::vector<uint8_t> edge(map.dark.size());
    for (int ty = 0; ty < map.rows; ++ty) {
        for (int tx = 0; tx < map.columns; ++tx) {
            for (int ny = std::max(0, ty - 1); ny <= std::min(map.rows - 1, ty + 1); ++ny) {
                for (int nx = std::max(0, tx - 1); nx <= std::min(map.columns - 1, tx + 1); ++nx)
                    edge[size_t(ty) * size_t(map.columns) + size_t(tx)]
                        |= map.at(nx, ny) != map.at(tx, ty);
            }
        }
    }
    for (int y = 0; y < grey.height; ++y) {
        uint8_t *row = grey.pixels.data() + size_t(y) * size_t(grey.width);
        const int ty = y / kTile;
        for (int x = 0; x < grey.width; ++x) {
            const int tx = x / kTile;
            const size_t tile = size_t(ty) * size_t(map.columns) + size_t(tx);
            const int level = row[x];
            if (edge[tile]) {
                bool paper = false;
                for (int ny = std::max(0, ty - 1); ny <= std::min(map.rows - 1, ty + 1); ++ny) {
                    for (int nx = std::max(0, tx - 1); nx <= std::min(map.columns - 1, tx + 1);
                         ++nx) {
                        const int region
                            = regions.ofTile[size_t(ny) * size_t(map.columns) + size_t(nx)];
                        paper |= std::abs(level - regions.background[size_t(region)])
                            <= kNearBackground;
                    }
                }
                if (paper) {
                    row[x] = 255;
                    continue;
                }
            }
            const bool dark = map.dark[tile];
            const int background = regions.background[size_t(regions.ofTile[tile])];
            const int ink = dark ? 255 - level : level;
            const int paperLevel = std::max(64, dark ? 255 - background : background);
            row[x] = uint8_t(std::min(255, ink * 255 / paperLevel));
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

size_t releaseIdleEngines()
{
    const size_t released = pool().releaseIdle();
    if (released > 0) {
        // Tesseract keeps the word graphs its engines loaded in a cache of its own after they
        // go; those no engine still holds go with them.
        tesseract::TessBaseAPI::ClearPersistentCache();
        // glibc keeps the freed model pages in its arenas otherwise.
        ::malloc_trim(0);
    }
    return released;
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
