#pragma once

#include <QSet>
#include <QString>

namespace qbk {

// A name from a notebook (a page's, an attachment's) as a single file name: no folder
// separator, no NUL, never empty, "." or "..", at most 255 bytes on disk (an over-long name
// is shortened before its extension). Written into a folder it always stays in it.
QString FileNameFor(const QString& name);

// FileNameFor, numbered (NumberedFileName from 2 on) until it is none of the names taken in
// the target folder.
QString FileNameFor(const QString& name, const QSet<QString>& taken);

// The name with " (n)" put before its extension: "a.txt" and 2 give "a (2).txt". Used when
// two names of one batch would land on the same file.
QString NumberedFileName(const QString& fileName, int n);

// The folder name with " (n)" put at its end: "Plan" and 2 give "Plan (2)". Used when two
// folders of one batch would land on the same name.
QString NumberedFolderName(const QString& folderName, int n);

} // namespace qbk
