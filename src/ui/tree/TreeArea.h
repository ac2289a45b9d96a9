#pragma once

class QMenu;
class QSplitter;
class QToolBar;
class QTreeWidgetItem;

namespace qbk {

class FindDialog;
class PageTree;
class RollUpPanel;
class TFormQuillbrook;

// The page tree's area: the tree panel (its tool bar and the tree), the tree's pop-up menu,
// and the tree's own state. It wires the tree's events to the window's handlers.
class TreeArea {
public:
    TreeArea(TFormQuillbrook& window, QSplitter* parent);

    RollUpPanel* Panel() const { return m_panel; }
    PageTree* Tree() const { return m_tree; }
    QMenu* Menu() const { return m_menu; }
    QToolBar* ToolBar() const { return m_toolBar; }
    // The modeless find dialog, made when first shown.
    FindDialog* Finder();
    bool HasFinder() const { return m_finder != nullptr; }

    bool AutoExpand() const { return m_autoExpand; }
    void SetAutoExpand(bool on) { m_autoExpand = on; }
    // Set while the window moves nodes itself: the selection changes then are no page switch.
    bool IsMoving() const { return m_moving; }
    void SetMoving(bool moving) { m_moving = moving; }

private:
    void BuildMenu();

    TFormQuillbrook& m_window;
    RollUpPanel* m_panel = nullptr;
    PageTree* m_tree = nullptr;
    QMenu* m_menu = nullptr;
    QToolBar* m_toolBar = nullptr;
    FindDialog* m_finder = nullptr;
    bool m_autoExpand = false;
    bool m_moving = false;
};

} // namespace qbk
