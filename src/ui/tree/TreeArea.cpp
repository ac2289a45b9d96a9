/*
 * Builds the page panel: a roll-up panel holding a tool bar of window commands and the page tree,
 * the tree's pop-up menu with its shortcuts, and the find dialog on first use. Each tree event is
 * forwarded to a TFormQuillbrook handler inside m_window.Guarded. The current-item handler uses
 * m_moving to put the selection back when the shown page kept unsaved edits, without reacting to
 * its own change. Item states set as the menu opens are reset when it hides.
 */
#include "TreeArea.h"

#include "ui/tree/FindDialog.h"

#include "ui/widgets/Icons.h"
#include "ui/widgets/PageTree.h"
#include "ui/widgets/RichEditor.h"
#include "ui/widgets/RollUpPanel.h"
#include "ui/window/QuillbrookMain.h"

#include <QAction>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace qbk {

TreeArea::TreeArea(TFormQuillbrook& window, QSplitter* parent)
    : m_window(window)
{
    m_panel = new RollUpPanel(RollUpPanel::Direction::Sideways, QStringLiteral("页面"), parent);
    m_panel->setObjectName(QStringLiteral("ExPanelTree"));
    m_panel->setMinimumWidth(120);
    auto* body = new QWidget(m_panel);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolBar = new QToolBar(body);
    m_toolBar = toolBar;
    toolBar->setObjectName(QStringLiteral("TreeToolBar"));
    // Eight buttons fit the panel's width at this size.
    toolBar->setIconSize(QSize(16, 16));
    toolBar->setFixedHeight(25);
    // Tool actions get their window handler through MakeAction, with no shortcut, and use the hint
    // as tooltip.
    auto addTool = [&window, toolBar](const QString& name, const QString& hint, const QIcon& icon,
                                      void (TFormQuillbrook::*handler)()) {
        QAction* action = window.MakeAction(name, hint, {}, handler);
        action->setIcon(icon);
        action->setToolTip(hint);
        toolBar->addAction(action);
    };
    addTool(QStringLiteral("Tool_New"), QStringLiteral("新建"), ThemedIcon(QStringLiteral("document-new"), QStringLiteral("新")),
            &TFormQuillbrook::Menu_NewClick);
    addTool(QStringLiteral("Tool_Open"), QStringLiteral("打开"), ThemedIcon(QStringLiteral("document-open"), QStringLiteral("开")),
            &TFormQuillbrook::Menu_OpenClick);
    addTool(QStringLiteral("Tool_SetPass"), QStringLiteral("密码设置"),
            ThemedIcon(QStringLiteral("dialog-password"), QStringLiteral("密")), &TFormQuillbrook::Menu_SetPassClick);
    toolBar->addSeparator();
    addTool(QStringLiteral("Tool__Parent"), QStringLiteral("创建同级节点"),
            ThemedIcon(QStringLiteral("list-add"), QStringLiteral("+")), &TFormQuillbrook::TreeMenu_ParentClick);
    addTool(QStringLiteral("Tool__Child"), QStringLiteral("创建子节点"),
            ThemedIcon(QStringLiteral("go-down"), QStringLiteral("↳")), &TFormQuillbrook::TreeMenu_ChildClick);
    addTool(QStringLiteral("Tool_Delete"), QStringLiteral("删除当前选中所有页面"),
            ThemedIcon(QStringLiteral("edit-delete"), QStringLiteral("×"), QColor(0xb0, 0x3a, 0x2e)),
            &TFormQuillbrook::TreeMenu_DeleleClick);
    layout->addWidget(toolBar);

    m_tree = new PageTree(body);
    m_tree->setObjectName(QStringLiteral("TreeView"));
    layout->addWidget(m_tree, 1);
    m_panel->SetContent(body);
    // Double-clicking the caption rolls the panel up or out again.
    QObject::connect(m_panel, &RollUpPanel::CaptionDoubleClicked, m_panel, &RollUpPanel::ToggleRolled);

    QObject::connect(m_tree, &QTreeWidget::currentItemChanged, &window,
                     [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
                         // m_moving is set only while this slot puts the previous item back, so
                         // the nested signal that causes is ignored instead of switching pages
                         // again.
                         if (m_moving)
                             return;
                         m_window.Guarded([this, current] { m_window.TreeViewChange(current); });
                         // An editor still modified after a change of item means the old page was
                         // not stored.
                         if (m_window.m_richEdit->document()->isModified() && previous && current != previous) {
                             // The shown page could not be stored: it stays selected with its
                             // edit, so that no other page's name shows over it and the next
                             // switch tries again.
                             m_moving = true;
                             m_tree->setCurrentItem(previous);
                             m_moving = false;
                             return;
                         }
                         // Auto-expansion runs only after a switch that stayed.
                         m_window.ApplyAutoExpand(current, previous);
                     });
    // name is passed in and out. done stays false when the Guarded call did not run the rename to
    // its end, and then the node keeps its current name.
    m_tree->onEdited = [this](QTreeWidgetItem* node, QString& name) {
        bool done = false;
        m_window.Guarded([&] {
            m_window.TreeViewEdited(node, name);
            done = true;
        });
        // A rename that failed keeps the name the node has now.
        if (!done)
            name = node->text(0);
    };
    m_tree->onPageDrop = [this](QTreeWidgetItem* target, bool alt) {
        m_window.Guarded([&] { m_window.TreeViewDragDrop(target, alt); });
    };
    m_tree->onFilesDropped = [this](const QStringList& paths) {
        // The dropped paths reach the window through DropList. They are added first,
        // TreeViewMouseMove reads them, and the list is cleared once the handler returns.
        m_window.DropList += paths;
        m_window.Guarded([this] { m_window.TreeViewMouseMove(); });
        m_window.DropList.clear();
    };
    m_tree->onClick = [this](bool alt) { m_window.Guarded([&] { m_window.TreeViewClick(alt); }); };
    m_tree->onContextMenu = [this](const QPoint& at) {
        // TreeMenuPopup sets the item states before the menu opens at the point; BuildMenu's
        // aboutToHide reset undoes them.
        m_window.Guarded([this] { m_window.TreeMenuPopup(); });
        m_menu->exec(at);
    };
    BuildMenu();
}

void TreeArea::BuildMenu()
{
    m_menu = new QMenu(&m_window);
    m_menu->setObjectName(QStringLiteral("TreeMenu"));
    // Each item goes both into the menu and onto the tree widget, with WidgetWithChildrenShortcut,
    // so its key works while the tree has focus and the menu is closed.
    auto add = [this](const char* name, const QString& caption, const char* shortcut, void (TFormQuillbrook::*handler)()) {
        QAction* action =
            m_window.MakeAction(QString::fromLatin1(name), caption, QKeySequence(QString::fromLatin1(shortcut)), handler);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        m_tree->addAction(action);
        m_menu->addAction(action);
    };
    add("TreeMenu_Parent", QStringLiteral("创建同级节点(&P)"), "Ctrl+P", &TFormQuillbrook::TreeMenu_ParentClick);
    // TransferArea finds this item by name and inserts its file, folder and export items directly
    // after it.
    add("TreeMenu_Child", QStringLiteral("创建子节点(&B)"), "Ctrl+B", &TFormQuillbrook::TreeMenu_ChildClick);
    m_menu->addSeparator();
    add("TreeMenu_Rename", QStringLiteral("重命名(&R)"), "F2", &TFormQuillbrook::TreeMenu_RenameClick);
    add("TreeMenu_Delele", QStringLiteral("删除当前节点(&D)"), "Del", &TFormQuillbrook::TreeMenu_DeleleClick);
    m_menu->addSeparator();
    add("TreeMenu_Find", QStringLiteral("查找页面(&F)"), "Ctrl+F", &TFormQuillbrook::TreeMenu_FindClick);
    add("TreeMenu_FindNext", QStringLiteral("查找下一个(N)"), "F3", &TFormQuillbrook::TreeMenu_FindNextClick);
    // SearchArea::SetSearchable finds this action by its name to enable or disable it.
    add("TreeMenu_FindText", QStringLiteral("在页面内容中查找"), "Ctrl+Shift+F", &TFormQuillbrook::TreeMenu_FindTextClick);
    add("TreeMenu_Up", QStringLiteral("向上移动(&U)"), "F5", &TFormQuillbrook::TreeMenu_UpClick);
    add("TreeMenu_Down", QStringLiteral("向下移动(&I)"), "F6", &TFormQuillbrook::TreeMenu_DownClick);
    add("TreeMenu_Expand", QStringLiteral("自动伸展(&Q)"), "F4", &TFormQuillbrook::TreeMenu_ExpandClick);
    m_menu->addSeparator();
    add("TreeMenu_Mode", QStringLiteral("编辑模式(&M)"), "F11", &TFormQuillbrook::TreeMenu_ModeClick);
    // The states set as the menu opens are the menu's alone: once it closes every key works
    // again, and each handler checks its own preconditions.
    QObject::connect(m_menu, &QMenu::aboutToHide, m_menu, [this] {
        // This also re-enables the items TransferArea inserted into this menu.
        for (QAction* action : m_menu->actions())
            action->setEnabled(true);
    });
}

FindDialog* TreeArea::Finder()
{
    // The dialog is made on first request with the window as parent, then kept. Each Find Next
    // stores text and options in m_window.Find before FindDialogFind runs.
    if (!m_finder) {
        m_finder = new FindDialog(&m_window);
        m_finder->onFindNext = [this](const QString& text, bool down, bool matchCase, bool wholeWord) {
            m_window.Find = {text, down, matchCase, wholeWord};
            m_window.Guarded([this] { m_window.FindDialogFind(); });
        };
    }
    return m_finder;
}

} // namespace qbk
