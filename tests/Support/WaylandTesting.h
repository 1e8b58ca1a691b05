#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// The Wayland session scripts/test starts (tests/Support/WaylandSession.sh) as the tests see it:
// reference pictures from grim, commands to sway, and windows of known colours.
namespace WaylandTesting {

// Whether a compositor is reachable; tests skip without one.
bool sessionAvailable();

// This process's environment for a child on the compositor: no X display, so nothing falls back
// to one by accident.
QProcessEnvironment sessionEnvironment();

// grim's picture with these arguments (such as {"-o", "HEADLESS-1"}); null on failure.
QImage grim(const QStringList &arguments);

// Runs one swaymsg command; true when sway accepted it.
bool swaymsg(const QString &command);

// Polls with the event loop running until check holds or the time is up.
bool waitUntil(const std::function<bool()> &check, int milliseconds = 5000);

// The two windows of known colours, one filling each output. Output 1's left half is red, its
// right half blue; output 2's top half green, its bottom half yellow; each has a 32 × 32
// checkerboard of single buffer pixels at (8, 8) points.
// Whether both outputs show the windows' colours, and still the same picture a moment later.
bool patternsSettled();

// The session's outputs: output 1 is 640 × 480 pixels at the origin, output 2 1280 × 960 pixels.
constexpr int kLeftOutputPixelWidth = 640;

// Output 1 at scale `left` at the origin, output 2 at `right` just to its right; true once both
// show the pattern windows at those scales.
bool setOutputScales(int left, int right);

class PatternWindows
{
public:
    PatternWindows();
    ~PatternWindows();
    PatternWindows(const PatternWindows &) = delete;
    PatternWindows &operator=(const PatternWindows &) = delete;

    bool shown() const { return m_shown; }

private:
    QProcess m_process;
    bool m_shown = false;
};

} // namespace WaylandTesting
