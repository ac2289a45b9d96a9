#pragma once
// The large page tree the benchmarks share: 10,000 pages, 8 levels deep, each page at a level
// below 7 with a few children. The same seed every run, so runs compare.
#include "storage/TreeText.h"

#include <QRandomGenerator>

namespace qbk::bench {

inline TreeLines LargeTree()
{
    TreeLines lines;
    QRandomGenerator generator(11);
    int level = 0;
    for (int i = 0; i < 10000; ++i) {
        lines.append({level, QStringLiteral("页面 %1 page").arg(i)});
        const int next = int(generator.bounded(3));
        if (next == 0 && level < 7)
            ++level;
        else if (next == 1 && level > 0)
            level -= int(generator.bounded(level)) + 1;
    }
    return lines;
}

} // namespace qbk::bench
