#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

// Runs tests of this binary again in a child process with extra environment, for what has to be
// settled before the QApplication exists (such as the offscreen platform's list of screens).
// Success when the child ran its tests and all of them passed; the child's output otherwise.
::testing::AssertionResult runTestsInChild(
    const QString &filter, const QProcessEnvironment &extraEnvironment);

// The offscreen platform with these screens: {"name", x, y, width, height, dpr} each, in order
// (the first is the primary). Writes the configuration into `folder` and returns the
// QT_QPA_PLATFORM value naming it.
struct OffscreenScreen
{
    QString name;
    int x, y, width, height;
    double dpr;
};
QString offscreenPlatformWithScreens(const QString &folder, const QList<OffscreenScreen> &screens);

// The two displays the capture tests share: "left", 800 × 600 points at scale 1 and the primary,
// and "right", 1000 × 700 points at scale 2 to its right, both with their top at y 0. Runs the
// tests matching `filter` in a child on them, with `switchVariable` set to "1" for those tests to
// see that they are in that child.
::testing::AssertionResult runTestsOnTwoDisplays(const QString &filter, const char *switchVariable);
