#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

// The thirteen kinds of annotation layer. The raw value is the case name; it is the "kind" of a
// saved layer and chooses the class that reads it back.
enum class LayerKind {
    arrow,
    text,
    blur,
    rect,
    ellipse,
    line,
    pen,
    highlighter,
    stamp,
    numberedStamp,
    pixelate,
    redact,
    spotlight,
};

inline constexpr std::array<LayerKind, 13> allLayerKinds {
    LayerKind::arrow,
    LayerKind::text,
    LayerKind::blur,
    LayerKind::rect,
    LayerKind::ellipse,
    LayerKind::line,
    LayerKind::pen,
    LayerKind::highlighter,
    LayerKind::stamp,
    LayerKind::numberedStamp,
    LayerKind::pixelate,
    LayerKind::redact,
    LayerKind::spotlight,
};

QString rawValue(LayerKind kind);
// Exact and case-sensitive; any other text gives no kind, never a default one.
std::optional<LayerKind> layerKindFromRawValue(QStringView text);

inline size_t qHash(LayerKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}
