#pragma once

#include <QTest>

#include "app/application.h"

// main() of a window test: the tool's own application object (its exception
// handling included), then every test function of `TestClass`.
#define CT_QTEST_MAIN(TestClass)            \
  int main(int argc, char** argv) {         \
    TApplication application(argc, argv);   \
    TestClass test;                         \
    return QTest::qExec(&test, argc, argv); \
  }
