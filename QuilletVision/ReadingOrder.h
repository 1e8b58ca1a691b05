#pragma once

#include "Quillet/OCR/OCRTypes.h"

#include <cmath>
#include <utility>
#include <vector>

namespace VisionCore {

// Whether `a` comes before `b`: top to bottom in bands of 2 % of the image height (boxes are
// normalised with y up), then left to right.
inline bool readingOrder(const OCRToken &a, const OCRToken &b)
{
    const double aTop = a.box.y() + a.box.height();
    const double bTop = b.box.y() + b.box.height();
    if (std::abs(aTop - bTop) > 0.02)
        return aTop > bTop;
    return a.box.x() < b.box.x();
}

// Insertion sort: stable, and it needs nothing of the predicate but a yes or no, so a chain of
// lines that spans more than one band (the order is not transitive) still gets a definite order.
inline void sortInReadingOrder(std::vector<OCRToken> &tokens)
{
    for (size_t i = 1; i < tokens.size(); ++i) {
        OCRToken moving = std::move(tokens[i]);
        size_t j = i;
        while (j > 0 && readingOrder(moving, tokens[j - 1])) {
            tokens[j] = std::move(tokens[j - 1]);
            --j;
        }
        tokens[j] = std::move(moving);
    }
}

} // namespace VisionCore
