// Saved layers read back, drawn onto a picture, hit tested, cropped and written again: what a
// session file hands the editor.
#include "fuzz/FuzzSupport.h"

#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/CanvasPadding.h"
#include "Quillet/Export/Flattener.h"
#include "Quillet/Export/MarginColor.h"
#include "Quillet/Headless/Cropper.h"
#include "Quillet/Recents/LayerCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The two arrays hold thirteen layers, each of a different kind, so mutation starts near every
// reader these kinds lead to. The literals are raw, so the \n in the text layer reaches the JSON
// parser as an escape and only there becomes a line break.
std::vector<QByteArray> fuzzSeeds()
{
    return {
        R"([{"kind":"arrow","start":{"x":10,"y":10},"end":{"x":90,"y":60},"lineWidth":4,
            "strokeColor":[1,0,0,1]},
           {"kind":"text","origin":{"x":5,"y":70},"text":"Note\nsecond line","fontSize":14,
            "haloEnabled":true,"rotation":0.4},
           {"kind":"pen","points":[{"x":1,"y":1},{"x":30,"y":40},{"x":60,"y":2},{"x":5,"y":50}],
            "lineWidth":6},
           {"kind":"highlighter","points":[{"x":0,"y":20},{"x":100,"y":25}],"alpha":0.5}])",
        R"([{"kind":"rect","p1":{"x":20,"y":20},"p2":{"x":70,"y":50}},
           {"kind":"ellipse","p1":{"x":0,"y":0},"p2":{"x":40,"y":30}},
           {"kind":"line","start":{"x":0,"y":0},"end":{"x":99,"y":79}},
           {"kind":"blur","brushPath":[{"x":10,"y":10},{"x":50,"y":40}],"brushRadius":8},
           {"kind":"pixelate","brushPath":[{"x":60,"y":10}],"pixelScale":6},
           {"kind":"redact","p1":{"x":5,"y":5},"p2":{"x":25,"y":15}},
           {"kind":"spotlight","p1":{"x":30,"y":30},"p2":{"x":60,"y":60}},
           {"kind":"stamp","center":{"x":50,"y":50},"diameter":30},
           {"kind":"numberedStamp","center":{"x":80,"y":20},"number":7}])",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(FuzzSupport::bytes(data, size));
    LayerList layers;
    // An array is read as a list of layers and an object as a single one. Text that is not JSON
    // gives a null document, which takes neither branch and leaves the list empty.
    if (document.isArray()) {
        for (auto &layer : LayerCodec::deserializeLayers(document.array()))
            layers.push_back(std::move(layer));
    } else if (document.isObject()) {
        if (auto layer = LayerCodec::deserialize(document.object()))
            layers.push_back(std::move(layer));
    }
    // The upper bound keeps one input from spending its time on drawing a very long list.
    if (layers.empty() || layers.size() > 64)
        return 0;

    // Built once and shared by all inputs. 200 by 160 pixels at ratio 2 make 100 by 80 points,
    // which the seeds' coordinates fit: the line ends at 99, 79.
    static const ScreenshotImage picture = [] {
        QImage image(200, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(230, 230, 230));
        image.setDevicePixelRatio(2);
        return ScreenshotImage { image, 2, std::nullopt };
    }();
    // The results are dropped; these calls only have to come through whatever values the layer was
    // read with.
    for (const auto &layer : layers) {
        layer->hitTest(QPointF(50, 40));
        layer->bounds();
        layer->handleHit(QPointF(10, 10), 6);
        // Reads back the layer's own output without comparing the two.
        LayerCodec::deserialize(layer->serialize());
    }
    Flattener::flatten(picture, layers, CanvasPadding(), MarginColor::white);
    // The fractional corner exercises rounding: at two pixels per point 12.5 is pixel 25, but 7.25
    // is 14.5, between two rows. A refused crop just ends the input.
    if (const auto cropped = Cropper::apply(picture, layers, QRectF(12.5, 7.25, 60, 50), true))
        Flattener::flatten(cropped.value().screenshot, cropped.value().layers, CanvasPadding(),
            MarginColor::white);
    return 0;
}
