#pragma once

#include <QStringList>

#include <functional>

// Real X input from xdotool, for the tests that run on an X server.

// Runs xdotool while this process keeps handling its events, so the window answers as it goes;
// true when it ran and succeeded.
bool xdotool(const QStringList &arguments);

// Turns the event loop until the condition holds or the time is up; the condition's last answer.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 3000);
