#include "AttachmentListView.h"

#include "ui/widgets/DropPaths.h"

#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace qbk {

namespace {

// Hands the typed name to the list's handler before the item takes it.
class RenameDelegate : public QStyledItemDelegate {
public:
    explicit RenameDelegate(AttachmentListView* list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        QListWidgetItem* item = m_list->itemFromIndex(index);
        if (!line || !item) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        QString name = line->text();
        if (m_list->onEdited)
            m_list->onEdited(item, name);
        if (index.isValid())
            model->setData(index, name, Qt::EditRole);
    }

private:
    AttachmentListView* m_list;
};

bool FromOutside(const QDropEvent* event, const QWidget* list)
{
    return event->source() != list && event->mimeData()->hasUrls();
}

} // namespace

AttachmentListView::AttachmentListView(QWidget* parent)
    : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setIconSize(QSize(96, 96));
    setGridSize(QSize(kPitch, kPitch));
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setWordWrap(true);
    // Every item takes one cell of the grid: its size need not be measured, which would cost
    // a text layout per item whenever the list is laid out again.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Names are edited only through the rename command; a double click opens.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setMouseTracking(true);
    setItemDelegate(new RenameDelegate(this));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QListWidget::itemDoubleClicked, this, [this] {
        if (onOpen)
            onOpen();
    });
    // Moves by the user (arrows, page steps, the slider), not range changes while items arrive.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        if (onScrolled)
            onScrolled();
    });
}

QListWidgetItem* AttachmentListView::ItemById(qint64 id) const
{
    for (int i = 0; i < count(); ++i) {
        if (IdOf(item(i)) == id)
            return item(i);
    }
    return nullptr;
}

qint64 AttachmentListView::IdOf(const QListWidgetItem* item)
{
    return item->data(kAttachmentIdRole).toLongLong();
}

void AttachmentListView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
        if (onOpen)
            onOpen();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void AttachmentListView::mouseMoveEvent(QMouseEvent* event)
{
    QListWidget::mouseMoveEvent(event);
    if (onMouseMove)
        onMouseMove();
}

void AttachmentListView::startDrag(Qt::DropActions)
{
    if (selectedItems().isEmpty() || !onDragOut)
        return;
    QMimeData* data = onDragOut();
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (QListWidgetItem* first = selectedItems().first())
        drag->setPixmap(first->icon().pixmap(iconSize() / 2));
    // The receiver moves the copies out of the temporary folder.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void AttachmentListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (FromOutside(event, this))
        event->acceptProposedAction();
    else
        event->ignore();
}

void AttachmentListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (FromOutside(event, this))
        event->acceptProposedAction();
    else
        event->ignore();
}

void AttachmentListView::dropEvent(QDropEvent* event)
{
    if (!FromOutside(event, this)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    HandOnDrop(this, onFilesDropped, LocalPaths(event->mimeData()));
}

} // namespace qbk
