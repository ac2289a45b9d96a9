#pragma once

#include <QTextEdit>

#include <functional>

namespace qbk {

// The page editor: a rich-text editor whose document is stored as RTF.
class RichEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit RichEditor(QWidget* parent = nullptr);

    // The context menu is about to open.
    std::function<void(const QPoint&)> onContextMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace qbk
