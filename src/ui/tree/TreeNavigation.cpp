// Finding pages, moving them, and the tree's pop-up menu.
#include "app/QuillbrookMain.h"

#include "tree/FindDialog.h"
#include "tree/PageTree.h"

#include "storage/FuncUnit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>

namespace qbk {

namespace {

QString FoldAsciiLetters(QString text)
{
    for (QChar& c : text) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return text;
}

bool IsInSubtreeOf(const QTreeWidgetItem* node, const QTreeWidgetItem* root)
{
    for (const QTreeWidgetItem* p = node; p; p = p->parent()) {
        if (p == root)
            return true;
    }
    return false;
}

void CollectExpanded(QTreeWidgetItem* item, QList<QTreeWidgetItem*>& expanded)
{
    if (item->isExpanded())
        expanded.append(item);
    for (int i = 0; i < item->childCount(); ++i)
        CollectExpanded(item->child(i), expanded);
}

} // namespace

int TFormQuillbrook::PageIndexByName(const QString& name) const
{
    const QList<QTreeWidgetItem*> order = TreeOrder();
    for (int i = 0; i < order.size(); ++i) {
        if (order[i]->text(0) == name)
            return i;
    }
    return 0;
}

bool TFormQuillbrook::PageMatches(const QString& name) const
{
    const QString& text = Find.text;
    if (Find.wholeWord)
        return name == text || (!Find.matchCase && FoldAsciiLetters(name) == FoldAsciiLetters(text));
    if (text.isEmpty())
        return false;
    if (Find.matchCase)
        return name.contains(text);
    return FoldAsciiLetters(name).contains(FoldAsciiLetters(text));
}

void TFormQuillbrook::TreeMenu_FindClick()
{
    if (!m_findDialog) {
        auto* dialog = new FindDialog(this);
        dialog->onFindNext = [this](const QString& text, bool down, bool matchCase, bool wholeWord) {
            Find = {text, down, matchCase, wholeWord};
            Guarded([this] { FindDialogFind(); });
        };
        m_findDialog = dialog;
    }
    static_cast<FindDialog*>(m_findDialog)->SetOptions(Find.text, Find.down, Find.matchCase, Find.wholeWord);
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->activateWindow();
}

void TFormQuillbrook::TreeMenu_FindNextClick()
{
    // The dialog's current text and options, whether or not it is still open.
    if (m_findDialog) {
        const auto* dialog = static_cast<FindDialog*>(m_findDialog);
        Find = {dialog->Text(), dialog->Down(), dialog->MatchCase(), dialog->WholeWord()};
    }
    FindDialogFind();
}

void TFormQuillbrook::FindDialogFind()
{
    QTreeWidgetItem* selected = TreeView->currentItem();
    if (!selected)
        return;
    const QList<QTreeWidgetItem*> order = TreeOrder();
    const int start = int(order.indexOf(selected));
    const int step = Find.down ? 1 : -1;
    for (int i = start + step; i >= 0 && i < order.size(); i += step) {
        if (PageMatches(order[i]->text(0))) {
            TreeView->setCurrentItem(order[i]);
            TreeView->scrollToItem(order[i]);
            return;
        }
    }
}

void TFormQuillbrook::MovePage(QTreeWidgetItem* page, QTreeWidgetItem* newParent, int index)
{
    // A move keeps the selection, the shown page and the open branches as they were.
    QTreeWidgetItem* current = TreeView->currentItem();
    const QList<QTreeWidgetItem*> selected = TreeView->selectedItems();
    QList<QTreeWidgetItem*> expanded;
    CollectExpanded(page, expanded);
    m_movingPages = true;
    QTreeWidgetItem* oldParent = page->parent();
    if (oldParent)
        oldParent->removeChild(page);
    else
        TreeView->takeTopLevelItem(TreeView->indexOfTopLevelItem(page));
    if (newParent)
        newParent->insertChild(std::clamp(index, 0, newParent->childCount()), page);
    else
        TreeView->insertTopLevelItem(std::clamp(index, 0, TreeView->topLevelItemCount()), page);
    for (QTreeWidgetItem* item : expanded)
        item->setExpanded(true);
    if (newParent)
        newParent->setExpanded(true);
    if (current)
        TreeView->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    TreeView->clearSelection();
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
    m_movingPages = false;
}

void TFormQuillbrook::TreeMenu_UpClick()
{
    QTreeWidgetItem* page = TreeView->currentItem();
    if (!page)
        return;
    QTreeWidgetItem* parent = page->parent();
    const int index = parent ? parent->indexOfChild(page) : TreeView->indexOfTopLevelItem(page);
    if (index <= 0)
        return;
    MovePage(page, parent, index - 1);
}

void TFormQuillbrook::TreeMenu_DownClick()
{
    QTreeWidgetItem* page = TreeView->currentItem();
    if (!page)
        return;
    QTreeWidgetItem* parent = page->parent();
    const int count = parent ? parent->childCount() : TreeView->topLevelItemCount();
    const int index = parent ? parent->indexOfChild(page) : TreeView->indexOfTopLevelItem(page);
    if (index + 1 >= count)
        return;
    MovePage(page, parent, index + 1);
}

void TFormQuillbrook::TreeMenu_ExpandClick()
{
    AutoExpand = !AutoExpand;
}

void TFormQuillbrook::TreeViewDragDrop(QTreeWidgetItem* target, bool altDown)
{
    QStringList names;
    for (QTreeWidgetItem* item : TreeOrder()) {
        if (item->isSelected())
            names << item->text(0);
    }
    const QString targetName = target ? target->text(0) : QString();
    for (const QString& name : names) {
        QTreeWidgetItem* page = TreeOrder().value(PageIndexByName(name));
        if (!page)
            continue;
        if (!target) {
            MovePage(page, nullptr, TreeView->topLevelItemCount());
            continue;
        }
        QTreeWidgetItem* destination = TreeOrder().value(PageIndexByName(targetName));
        // Never into the page's own subtree; a page dropped on itself stays.
        if (!destination || IsInSubtreeOf(destination, page))
            continue;
        if (altDown) {
            MovePage(page, destination, destination->childCount());
        } else {
            QTreeWidgetItem* parent = destination->parent();
            // Take the page out first, so the target's index is counted without it.
            const int pageIndex = page->parent() ? page->parent()->indexOfChild(page)
                                                 : TreeView->indexOfTopLevelItem(page);
            const bool sameList = page->parent() == parent;
            int index = parent ? parent->indexOfChild(destination) : TreeView->indexOfTopLevelItem(destination);
            if (sameList && pageIndex < index)
                --index;
            MovePage(page, parent, index);
        }
    }
}

void TFormQuillbrook::TreeViewClick(bool altDown)
{
    QTreeWidgetItem* page = TreeView->currentItem();
    if (altDown && page)
        QApplication::clipboard()->setText(page->text(0));
}

void TFormQuillbrook::TreeViewMouseMove()
{
    if (DropList.size() == 1 && LowerExt(DropList.first()) == QStringLiteral(".qbk")) {
        const QString path = DropList.first();
        DropList.clear();
        FlushNotebook();
        ConnectedData(path, QString());
    }
    // Files that become pages arrive with the import of files and folders; until then the
    // tree takes only a single notebook file.
    DropList.clear();
}

void TFormQuillbrook::TreeMenuPopup()
{
    const bool hasFile = HasNotebookFile();
    const bool hasPage = TreeView->currentItem() != nullptr;
    const bool several = TreeOrder().size() > 1;
    auto enable = [this](const char* name, bool on) {
        if (auto* action = findChild<QAction*>(QString::fromLatin1(name)))
            action->setEnabled(on);
    };
    enable("TreeMenu_Parent", hasFile);
    enable("TreeMenu_Child", hasFile);
    enable("TreeMenu_Delele", hasPage);
    enable("TreeMenu_Rename", hasPage);
    enable("TreeMenu_Up", hasPage);
    enable("TreeMenu_Down", hasPage);
    enable("TreeMenu_Find", several);
    enable("TreeMenu_FindNext", several);
    enable("TreeMenu_Expand", several);
}

void TFormQuillbrook::ApplyAutoExpand(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (!AutoExpand || !current)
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
