#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

// How a run of the screenshot tool ends without a picture, in this order of cases.
// The tool wrote its file but exited non-zero.
struct CaptureSubprocessFailed
{
    int32_t status = 0;
    bool operator==(const CaptureSubprocessFailed &) const = default;
};
// The tool ended without writing its file (the user pressed Esc in the selector, for one).
struct CaptureCancelled
{
    bool operator==(const CaptureCancelled &) const = default;
};
// The file is not an image, or has no width; or no display is attached.
struct CaptureNoImage
{
    bool operator==(const CaptureNoImage &) const = default;
};
// The watchdog found the tool still running when its time ran out and ended it.
struct CaptureWatchdogExpired
{
    bool operator==(const CaptureWatchdogExpired &) const = default;
};

using CaptureError = std::variant<CaptureSubprocessFailed, CaptureCancelled, CaptureNoImage,
    CaptureWatchdogExpired>;

// The tool could not be started; the message is the system's own.
struct CaptureLaunchError
{
    QString message;
    bool operator==(const CaptureLaunchError &) const = default;
};
// The written file's bytes could not be read back.
struct CaptureReadError
{
    QString message;
    bool operator==(const CaptureReadError &) const = default;
};

// Everything a capture can fail with: the runner's own errors, and the launch and read errors
// passed on unchanged.
using CaptureFailure = std::variant<CaptureError, CaptureLaunchError, CaptureReadError>;

// The case name with its payload, for log lines: "cancelled", "subprocessFailed(3)".
QString rawValue(const CaptureError &error);
// The generic text an alert shows for an error without a description of its own.
QString localizedDescription(const CaptureError &error);

// The runner's own error, when the failure is one.
std::optional<CaptureError> captureError(const CaptureFailure &failure);
// For log lines: the case name, or the launch or read error's message.
QString rawValue(const CaptureFailure &failure);
QString localizedDescription(const CaptureFailure &failure);
