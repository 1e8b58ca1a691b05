/*
 * Turns capture failures into log text and alert text. The CaptureFailure versions unwrap the
 * outer variant and pass a CaptureError on to its own overload, while launch and read errors
 * supply their stored message.
 */
#include "Quillet/Capture/CaptureError.h"

QString rawValue(const CaptureError &error)
{
    if (const auto *failed = std::get_if<CaptureSubprocessFailed>(&error))
        return QStringLiteral("subprocessFailed(%1)").arg(failed->status);
    if (std::holds_alternative<CaptureCancelled>(error))
        return QStringLiteral("cancelled");
    if (std::holds_alternative<CaptureNoImage>(error))
        return QStringLiteral("noImage");
    // Reached for whatever the checks above leave, so a new case needs its own check before this.
    return QStringLiteral("watchdogExpired");
}

QString localizedDescription(const CaptureError &error)
{
    // The number is the case's position in the variant, so CaptureCancelled gives 1; reordering
    // the cases changes the text.
    return QStringLiteral("The operation couldn’t be completed. (Quillet.CaptureError error %1.)")
        .arg(error.index());
}

std::optional<CaptureError> captureError(const CaptureFailure &failure)
{
    if (const auto *error = std::get_if<CaptureError>(&failure))
        return *error;
    return std::nullopt;
}

QString rawValue(const CaptureFailure &failure)
{
    if (const auto *error = std::get_if<CaptureError>(&failure))
        return rawValue(*error);
    if (const auto *launch = std::get_if<CaptureLaunchError>(&failure))
        return launch->message;
    // Only the read error is left here, so std::get cannot throw for the wrong case.
    return std::get<CaptureReadError>(failure).message;
}

QString localizedDescription(const CaptureFailure &failure)
{
    if (const auto *error = std::get_if<CaptureError>(&failure))
        return localizedDescription(*error);
    return rawValue(failure);
}
