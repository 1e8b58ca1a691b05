/*
 * Translates layer kinds to their saved names and back. The switch in rawValue is the only table
 * of names, and the reverse lookup searches through it, so the two directions cannot disagree.
 */
#include "Quillet/Editor/LayerKind.h"

QString rawValue(LayerKind kind)
{
    switch (kind) {
    case LayerKind::arrow:
        return QStringLiteral("arrow");
    case LayerKind::text:
        return QStringLiteral("text");
    case LayerKind::blur:
        return QStringLiteral("blur");
    case LayerKind::rect:
        return QStringLiteral("rect");
    case LayerKind::ellipse:
        return QStringLiteral("ellipse");
    case LayerKind::line:
        return QStringLiteral("line");
    case LayerKind::pen:
        return QStringLiteral("pen");
    case LayerKind::highlighter:
        return QStringLiteral("highlighter");
    case LayerKind::stamp:
        return QStringLiteral("stamp");
    case LayerKind::numberedStamp:
        return QStringLiteral("numberedStamp");
    case LayerKind::pixelate:
        return QStringLiteral("pixelate");
    case LayerKind::redact:
        return QStringLiteral("redact");
    case LayerKind::spotlight:
        return QStringLiteral("spotlight");
    }
    // A value outside the enumerators would make this undefined behaviour, so each new kind needs
    // its own case above.
    Q_UNREACHABLE();
}

std::optional<LayerKind> layerKindFromRawValue(QStringView text)
{
    // A kind absent from allLayerKinds could be written but would not be recognised when read.
    for (LayerKind kind : allLayerKinds) {
        if (text == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}
