#pragma once

#include <QString>

namespace qbk {

// Registers the notebook file type the freedesktop way under dataHome (the user's data
// folder): a shared-mime-info package for "*.<extension>", a desktop entry that opens such
// files with the program, and the icons. Only files whose content differs are written; the
// MIME and desktop databases are refreshed only when something was written.
// Returns the number of files written; throws Error when a write is refused.
int RegisterFileType(const QString& dataHome, const QString& programPath, const QString& extension,
                     const QString& description);

// $XDG_DATA_HOME, or ~/.local/share.
QString DefaultDataHome();

} // namespace qbk
