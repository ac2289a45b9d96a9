// Creating, renaming and deleting pages, and storing the tree.
#include "ui/window/QuillbrookMain.h"

#include "ui/widgets/RichEditor.h"
#include "ui/widgets/PageTree.h"

#include "notebook/Pages.h"

#include <QLabel>

namespace qbk {

namespace {

// The node is made editable so that TreeMenu_RenameClick's editItem call and in-place editing can
// open an editor on it.
QTreeWidgetItem* NewPageNode(const QString& name)
{
    auto* item = new QTreeWidgetItem(QStringList{name});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

// Counts the node's ancestors: a top-level node has depth 0, its child 1 and a grandchild 2.
// TreeModel stores this depth for each line.
int Depth(const QTreeWidgetItem* item)
{
    int depth = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        ++depth;
    return depth;
}

} // namespace

// Walks the tree pre-order. Each node comes before its children, and siblings keep their row
// order. For a top-level A holding B and C, followed by a top-level D, the list is A, B, C, D.
// Indexes into this list are the page indexes that the model functions take and return, so
// order[index] maps them back to nodes.
QList<QTreeWidgetItem*> TFormQuillbrook::TreeOrder() const
{
    QList<QTreeWidgetItem*> order;
    // The lambda is held in a std::function so that it can call itself for the children.
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
        order.append(item);
        for (int i = 0; i < item->childCount(); ++i)
            visit(item->child(i));
    };
    for (int i = 0; i < m_treeView->topLevelItemCount(); ++i)
        visit(m_treeView->topLevelItem(i));
    return order;
}

// Rebuilds the name and depth lines from the widget on each call, so the model always matches the
// tree as it stands. For the example above, the lines are A 0, B 1, C 1, D 0.
PageTreeModel TFormQuillbrook::TreeModel() const
{
    TreeLines lines;
    for (const QTreeWidgetItem* item : TreeOrder())
        lines.append({Depth(item), item->text(0)});
    return PageTreeModel(std::move(lines));
}

QString TFormQuillbrook::NewPageName()
{
    return qbk::NewPageName(m_notebook, TreeModel());
}

// Does nothing without a notebook file. A null parent adds a top-level page, passed to AddPage as
// index -1. The new node is appended after the parent's existing children, or after the last
// top-level node.
void TFormQuillbrook::AddPageBelow(QTreeWidgetItem* parent)
{
    if (!HasNotebookFile())
        return;
    PageTreeModel tree = TreeModel();
    const int index = AddPage(m_notebook, tree, parent ? int(TreeOrder().indexOf(parent)) : -1);
    // The node takes the name that the model holds at the index AddPage returned, so the widget
    // and the model agree.
    QTreeWidgetItem* node = NewPageNode(tree.NameAt(index));
    if (parent)
        parent->addChild(node);
    else
        m_treeView->addTopLevelItem(node);
}

// Adds a sibling of the selection under the selection's parent. When nothing is selected or the
// selection is top-level, the new page is top-level.
void TFormQuillbrook::TreeMenu_ParentClick()
{
    QTreeWidgetItem* selected = m_treeView->currentItem();
    AddPageBelow(selected ? selected->parent() : nullptr);
}

// Adds a child of the selection, or a top-level page when nothing is selected.
void TFormQuillbrook::TreeMenu_ChildClick()
{
    AddPageBelow(m_treeView->currentItem());
}

void TFormQuillbrook::TreeMenu_RenameClick()
{
    if (QTreeWidgetItem* selected = m_treeView->currentItem())
        m_treeView->editItem(selected);
}

// name is in and out: the delegate stores whatever is left in it. The old name, the tree order and
// the model are taken before anything changes, so index is the node's current position.
void TFormQuillbrook::TreeViewEdited(QTreeWidgetItem* node, QString& name)
{
    const QString oldName = node->text(0);
    const QList<QTreeWidgetItem*> order = TreeOrder();
    PageTreeModel tree = TreeModel();
    const int index = int(order.indexOf(node));
    // RequireNotebookFile is called only when the name passes both of these checks. Every other
    // name goes straight to RenamePage, which reports why it fails.
    if (PageTreeModel::IsStorableName(name) && !tree.IsNameTaken(name))
        RequireNotebookFile();
    StopAttachmentLoader();
    const RenameResult result = RenamePage(m_notebook, tree, index, name);
    using Outcome = RenameResult::Outcome;
    switch (result.outcome) {
    case Outcome::Renamed:
        break;
    case Outcome::NotStorable:
        // Handing back the old name makes the delegate store the old text, so the node keeps its
        // name.
        name = oldName;
        m_prompts.ShowTip(this, QStringLiteral("页面名称不能为空，不能以空格或制表符开头，也不能包含换行符。"));
        return;
    case Outcome::HeldByOldRows:
        m_prompts.ShowTip(this, QStringLiteral("笔记本里还存有以前名为“%1”的页面的内容，请换一个名称。").arg(name));
        name = oldName;
        return;
    case Outcome::Unchanged:
    case Outcome::NameTaken:
        // The page that holds the name is shown instead.
        name = oldName;
        // holder is a tree-order index. The selection moves only when another node holds the name.
        if (result.holder != index)
            m_treeView->setCurrentItem(order[result.holder]);
        return;
    }
    // Only the Renamed outcome gets here. The label is updated only when the renamed page is the
    // one shown.
    node->setText(0, name);
    if (CurrentPageName == oldName) {
        CurrentPageName = name;
        m_activePage->setText(QStringLiteral("活动页面: ") + name);
    }
}

void TFormQuillbrook::TreeMenu_DeleleClick()
{
    // Every selected node is deleted with its children, after one confirmation. Each node is
    // passed to DeletePages by its tree-order index.
    const QList<QTreeWidgetItem*> selected = m_treeView->selectedItems();
    if (selected.isEmpty())
        return;
    if (!m_prompts.AskOkCancel(this, QStringLiteral("警告"), QStringLiteral("确定要删除当前选中的页面吗？(包含子页面)"),
                               Prompts::Icon::Warning))
        return;
    RequireNotebookFile();
    const QList<QTreeWidgetItem*> order = TreeOrder();
    QList<int> indexes;
    for (QTreeWidgetItem* item : selected)
        indexes << int(order.indexOf(item));
    PageTreeModel tree = TreeModel();
    StopAttachmentLoader();
    // The returned names are used twice: to drop the editor's modified flag, and, with several
    // nodes selected, to find which nodes to delete.
    const QStringList names = DeletePages(m_notebook, tree, indexes);
    // The user chose to delete the shown page: what was typed into it goes with it.
    if (names.contains(CurrentPageName))
        m_richEdit->document()->setModified(false);

    // With siblings X, Y and Z, deleting Y selects Z, and deleting Z selects Y. An only child
    // selects its parent. A lone top-level node leaves nothing selected, so the page view is
    // cleared below.
    if (selected.size() == 1) {
        // As a tree control does, the selection moves to a neighbour first: the page below,
        // else the one above, else the parent.
        QTreeWidgetItem* node = selected.first();
        QTreeWidgetItem* parent = node->parent();
        const int index = parent ? parent->indexOfChild(node) : m_treeView->indexOfTopLevelItem(node);
        const int count = parent ? parent->childCount() : m_treeView->topLevelItemCount();
        auto sibling = [&](int i) { return parent ? parent->child(i) : m_treeView->topLevelItem(i); };
        QTreeWidgetItem* neighbour = index + 1 < count ? sibling(index + 1) : index > 0 ? sibling(index - 1) : parent;
        m_treeView->setCurrentItem(neighbour);
        // Deleting a QTreeWidgetItem removes it and all its children from the widget.
        delete node;
    } else {
        // With nothing current or selected, the deletions cannot move the selection onto other
        // nodes, and the check at the end clears the page view.
        m_treeView->setCurrentItem(nullptr);
        m_treeView->clearSelection();
        const QList<QTreeWidgetItem*> remaining = TreeOrder();
        // Nodes are matched by their text. Walking forward would reach pointers that were already
        // freed along with a deleted ancestor.
        for (auto it = remaining.crbegin(); it != remaining.crend(); ++it) {
            // Descendants lie behind their page in tree order and are gone before it.
            if (names.contains((*it)->text(0)))
                delete *it;
        }
    }
    if (m_treeView->selectedItems().isEmpty())
        ClearPageView();
}

// Stores the name and depth lines of the tree as it now stands.
void TFormQuillbrook::TreeViewSave()
{
    m_notebook.SaveTree(TreeModel().Lines());
}

void TFormQuillbrook::RichDataAdd(const QString& name)
{
    m_notebook.EnsurePageRow(name);
}

} // namespace qbk
