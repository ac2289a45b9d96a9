#pragma once

#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QToolBar;

namespace qbk {

class Notebook;
class PageTree;
class Prompts;
class TFormQuillbrook;
struct ImportResult;

// Pages made from files and folders, and pages written out to folder trees: their items in the
// tree's pop-up menu and on the tree's tool bar, and the progress of the work. The walking,
// storing and writing are the notebook core's; this reads the tree, calls the core and shows
// what came of it.
class TransferArea {
public:
    // Adds its items to the tree's menu (after the items that create pages) and its buttons
    // to the tree's tool bar.
    TransferArea(TFormQuillbrook& window, Notebook& notebook, Prompts& prompts, QMenu* treeMenu, QToolBar* treeTools);

    void TreeMenu_FileClick();
    void TreeMenu_FolderClick();
    // The three export items; tag is the kind of the chosen one (ExportKind's value).
    void TreeMenu_ToRTFClick(int tag);

    // AddFileUnit for each path, in order, under the selected page (at the end of the top level
    // without one), all in one import; then SelectUnit(select). After an error or a cancel
    // the pages made so far are shown and nothing is selected.
    void AddFileUnits(const QStringList& paths, const QString& select);
    // Selects and shows the first page of the name in tree order; nothing when there is none.
    void SelectUnit(const QString& name);

private:
    QAction* AddAction(const char* name, const QString& caption, const char* shortcut);
    // Tells about the files and folders that made no page for a reason the user may not
    // expect (a name already in the tree is passed over silently).
    void ReportSkipped(const ImportResult& result);

    TFormQuillbrook& m_window;
    Notebook& m_notebook;
    Prompts& m_prompts;
    PageTree* m_tree;
};

} // namespace qbk
