#pragma once

#include "Quillet/OCR/OCRTypes.h"

#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

// One candidate black-out box of the auto-redaction preview, in canvas points. Proposals are told
// apart by id alone, whatever their other fields.
struct RedactProposal
{
    QUuid id;
    QRectF rect;
    // Absent for a box the user added by clicking a recognised line.
    std::optional<PIIClass> cls;
    // The matched or clicked text: kept, never shown.
    QString text;

    friend bool operator==(const RedactProposal &a, const RedactProposal &b)
    {
        return a.id == b.id;
    }
};
