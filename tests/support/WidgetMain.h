#pragma once
// The main of a test program with widgets: the application object exists before any test runs.
#include <gtest/gtest.h>

#include <QApplication>

#define NORVEL_WIDGET_TEST_MAIN()           \
  int main(int argc, char** argv) {         \
    QApplication app(argc, argv);           \
    ::testing::InitGoogleTest(&argc, argv); \
    return RUN_ALL_TESTS();                 \
  }
