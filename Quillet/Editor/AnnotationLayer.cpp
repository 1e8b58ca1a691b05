/*
 * Builds the identity object to which layers add their own fields when saving.
 */
#include "Quillet/Editor/AnnotationLayer.h"

QJsonObject AnnotationLayer::serializedIdentity() const
{
    return QJsonObject { { QStringLiteral("kind"), rawValue(m_kind) },
        { QStringLiteral("id"), m_id.toString(QUuid::WithoutBraces).toUpper() } };
}
