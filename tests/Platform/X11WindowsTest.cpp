/*
 * Checks that without an X11 connection from Qt the X11Windows calls decline quietly: nothing is
 * marked, the list is empty and no property is found.
 */
#include "Quillet/Platform/X11Windows.h"

#include <QWindow>

#include <gtest/gtest.h>

TEST(X11WindowsTest, OffX11NothingIsMarkedOrListed)
{
    QWindow window;
    EXPECT_EQ(X11Windows::qtConnection(), nullptr);
    EXPECT_FALSE(X11Windows::setExcludedFromCapture(&window));
    EXPECT_FALSE(X11Windows::setExcludedFromCapture(nullptr));
    EXPECT_TRUE(X11Windows::stackedWindows(nullptr, 0).empty());
    EXPECT_FALSE(X11Windows::hasProperty(nullptr, 0, X11Windows::kNoCaptureProperty));
}
