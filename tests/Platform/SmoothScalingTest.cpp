#include "Quillet/Platform/SmoothScaling.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>

namespace {

// A picture whose pixels end right at a page that may not be read, so a scaler that reads past
// the last row faults here instead of reading whatever the allocator put there. Red climbs from
// 0 to 255 along the long side; green and blue are constant.
class GuardedPicture
{
public:
    GuardedPicture(int width, int height)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t bytes = size_t(width) * size_t(height) * 4;
        m_span = (bytes + page - 1) / page * page + page;
        void *mapped
            = mmap(nullptr, m_span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        m_base = static_cast<uchar *>(mapped);
        mprotect(m_base + m_span - page, page, PROT_NONE);
        uchar *pixels = m_base + m_span - page - bytes;
        image = QImage(pixels, width, height, width * 4, QImage::Format_RGB32);
        const bool tall = height >= width;
        const int length = tall ? height : width;
        for (int y = 0; y < height; ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                row[x] = qRgb(redAt(tall ? y : x, length), 100, 50);
        }
    }
    ~GuardedPicture()
    {
        image = QImage();
        if (m_base)
            munmap(m_base, m_span);
    }
    GuardedPicture(const GuardedPicture &) = delete;
    GuardedPicture &operator=(const GuardedPicture &) = delete;

    static int redAt(double index, int length)
    {
        return int(std::lround(index * 255.0 / (length - 1)));
    }

    QImage image;

private:
    uchar *m_base = nullptr;
    size_t m_span = 0;
};

struct ScaleCase
{
    QSize source;
    QSize target;
};

} // namespace

// Sides past Qt's fixed-point range: each shrink here read past the picture's end in Qt's own
// scaler (found by the import fuzzer with a 1 × 698941 PNG drawn at 0.75).
TEST(SmoothScaling, SidesPastQtsRangeComeOutWholeAndInOrder)
{
    const ScaleCase cases[] = {
        { { 4, 270000 }, { 4, 262143 } },
        { { 2, 698941 }, { 2, 524206 } },
        { { 300000, 2 }, { 262145, 2 } },
    };
    for (const ScaleCase &scale : cases) {
        GuardedPicture picture(scale.source.width(), scale.source.height());
        ASSERT_FALSE(picture.image.isNull());
        const QImage out = SmoothScaling::scaled(picture.image, scale.target);
        ASSERT_EQ(out.size(), scale.target) << scale.source.height();
        const bool tall = scale.source.height() >= scale.source.width();
        const int from = tall ? scale.source.height() : scale.source.width();
        const int to = tall ? scale.target.height() : scale.target.width();
        // Every band seam, both ends and the middle: each pixel shows the source it covers.
        for (int at : { 0, 1, 32767, 32768, 65535, 65536, to / 2, to - 2, to - 1 }) {
            if (at >= to)
                continue;
            const QRgb pixel = tall ? out.pixel(0, at) : out.pixel(at, 0);
            const double centre = (at + 0.5) * from / to - 0.5;
            EXPECT_NEAR(
                qRed(pixel), GuardedPicture::redAt(std::clamp(centre, 0.0, from - 1.0), from), 2)
                << scale.source.width() << "x" << scale.source.height() << " at " << at;
            EXPECT_NEAR(qGreen(pixel), 100, 1);
            EXPECT_NEAR(qBlue(pixel), 50, 1);
        }
    }
}

TEST(SmoothScaling, PicturesInRangeAreQtsOwnResult)
{
    GuardedPicture picture(1920, 1080);
    for (QSize target : { QSize(960, 540), QSize(200, 113), QSize(2880, 1620) }) {
        const QImage ours = SmoothScaling::scaled(picture.image, target);
        EXPECT_EQ(
            ours, picture.image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    EXPECT_TRUE(SmoothScaling::scaled(picture.image, QSize(0, 10)).isNull());
}
