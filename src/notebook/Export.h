#pragma once

#include "Notebook.h"
#include "PageTreeModel.h"
#include "TransferProgress.h"

#include <QList>
#include <QString>

// Pages written out to a folder tree: one folder per page, holding the page's document as an
// RTF file and its attachments as files, with the folders of its child pages inside it.
namespace qbk {

// What is written for each page. The values are those of the three export commands.
enum class ExportKind {
    Documents = 1,
    Attachments = 2,
    All = 3,
};

// The document's file in a page folder: the folder's name, with ".rtf" appended unless its
// lower-cased extension is ".rtf" already ("notes.txt" gives "notes.txt.rtf", "X.RTF" stays).
QString DocumentFileName(const QString& folderName);

struct ExportResult {
    int files = 0;    // files written
    bool cancelled = false;
};

// Writes each of the pages (positions in tree order), with all pages below it, into folder,
// in tree order; a page that lies below another of them is written twice, inside its
// ancestor's folder and on its own. Each name from the notebook becomes a single file name
// (FileNameFor); names that would land on one file or folder of the same folder (letter case
// aside) are made distinct by " (2)", " (3)", ... in the order they are written: the
// document, the attachments in the order they were added, then the child pages. Existing
// files of those names are replaced. A folder made for a page that ends up empty is removed.
//
// A row that cannot be read or a file that cannot be written stops the export with Error;
// what was written before it stays. When progress returns false the export stops and the
// result is marked cancelled.
ExportResult ExportPages(Notebook& notebook, const PageTreeModel& tree, const QList<int>& pages,
                         const QString& folder, ExportKind kind, const TransferProgressFn& progress = {});

} // namespace qbk
