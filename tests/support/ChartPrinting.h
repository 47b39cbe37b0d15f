/*
 * Formats axis ranges as text such as "[0, 10] x [0, 900]"; the overloads sit in the types' own
 * namespace, where QCOMPARE finds them by argument-dependent lookup, and return heap strings the
 * caller frees.
 */
#pragma once

#include "ui/controls/ChartLayout.h"

#include <QtTest>

// How the chart's ranges read in a failed comparison.
namespace apteka::ui {
inline char* toString(const AxisRange& range) {
    return QTest::toString(QStringLiteral("[%1, %2]").arg(range.min).arg(range.max));
}
inline char* toString(const ChartScales& scales) {
    return QTest::toString(QStringLiteral("[%1, %2] x [%3, %4]")
                               .arg(scales.horizontal.min)
                               .arg(scales.horizontal.max)
                               .arg(scales.vertical.min)
                               .arg(scales.vertical.max));
}
} // namespace apteka::ui
