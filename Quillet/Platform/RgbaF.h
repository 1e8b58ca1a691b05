#pragma once

#include <QColor>

#include <array>
#include <optional>

// A colour as four sRGB doubles. QColor keeps 16 bits a channel, which would change saved values
// such as 0.945 on the way through; the model keeps these and makes a QColor only to paint.
struct RgbaF
{
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr RgbaF fromHex(unsigned rgb, double alpha = 1)
    {
        return { ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                 alpha };
    }
    static RgbaF fromQColor(const QColor &color);
    // Components outside 0...1 are clamped; a non-finite one gives no colour.
    static std::optional<RgbaF> fromComponents(double red, double green, double blue, double alpha);

    QColor toQColor() const;
    RgbaF withAlpha(double newAlpha) const { return { red, green, blue, newAlpha }; }
    std::array<double, 4> components() const { return { red, green, blue, alpha }; }

    friend bool operator==(const RgbaF &, const RgbaF &) = default;
};
