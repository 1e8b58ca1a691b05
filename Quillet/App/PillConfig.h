#pragma once

#include "Quillet/Editor/EditorTool.h"

#include <QString>

#include <optional>

class AnnotationLayer;

// Which controls the floating options pill shows.
struct PillConfig
{
    // What the pill's one checkbox controls.
    enum class Toggle { halo, bothHeads, rounded };

    bool showsSwatches = false;
    bool showsSize = false;
    std::optional<Toggle> toggle;
    bool showsStampGlyphs = false;
    bool showsBackgroundColor = false;
    // The slider carries a dim amount rather than a size.
    bool sizeIsDim = false;

    // Nothing to show; the background well and the dim flag alone do not count.
    bool isEmpty() const { return !showsSwatches && !showsSize && !showsStampGlyphs && !toggle; }

    friend bool operator==(const PillConfig &, const PillConfig &) = default;
};

// The checkbox's title: "Background", "Both heads" or "Rounded".
QString checkboxTitle(PillConfig::Toggle toggle);

// What the pill shows for a selected layer or, with nothing selected, for the active tool.
namespace PillContext {

// By the layer's exact class; none for a redaction box and any class without style controls.
std::optional<PillConfig> config(const AnnotationLayer &layer);
// A selected layer decides, whatever the tool; otherwise the tool does.
std::optional<PillConfig> config(EditorTool tool, const AnnotationLayer *selection);

} // namespace PillContext
