/*
 * Both searches slide the current signature along the previous one, shift by shift, and score each
 * shift by the mean absolute difference of the overlapping rows. scrollDelta keeps just the best
 * score, while candidateShifts collects the fits and sorts them, so that ScrollStitcher::addFrame
 * can test them against the pixels in that order. They share no state, and both stop at the
 * overlap that minimumOverlap sets.
 */
#include "Quillet/Capture/ScrollMatch.h"

#include <algorithm>
#include <cmath>

namespace ScrollMatch {

int minimumOverlap(int n)
{
    // For 40 rows the floor of 8 applies, as 40 / 8 is 5; for 800 rows it is 100.
    return std::max(8, n / 8);
}

std::optional<int> scrollDelta(const std::vector<double> &previous,
    const std::vector<double> &current, int minDelta, int maxDelta, double tolerance, int staticTop)
{
    const int n = int(std::min(previous.size(), current.size()));
    const int minOverlap = minimumOverlap(n);
    const int s = std::max(0, staticTop);

    std::optional<int> best;
    double bestMean = 0;
    for (int d = std::max(0, minDelta); d <= maxDelta; ++d) {
        // With n = 100, s = 20 and d = 10, rows 20 to 89 of current meet rows 30 to 99 of
        // previous: 70 rows.
        const int overlap = n - d - s;
        // The overlap only shrinks from here on.
        if (overlap < minOverlap)
            break;
        const double *a = current.data() + s;
        const double *b = previous.data() + s + d;
        // A shift is abandoned once its running sum alone rules it out: the terms are never
        // negative, so the partial mean can only grow and the outcome is the same as summing all.
        double sum = 0;
        bool ruledOut = false;
        for (int k = 0; k < overlap && !ruledOut; k += 64) {
            const int end = std::min(overlap, k + 64);
            for (int i = k; i < end; ++i)
                sum += std::abs(a[i] - b[i]);
            const double partialMean = sum / overlap;
            // The >= drops an equal mean, so the smaller shift, tried earlier, wins a tie.
            ruledOut = partialMean > tolerance || (best && partialMean >= bestMean);
        }
        if (ruledOut)
            continue;
        const double mean = sum / overlap;
        if (mean <= tolerance && (!best || mean < bestMean)) {
            best = d;
            bestMean = mean;
        }
    }
    return best;
}

std::vector<int> candidateShifts(const std::vector<double> &previous,
    const std::vector<double> &current, int minDelta, int maxDelta, double tolerance, int staticTop)
{
    const int n = int(std::min(previous.size(), current.size()));
    const int minOverlap = minimumOverlap(n);
    const int s = std::max(0, staticTop);

    std::vector<std::pair<double, int>> fits;
    for (int d = std::max(0, minDelta); d <= maxDelta; ++d) {
        const int overlap = n - d - s;
        if (overlap < minOverlap)
            break;
        const double *a = current.data() + s;
        const double *b = previous.data() + s + d;
        // Only the tolerance cuts a sum short here: a shift worse than the best must still be
        // listed, as the pixels may reject the better one.
        const double limit = tolerance * overlap;
        double sum = 0;
        for (int k = 0; k < overlap && sum <= limit; k += 64) {
            const int end = std::min(overlap, k + 64);
            for (int i = k; i < end; ++i)
                sum += std::abs(a[i] - b[i]);
        }
        const double mean = sum / overlap;
        if (mean <= tolerance)
            fits.emplace_back(mean, d);
    }
    // Fits arrive by rising shift, and a stable sort keeps that order among equal means.
    std::stable_sort(
        fits.begin(), fits.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    std::vector<int> shifts;
    shifts.reserve(fits.size());
    for (const auto &fit : fits)
        shifts.push_back(fit.second);
    return shifts;
}

} // namespace ScrollMatch
