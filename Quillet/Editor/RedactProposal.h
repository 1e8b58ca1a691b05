#pragma once

#include <QRectF>
#include <QString>
#include <QUuid>

// One candidate black-out box of the auto-redaction preview, in canvas points. Proposals are told
// apart by id alone, whatever their other fields.
struct RedactProposal
{
    QUuid id;
    QRectF rect;
    QString text;

    friend bool operator==(const RedactProposal &a, const RedactProposal &b)
    {
        return a.id == b.id;
    }
};
