// The windows' tests: drawn into memory, with or without a display.
#include "folders.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ChooseRuntimeFolder(); // as the service does: no warning from Qt without a session
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
