// GoogleTest main for tests that need the application object (widgets, timers, posted events).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char* argv[]) {
  ::testing::InitGoogleTest(&argc, argv);
  // Tests never need a display; CTest's discovery runs them without the test environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
