#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// One QApplication for the whole test binary. Tests default to the offscreen platform; the
// display tests run with QT_QPA_PLATFORM=xcb on the Xvfb that scripts/test starts.
int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
