#pragma once

#include "Quillet/Platform/DefaultsValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <optional>

// The text of a preference file: one JSON object whose members are the stored values. QJsonValue
// cannot tell 2 from 2.0, so numbers are read and written here: a number without a fraction or an
// exponent is a whole number, every other one a fraction, and fractions are always written with a
// point or an exponent so that the distinction survives the round trip. Data is {"data": base64}.
namespace DefaultsJson {

using Dictionary = QMap<QString, DefaultsValue>;

// Nothing when the text is not one JSON object in UTF-8 (or nests deeper than the store writes).
std::optional<Dictionary> parse(QByteArrayView text);
// Every double must be finite; the store refuses the others before they get here.
QByteArray serialize(const Dictionary &values);

} // namespace DefaultsJson
