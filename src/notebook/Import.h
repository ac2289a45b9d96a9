#pragma once

#include "Notebook.h"
#include "PageTreeModel.h"
#include "TransferProgress.h"

#include "storage/Errors.h"

#include <QList>
#include <QString>
#include <QStringList>

// Pages made from files and folders of the disk. Each file or folder becomes a page named like
// it; a folder's files go into its page, as the page's document (see IsPageDocumentFile) or as
// attachments, and its subfolders become child pages.
namespace qbk {

// The page name a file or folder gets: the last component of its path (a trailing separator
// ignored; the root folder gives an empty name, which cannot be stored).
QString PageNameForPath(const QString& path);

// Whether a file goes into a page as the page's document rather than as an attachment: its
// lower-cased extension occurs within ".txt.rtf", and its name is exactly the page's name or
// the page's name followed by ".rtf" (letter case counts).
bool IsPageDocumentFile(const QString& fileName, const QString& pageName);

// A file or folder that made no page or row, and why.
struct SkippedPath {
    enum class Reason {
        NameTaken,        // a page of that name is in the tree (nothing inside it is imported)
        NameNotStorable,  // the tree cannot carry the name (empty, a leading space, a line break)
        HeldByOldRows,    // rows with content, left by an earlier page of that name, would show through
        FolderLink,       // a symbolic link to a folder, which is not followed
        NotAFile,         // neither a file nor a folder (a device, a pipe, a broken link, gone)
    };
    QString path;
    Reason reason = Reason::NameTaken;
};

struct ImportResult {
    int pages = 0;   // pages made
    int files = 0;   // files stored into them
    QList<SkippedPath> skipped;
    bool cancelled = false;
};

// An import stopped at path. What was imported before it is stored (stored() tells whether
// even that failed); done() says how much.
class ImportError : public Error {
public:
    ImportError(const QString& message, QString path, ImportResult done, bool stored)
        : Error(message)
        , m_path(std::move(path))
        , m_done(std::move(done))
        , m_stored(stored)
    {
    }
    const QString& path() const { return m_path; }
    const ImportResult& done() const { return m_done; }
    bool stored() const { return m_stored; }

private:
    QString m_path;
    ImportResult m_done;
    bool m_stored;
};

// Makes a page for each path, in order, as the last children of parent (-1: at the end of the
// top level), each folder with its whole subtree; a folder's entries are taken in name order
// (by character codes, so the result does not depend on the machine). A path whose name is a
// page of the tree already, or of a page made before it, is passed over with everything
// inside it. Symbolic links to folders are not followed; a link to a file is imported as that
// file.
//
// All of it is one transaction, and the tree is stored once, at the end. A file that cannot
// be stored stops the import with ImportError: the pages and files before it are committed
// with the tree. When progress returns false the import stops the same way and the result is
// marked cancelled. tree is the notebook's tree; it is changed only once the change is stored.
ImportResult ImportPaths(Notebook& notebook, PageTreeModel& tree, int parent, const QStringList& paths,
                         const TransferProgressFn& progress = {});

} // namespace qbk
