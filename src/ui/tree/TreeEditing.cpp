// Creating, renaming and deleting pages, and storing the tree.
#include "app/QuillbrookMain.h"

#include "tree/PageTree.h"

#include "storage/TreeText.h"

#include <QDate>
#include <QLabel>
#include <QLocale>

namespace qbk {

namespace {

QTreeWidgetItem* NewPageNode(const QString& name)
{
    auto* item = new QTreeWidgetItem(QStringList{name});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

int Depth(const QTreeWidgetItem* item)
{
    int depth = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        ++depth;
    return depth;
}

void CollectPageNames(const QTreeWidgetItem* node, QStringList& names)
{
    if (!names.contains(node->text(0)))
        names.append(node->text(0));
    for (int i = 0; i < node->childCount(); ++i)
        CollectPageNames(node->child(i), names);
}

} // namespace

QList<QTreeWidgetItem*> TFormQuillbrook::TreeOrder() const
{
    QList<QTreeWidgetItem*> order;
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
        order.append(item);
        for (int i = 0; i < item->childCount(); ++i)
            visit(item->child(i));
    };
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i)
        visit(TreeView->topLevelItem(i));
    return order;
}

QString TFormQuillbrook::NewPageName()
{
    const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    // Every name is tested as a substring of the whole tree text, as the stored tree holds it.
    QStringList names;
    for (const QTreeWidgetItem* item : TreeOrder())
        names << item->text(0);
    const QString text = names.join(u'\n');
    for (int n = 0;; ++n) {
        const QString candidate = date + QStringLiteral(" (") + QString::number(n) + u')';
        if (!text.contains(candidate))
            return candidate;
    }
}

void TFormQuillbrook::TreeMenu_ParentClick()
{
    if (!HasNotebookFile())
        return;
    m_notebook.RequireWritable();
    const QString name = NewPageName();
    QTreeWidgetItem* selected = TreeView->currentItem();
    QTreeWidgetItem* parent = selected ? selected->parent() : nullptr;
    if (parent)
        parent->addChild(NewPageNode(name));
    else
        TreeView->addTopLevelItem(NewPageNode(name));
    TreeViewSave();
    RichDataAdd(name);
}

void TFormQuillbrook::TreeMenu_ChildClick()
{
    if (!HasNotebookFile())
        return;
    m_notebook.RequireWritable();
    const QString name = NewPageName();
    if (QTreeWidgetItem* selected = TreeView->currentItem())
        selected->addChild(NewPageNode(name));
    else
        TreeView->addTopLevelItem(NewPageNode(name));
    TreeViewSave();
    RichDataAdd(name);
}

void TFormQuillbrook::TreeMenu_RenameClick()
{
    if (QTreeWidgetItem* selected = TreeView->currentItem())
        TreeView->editItem(selected);
}

void TFormQuillbrook::TreeViewEdited(QTreeWidgetItem* node, QString& name)
{
    const QString oldName = node->text(0);
    // The stored tree cannot carry such a name: it would come back as another page.
    if (!IsStorablePageName(name)) {
        name = oldName;
        m_prompts.ShowTip(this, QStringLiteral("页面名称不能为空，不能以空格或制表符开头，也不能包含换行符。"));
        return;
    }
    for (QTreeWidgetItem* item : TreeOrder()) {
        if (item->text(0) == name) {
            name = oldName;
            if (item != node)
                TreeView->setCurrentItem(item);
            return;
        }
    }
    RequireNotebookFile();
    m_notebook.RenamePageRows(oldName, name);
    node->setText(0, name);
    TreeViewSave();
    if (CurrentPageName == oldName) {
        CurrentPageName = name;
        Activc_Page->setText(QStringLiteral("活动页面: ") + name);
    }
}

void TFormQuillbrook::TreeMenu_DeleleClick()
{
    const QList<QTreeWidgetItem*> selected = TreeView->selectedItems();
    if (selected.isEmpty())
        return;
    if (!m_prompts.AskOkCancel(this, QStringLiteral("警告"), QStringLiteral("确定要删除当前选中的页面吗？(包含子页面)"),
                               Prompts::Icon::Warning))
        return;
    RequireNotebookFile();
    const QList<QTreeWidgetItem*> order = TreeOrder();
    QStringList names;
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        if ((*it)->isSelected())
            CollectPageNames(*it, names);
    }
    for (const QString& name : names)
        m_notebook.DeletePageRows(name);

    if (selected.size() == 1) {
        // As a tree control does, the selection moves to a neighbour first: the page below,
        // else the one above, else the parent. The switch finds the deleted page's row gone.
        QTreeWidgetItem* node = selected.first();
        QTreeWidgetItem* parent = node->parent();
        const int index = parent ? parent->indexOfChild(node) : TreeView->indexOfTopLevelItem(node);
        const int count = parent ? parent->childCount() : TreeView->topLevelItemCount();
        auto sibling = [&](int i) { return parent ? parent->child(i) : TreeView->topLevelItem(i); };
        QTreeWidgetItem* neighbour = index + 1 < count ? sibling(index + 1) : index > 0 ? sibling(index - 1) : parent;
        TreeView->setCurrentItem(neighbour);
        delete node;
    } else {
        TreeView->setCurrentItem(nullptr);
        TreeView->clearSelection();
        const QList<QTreeWidgetItem*> remaining = TreeOrder();
        for (auto it = remaining.crbegin(); it != remaining.crend(); ++it) {
            // Descendants lie behind their page in tree order and are gone before it.
            if (names.contains((*it)->text(0)))
                delete *it;
        }
    }
    TreeViewSave();
    if (TreeView->selectedItems().isEmpty())
        ClearPageView();
}

void TFormQuillbrook::TreeViewSave()
{
    TreeLines lines;
    for (const QTreeWidgetItem* item : TreeOrder())
        lines.append({Depth(item), item->text(0)});
    m_notebook.SaveTree(lines);
}

void TFormQuillbrook::RichDataAdd(const QString& name)
{
    m_notebook.EnsurePageRow(name);
}

} // namespace qbk
