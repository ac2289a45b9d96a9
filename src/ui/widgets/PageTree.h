#pragma once

#include <QTreeWidget>

#include <functional>

namespace qbk {

// The page tree: one node per page, the node's text the page's name. Several nodes can be
// selected; dragging moves pages; files dropped from outside are handed on.
class PageTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit PageTree(QWidget* parent = nullptr);

    // Called when in-place editing ends with the text accepted, before the node takes it;
    // the handler may change the name (handing back the old one keeps it).
    std::function<void(QTreeWidgetItem*, QString&)> onEdited;
    // A page drag dropped on target (null for empty space), Alt held or not.
    std::function<void(QTreeWidgetItem*, bool)> onPageDrop;
    // Files dropped from outside, handed on once the drop has ended.
    std::function<void(const QStringList&)> onFilesDropped;
    // A click; Alt held or not.
    std::function<void(bool)> onClick;
    // The context menu is about to open.
    std::function<void(const QPoint&)> onContextMenu;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace qbk
