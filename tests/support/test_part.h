#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>

// ctest runs a long table in parts side by side (tests/CMakeLists.txt): MIRAVO_TEST_PART "k of n"
// takes every n-th row from the k-th; the class's other checks run in the first part. {1, 1} when
// the test runs whole.
inline std::pair<int, int> testPart()
{
    const QString part = qEnvironmentVariable("MIRAVO_TEST_PART");
    const int k = part.section(u' ', 0, 0).toInt();
    const int n = part.section(u' ', 2, 2).toInt();
    return k >= 1 && n >= k ? std::pair{k, n} : std::pair{1, 1};
}
