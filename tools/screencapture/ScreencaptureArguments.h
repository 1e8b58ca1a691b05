#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

// What one run was asked to do; only the argument forms the capture runner passes are accepted.
struct ScreencaptureArguments
{
    enum class Mode { fullScreen, rect, timed, interactive };

    Mode mode = Mode::fullScreen;
    // -R: points from the primary display's top-left, y down.
    QRect rect;
    // -T: seconds to wait before the grab.
    int delaySeconds = 0;
    // -iW: the selector starts in window mode.
    bool startInWindowMode = false;
    QString outputPath;

    // The arguments after the program name; none when they match no form.
    static std::optional<ScreencaptureArguments> parse(
        const QStringList &arguments, QString *problem);
};
