/*
 * A QTreeWidget set up for the page tree: one hidden-header column, extended selection, drag and
 * drop within the tree, and files dropped from outside. Events go out through PageTree's
 * std::function members, and each unset one is skipped. An in-place rename passes through
 * RenameDelegate to onEdited before the node takes the text. A drag of its own nodes reports the
 * target to onPageDrop, leaving the moving to the handler. Dropped file paths reach onFilesDropped
 * only after the drop has returned.
 */
#include "PageTree.h"

#include "ui/widgets/DropPaths.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QUrl>

namespace qbk {

namespace {

// Hands the typed name to the tree's handler before the node takes it.
class RenameDelegate : public QStyledItemDelegate {
public:
    explicit RenameDelegate(PageTree* tree)
        : QStyledItemDelegate(tree)
        , m_tree(tree)
    {
    }

    // Editors other than a line edit, and indexes without a node, get the default behaviour. name
    // goes to onEdited by reference, and whatever the handler leaves in it is what the model
    // stores.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        QTreeWidgetItem* item = m_tree->itemFromIndex(index);
        if (!line || !item) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        QString name = line->text();
        if (m_tree->onEdited)
            m_tree->onEdited(item, name);
        // The handler may have removed or moved the node; look it up again by its index.
        if (index.isValid())
            model->setData(index, name, Qt::EditRole);
    }

private:
    PageTree* m_tree;
};

bool AltHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers & Qt::AltModifier;
}

} // namespace

PageTree::PageTree(QWidget* parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing starts on a click on an already selected node or on the platform's edit key, not on
    // a double click.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setIndentation(19);
    setMouseTracking(true);
    setItemDelegate(new RenameDelegate(this));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    header()->setStretchLastSection(true);
}

// Drags carrying URLs are accepted from any source. Others get the default handling.
void PageTree::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    QTreeWidget::dragEnterEvent(event);
}

// Drags of the tree's own nodes always report a move. Drags from elsewhere that carry no URLs are
// refused.
void PageTree::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    if (event->source() == this) {
        // Pages may be dropped anywhere over the tree.
        QTreeWidget::dragMoveEvent(event);
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    event->ignore();
}

void PageTree::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (event->source() == this) {
        // A null target, from a drop on empty space, is passed on as is.
        QTreeWidgetItem* target = itemAt(event->position().toPoint());
        const bool alt = AltHeld(event->modifiers());
        // The window moves the nodes itself; the view must not move them again.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (onPageDrop)
            onPageDrop(target, alt);
        return;
    }
    if (data->hasUrls()) {
        event->acceptProposedAction();
        HandOnDrop(this, onFilesDropped, LocalPaths(event->mimeData()));
        return;
    }
    event->ignore();
}

void PageTree::mouseReleaseEvent(QMouseEvent* event)
{
    // The base handler runs first, so selection and current-node changes from the release are done
    // before onClick reads them.
    QTreeWidget::mouseReleaseEvent(event);
    if (onClick)
        onClick(AltHeld(event->modifiers()));
}

void PageTree::contextMenuEvent(QContextMenuEvent* event)
{
    // The tree never shows a menu of its own. Without a handler, a right click does nothing.
    if (onContextMenu)
        onContextMenu(event->globalPos());
}

} // namespace qbk
