#pragma once

#include <optional>
#include <vector>

// Finding how far content scrolled between two frames from their row signatures (one mean
// brightness per pixel row, top row first).
namespace ScrollMatch {

// The shift d in minDelta...maxDelta (content moved up by d rows) for which the rows of `current`
// below the static band best match the rows d further down in `previous`: the smallest mean
// absolute difference not above `tolerance`, the smaller shift on a tie. Shifts that leave fewer
// rows to compare than max(8, n / 8) are not tried. None when no shift fits.
std::optional<int> scrollDelta(const std::vector<double> &previous,
    const std::vector<double> &current, int minDelta, int maxDelta, double tolerance,
    int staticTop);

// Every shift that fits within the tolerance, the best first: the smaller mean absolute
// difference, then the smaller shift. The first is the one scrollDelta answers. Content whose
// lines look alike fits at several shifts, and only the frames' pixels can tell which is real.
std::vector<int> candidateShifts(const std::vector<double> &previous,
    const std::vector<double> &current, int minDelta, int maxDelta, double tolerance,
    int staticTop);

// The fewest rows a comparison may rest on for signatures of n rows.
int minimumOverlap(int n);

} // namespace ScrollMatch
