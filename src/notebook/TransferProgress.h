#pragma once

#include <QString>

#include <functional>

namespace qbk {

// How far an import or an export has come.
struct TransferProgress {
    qint64 done = 0;   // files handled so far
    qint64 total = 0;  // files to handle in all; 0 while they are still being counted
    QString path;      // the file or folder at hand
};

// Called before each file, and now and then while the files are being counted. Returning
// false stops the work where it stands; what was done so far is kept.
using TransferProgressFn = std::function<bool(const TransferProgress&)>;

} // namespace qbk
