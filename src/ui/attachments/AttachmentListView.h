#pragma once

#include <QListWidget>

#include <functional>

namespace qbk {

// The attachment list: large icons on a grid, several items selectable, names edited in place
// only when asked, items dragged out as files, files dropped in from other programs. What the
// user does is handed on through the callbacks; the list itself keeps no notebook state.
class AttachmentListView : public QListWidget {
    Q_OBJECT
public:
    // The grid every item sits on.
    static constexpr int kPitch = 155;

    explicit AttachmentListView(QWidget* parent = nullptr);

    // Enter (outside the in-place editor) and a double click.
    std::function<void()> onOpen;
    // In-place editing ended with the typed name; the handler may change it (handing back the
    // old one keeps it) before the item takes it.
    std::function<void(QListWidgetItem*, QString&)> onEdited;
    // Files dropped from another program, as local paths, handed on once the drop has ended.
    std::function<void(const QStringList&)> onFilesDropped;
    // A drag of the selected items begins: the data it carries (owned by the drag).
    std::function<QMimeData*()> onDragOut;
    // The mouse moved over the list; the user moved the scroll bar.
    std::function<void()> onMouseMove;
    std::function<void()> onScrolled;

    // The item with the row number, or none.
    QListWidgetItem* ItemById(qint64 id) const;
    static qint64 IdOf(const QListWidgetItem* item);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The data roles of an item: its row number and its information text.
inline constexpr int kAttachmentIdRole = Qt::UserRole;
inline constexpr int kAttachmentInfoRole = Qt::UserRole + 1;

} // namespace qbk
