#pragma once

#include "Notebook.h"
#include "PageTreeModel.h"

#include <QStringList>

// Changes to the set of pages and their names. Each is one transaction over the page rows and
// the stored tree (all or nothing, one sync), and changes the model only once it is stored.
namespace qbk {

// The name a new page gets: NewPageName of date, passing over names that rows left by an
// earlier page of that name still use, so a new page never shows what another one held.
QString NewPageName(Notebook& notebook, const PageTreeModel& tree, const QString& date = TodayText());

// Adds a page with a new name (NewPageName of date) as the last child of parent (-1: the end
// of the top level), with its row. Returns its position.
int AddPage(Notebook& notebook, PageTreeModel& tree, int parent, const QString& date = TodayText());

struct RenameResult {
    enum class Outcome {
        Renamed,
        Unchanged,      // the page has that name already
        NameTaken,      // another page has it; holder is that page
        NotStorable,    // the stored tree cannot carry the name
        HeldByOldRows,  // rows with content, left by an earlier page of that name, would show through
    };
    Outcome outcome = Outcome::Renamed;
    int holder = -1;
};
// Renames the page; its text row and attachment rows go with it. Its descendants keep theirs.
RenameResult RenamePage(Notebook& notebook, PageTreeModel& tree, int index, const QString& name);

// Deletes the selected pages with their descendants and all their rows. Returns the names
// deleted (NamesToDelete).
QStringList DeletePages(Notebook& notebook, PageTreeModel& tree, const QList<int>& selected);

struct TreeReplacement {
    enum class Outcome {
        Replaced,
        NotStorable,     // names: the first name the stored tree cannot carry
        NameTwice,       // names: the first name that occurs twice
        WouldLoseContent // names: the pages left out of the new tree that hold content
    };
    Outcome outcome = Outcome::Replaced;
    QStringList names;
};
// Replaces the whole tree by lines: pages new to the notebook get their rows; the rows of pages
// the new tree leaves out are deleted with them. Pages left out that hold a document or
// attachments are deleted only when dropContent is set; otherwise nothing changes.
TreeReplacement ReplaceTree(Notebook& notebook, const TreeLines& lines, bool dropContent);

} // namespace qbk
