// The start-up every window test shares: the program's resources, its application object with
// the title, and no quitting when a test closes the last window.
#pragma once

#include <QTest>

#include "app/application.h"

#define TOVRIN_APP_TEST_MAIN(TestClass)                               \
  int main(int argc, char** argv) {                                   \
    Q_INIT_RESOURCE(tovrin);                                          \
    TApplication application(argc, argv);                             \
    application.SetTitle(QStringLiteral("Tovrin文本数据筛选器V1.0")); \
    QApplication::setQuitOnLastWindowClosed(false);                   \
    TestClass test;                                                   \
    return QTest::qExec(&test, argc, argv);                           \
  }
