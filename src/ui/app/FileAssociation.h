#pragma once

#include <QString>
#include <QStringList>

namespace qbk {

// Registers the notebook file type the freedesktop way under dataHome (the user's data
// folder): a shared-mime-info package for "*.<extension>", a desktop entry that opens such
// files with the program, and the icons. Only files whose content differs are written; the
// MIME and desktop databases are refreshed only when something was written.
//
// A desktop entry in one of systemDataDirs (the system's data folders) that starts this same
// program file already registers it, as an installed package does: then nothing is written,
// and a per-user entry that an earlier registration wrote, which would shadow the system's,
// is removed. A program run from anywhere else (a build folder) is registered for the user.
// Returns the number of files written or removed; throws Error when a write is refused.
int RegisterFileType(const QString& dataHome, const QString& programPath, const QString& extension,
                     const QString& description, const QStringList& systemDataDirs = {});

// $XDG_DATA_HOME, or ~/.local/share.
QString DefaultDataHome();

// $XDG_DATA_DIRS, or /usr/local/share and /usr/share.
QStringList DefaultSystemDataDirs();

} // namespace qbk
