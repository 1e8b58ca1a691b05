#pragma once

#include <functional>
#include <optional>

struct ScreenshotImage;

// What the capture coordinator needs of the editor window, and nothing more: the load counter that
// tells a stale capture from a current one, the window's moves around a capture, the landing, and
// word that an import is being decoded.
// The window controller implements it; main thread only.
class CaptureReceiver
{
public:
    virtual ~CaptureReceiver() = default;

    // Advances the load counter by one and returns the new value.
    virtual int issueLoadToken() = 0;
    // True when the token equals the counter.
    virtual bool isLoadTokenCurrent(int token) const = 0;
    // Window alpha 0, so the fade-in that follows starts from invisible.
    virtual void prepareForCaptureLanding() = 0;
    // Orders the window out at once.
    virtual void hideForCapture() = 0;
    // Makes the window key, orders it front and activates the application.
    virtual void showAfterCapture() = 0;
    // Fades the window out and orders it out, then calls the completion once (at once when the
    // window is not visible).
    virtual void fadeOutForCapture(std::function<void()> completion) = 0;
    // Brings the window to the front and activates the application, animating it in when it was
    // hidden or transparent.
    virtual void fadeInAfterCapture() = 0;
    // Lands the picture as a new note. A token that is no longer current makes it discard the
    // picture (and log that); no token makes it take a fresh one. isCapture allows the capture
    // sound.
    virtual void loadScreenshot(
        const ScreenshotImage &screenshot, std::optional<int> token, bool isCapture)
        = 0;
    // A picture is being decoded for an import (true), or the last one has finished (false): the
    // window says so meanwhile.
    virtual void showOpeningPicture(bool opening) { (void)opening; }
};
