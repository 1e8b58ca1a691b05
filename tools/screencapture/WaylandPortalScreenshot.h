#pragma once

#include <QImage>
#include <QString>

// One Screenshot request to the desktop portal over the session bus. Interactive requests show
// the desktop's own selector and wait for the user; the others give up after a while.
namespace WaylandPortalScreenshot {

enum class Outcome { taken, cancelled, failed };

struct Answer
{
    Outcome outcome = Outcome::failed;
    QImage picture;
    QString problem;
};

Answer take(bool interactive);

// Whether the session bus has a portal that offers Screenshot.
bool available();

} // namespace WaylandPortalScreenshot
