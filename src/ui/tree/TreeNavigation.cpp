// Finding pages, moving them, and the tree's pop-up menu.
#include "ui/window/QuillbrookMain.h"

#include "ui/tree/FindDialog.h"
#include "ui/tree/TreeArea.h"
#include "ui/widgets/PageTree.h"

#include "storage/FuncUnit.h"

#include <optional>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>

namespace qbk {

namespace {

// Collects, pre-order, the nodes in item's subtree that are expanded, item itself included.
// MovePage reopens them after the subtree has been taken out and put back in.
void CollectExpanded(QTreeWidgetItem* item, QList<QTreeWidgetItem*>& expanded)
{
    if (item->isExpanded())
        expanded.append(item);
    for (int i = 0; i < item->childCount(); ++i)
        CollectExpanded(item->child(i), expanded);
}

// Walks up from node, so a node counts as lying in its own subtree.
bool IsInSubtreeOf(const QTreeWidgetItem* node, const QTreeWidgetItem* root)
{
    for (const QTreeWidgetItem* p = node; p; p = p->parent()) {
        if (p == root)
            return true;
    }
    return false;
}

} // namespace

// A negative IndexOf result, meaning the name is not found, gives index 0, the first page.
int TFormQuillbrook::PageIndexByName(const QString& name) const
{
    return std::max(0, TreeModel().IndexOf(name));
}

// Finder makes the dialog on first use. Its options are reloaded from the stored Find settings
// each time it is opened. raise and activateWindow bring an already open dialog to the front.
void TFormQuillbrook::TreeMenu_FindClick()
{
    FindDialog* dialog = m_tree->Finder();
    dialog->SetOptions(Find.text, Find.down, Find.matchCase, Find.wholeWord);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TFormQuillbrook::TreeMenu_FindNextClick()
{
    // The dialog's current text and options, whether or not it is still open.
    if (m_tree->HasFinder()) {
        const FindDialog* dialog = m_tree->Finder();
        Find = {dialog->Text(), dialog->Down(), dialog->MatchCase(), dialog->WholeWord()};
    }
    FindDialogFind();
}

// The search starts from the current node's tree-order index, and found is an index into the same
// order. Nothing happens without a current node or a match.
void TFormQuillbrook::FindDialogFind()
{
    QTreeWidgetItem* selected = m_treeView->currentItem();
    if (!selected)
        return;
    const QList<QTreeWidgetItem*> order = TreeOrder();
    const int found = TreeModel().FindNext(int(order.indexOf(selected)), Find);
    if (found < 0)
        return;
    m_treeView->setCurrentItem(order[found]);
    m_treeView->scrollToItem(order[found]);
}

// The page is taken out before it is inserted, so index counts rows without it. An index beyond
// the end is clamped: index 5 among 3 children inserts the page last.
void TFormQuillbrook::MovePage(QTreeWidgetItem* page, QTreeWidgetItem* newParent, int index)
{
    // A move keeps the selection, the shown page and the open branches as they were.
    QTreeWidgetItem* current = m_treeView->currentItem();
    const QList<QTreeWidgetItem*> selected = m_treeView->selectedItems();
    QList<QTreeWidgetItem*> expanded;
    CollectExpanded(page, expanded);
    // While this flag is set, the selection changes caused by taking the node out and putting it
    // back are not treated as page switches.
    m_tree->SetMoving(true);
    QTreeWidgetItem* oldParent = page->parent();
    if (oldParent)
        oldParent->removeChild(page);
    else
        m_treeView->takeTopLevelItem(m_treeView->indexOfTopLevelItem(page));
    if (newParent)
        newParent->insertChild(std::clamp(index, 0, newParent->childCount()), page);
    else
        m_treeView->insertTopLevelItem(std::clamp(index, 0, m_treeView->topLevelItemCount()), page);
    for (QTreeWidgetItem* item : expanded)
        item->setExpanded(true);
    if (newParent)
        newParent->setExpanded(true);
    // NoUpdate restores the current node without touching the selection, which is rebuilt from the
    // saved list just below.
    if (current)
        m_treeView->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    m_treeView->clearSelection();
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
    m_tree->SetMoving(false);
}

// A nullopt placement leaves the tree as it is. placement->parent is a tree-order index, or -1 for
// top level, and placement->row is the row among that parent's children.
void TFormQuillbrook::MovePage(const QList<QTreeWidgetItem*>& order, int page,
                               const std::optional<PageTreeModel::Placement>& placement)
{
    if (!placement)
        return;
    MovePage(order[page], placement->parent < 0 ? nullptr : order[placement->parent], placement->row);
}

// Up and Down let the model compute the target place from the page's tree-order index. A nullopt
// result means no move.
void TFormQuillbrook::TreeMenu_UpClick()
{
    if (QTreeWidgetItem* page = m_treeView->currentItem()) {
        const QList<QTreeWidgetItem*> order = TreeOrder();
        const int index = int(order.indexOf(page));
        MovePage(order, index, TreeModel().PlaceUp(index));
    }
}

void TFormQuillbrook::TreeMenu_DownClick()
{
    if (QTreeWidgetItem* page = m_treeView->currentItem()) {
        const QList<QTreeWidgetItem*> order = TreeOrder();
        const int index = int(order.indexOf(page));
        MovePage(order, index, TreeModel().PlaceDown(index));
    }
}

// Only flips the flag. The effect comes in ApplyAutoExpand on the next selection change.
void TFormQuillbrook::TreeMenu_ExpandClick()
{
    m_tree->SetAutoExpand(!m_tree->AutoExpand());
}

// The selected names are collected in tree order. Each move shifts the indexes, so the page and
// the target are looked up by name again, TreeOrder is rebuilt, and tree.Move keeps the model in
// step with the widget. A null target moves a page to the end, Alt makes it the target's last
// child, and otherwise it goes before the target.
void TFormQuillbrook::TreeViewDragDrop(QTreeWidgetItem* target, bool altDown)
{
    PageTreeModel tree = TreeModel();
    QStringList names;
    for (QTreeWidgetItem* item : TreeOrder()) {
        if (item->isSelected())
            names << item->text(0);
    }
    const QString targetName = target ? target->text(0) : QString();
    // The pages move one after the other, each found again by its name.
    for (const QString& name : names) {
        const int page = tree.IndexOf(name);
        const int destination = target ? tree.IndexOf(targetName) : -1;
        // A page or target name the model no longer finds is skipped, as is a move the model
        // refuses.
        if (page < 0 || (target && destination < 0))
            continue;
        const std::optional<PageTreeModel::Placement> placement = !target ? tree.PlaceAtEnd(page)
            : altDown ? tree.PlaceAsLastChild(page, destination)
                      : tree.PlaceBefore(page, destination);
        if (!placement)
            continue;
        MovePage(TreeOrder(), page, placement);
        tree.Move(page, *placement);
    }
}

// Alt-click copies the current page's name to the clipboard.
void TFormQuillbrook::TreeViewClick(bool altDown)
{
    QTreeWidgetItem* page = m_treeView->currentItem();
    if (altDown && page)
        QApplication::clipboard()->setText(page->text(0));
}

// A single dropped file with the .qbk extension is passed to ConnectedData, but only after
// FlushNotebook succeeds. Any other drop is added as file units when a notebook is open. DropList
// is emptied in every case, so each drop is handled once.
void TFormQuillbrook::TreeViewMouseMove()
{
    if (DropList.size() == 1 && LowerExt(DropList.first()) == QStringLiteral(".qbk")) {
        const QString path = DropList.first();
        DropList.clear();
        if (FlushNotebook())
            ConnectedData(path, QString());
    } else if (HasNotebookFile() && !DropList.isEmpty()) {
        // Without a notebook the files are let go.
        AddFileUnits(std::exchange(DropList, QStringList()));
    }
    DropList.clear();
}

// Actions are looked up by object name, and a missing one is skipped. File actions need a
// notebook, page actions need a current node, and find and expand need more than one node.
void TFormQuillbrook::TreeMenuPopup()
{
    const bool hasFile = HasNotebookFile();
    const bool hasPage = m_treeView->currentItem() != nullptr;
    const bool several = TreeOrder().size() > 1;
    auto enable = [this](const char* name, bool on) {
        if (auto* action = findChild<QAction*>(QString::fromLatin1(name)))
            action->setEnabled(on);
    };
    enable("TreeMenu_Parent", hasFile);
    enable("TreeMenu_Child", hasFile);
    enable("TreeMenu_File", hasFile);
    enable("TreeMenu_Folder", hasFile);
    enable("TreeMenu_Put", hasPage);
    enable("TreeMenu_Delele", hasPage);
    enable("TreeMenu_Rename", hasPage);
    enable("TreeMenu_Up", hasPage);
    enable("TreeMenu_Down", hasPage);
    enable("TreeMenu_Find", several);
    enable("TreeMenu_FindNext", several);
    enable("TreeMenu_Expand", several);
}

// Closes each node on the previous page's ancestor chain that does not contain the new page, then
// opens the new page and all its ancestors. Going from A/B/C to A/D closes C and B, keeps A open,
// and opens D and A.
void TFormQuillbrook::ApplyAutoExpand(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (!m_tree->AutoExpand() || !current)
        return;
    // Only the path to the selected page stays open.
    for (QTreeWidgetItem* p = previous; p; p = p->parent()) {
        if (!IsInSubtreeOf(current, p))
            p->setExpanded(false);
    }
    for (QTreeWidgetItem* p = current; p; p = p->parent())
        p->setExpanded(true);
}

} // namespace qbk
