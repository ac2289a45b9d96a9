/*
 * Builds the tree menu's import and export items and tool buttons, and runs each import or export
 * between the page tree and the notebook core. Every trigger goes through m_window.Guarded. The
 * file and folder commands prompt for paths and lead into AddFileUnits. AddFileUnits stores the
 * shown page, stops the attachment loader, and lets ImportPaths extend a local copy of the tree
 * model. It then adds the new rows to the widget tree with BuildTree, and restarts the loader
 * itself unless the selection moved to another page. Exports also store first, then pass the
 * selected rows to ExportPages with a progress callback.
 */
#include "TransferArea.h"

#include "ui/widgets/Icons.h"
#include "ui/widgets/PageTree.h"
#include "ui/window/QuillbrookMain.h"

#include "notebook/Export.h"
#include "notebook/Import.h"
#include "storage/Errors.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace qbk {

namespace {

// ReportSkipped lists at most this many unexpected skips: with 13 of them, 10 lines are shown,
// followed by one line with the total of 13.
constexpr int kSkippedShown = 10;

// Gives the text shown after a skipped path; a value outside the listed cases gives an empty
// string.
QString SkipReason(SkippedPath::Reason reason)
{
    switch (reason) {
    case SkippedPath::Reason::NameTaken: return QStringLiteral("页面树里已有同名页面");
    case SkippedPath::Reason::NameNotStorable: return QStringLiteral("名称不能作为页面名称");
    case SkippedPath::Reason::HeldByOldRows: return QStringLiteral("笔记本里还存有以前同名页面的内容");
    case SkippedPath::Reason::FolderLink: return QStringLiteral("指向文件夹的链接不会被跟随");
    case SkippedPath::Reason::NotAFile: return QStringLiteral("不是普通文件或文件夹");
    }
    return {};
}

// The action in menu that follows the one named name; null at the end or when there is none.
QAction* ActionAfter(const QWidget* menu, const QString& name)
{
    const QList<QAction*> actions = menu->actions();
    // The loop stops one short of the last action, so actions[i + 1] stays in range. When the name
    // is missing or names the last action, the result is null, and insertActions with a null
    // anchor appends at the end.
    for (qsizetype i = 0; i + 1 < actions.size(); ++i) {
        if (actions[i]->objectName() == name)
            return actions[i + 1];
    }
    return nullptr;
}

} // namespace

TransferArea::TransferArea(TFormQuillbrook& window, Notebook& notebook, Prompts& prompts, QMenu* treeMenu,
                           QToolBar* treeTools)
    : m_window(window)
    , m_notebook(notebook)
    , m_prompts(prompts)
    , m_tree(window.m_treeView)
{
    // The slot's context object is the window, so the connection, whose lambda captures this, ends
    // when the window is destroyed.
    QAction* file = AddAction("TreeMenu_File", QStringLiteral("从文件创建(&G)"), "Ctrl+G");
    QObject::connect(file, &QAction::triggered, &m_window, [this] { m_window.Guarded([this] { TreeMenu_FileClick(); }); });
    QAction* folder = AddAction("TreeMenu_Folder", QStringLiteral("从文件夹创建(&E)"), "Ctrl+E");
    QObject::connect(folder, &QAction::triggered, &m_window,
                     [this] { m_window.Guarded([this] { TreeMenu_FolderClick(); }); });

    // The submenu belongs to the window. Its menu action gets its own name, TreeMenu_Put, so it
    // can be enabled like the other items.
    auto* put = new QMenu(QStringLiteral("数据导出(&S)"), &m_window);
    put->setObjectName(QStringLiteral("TreeMenu_PutMenu"));
    put->menuAction()->setObjectName(QStringLiteral("TreeMenu_Put"));
    const struct {
        const char* name;
        QString caption;
        const char* shortcut;
        ExportKind kind;
    } exports[] = {
        {"TreeMenu_ToRTF", QStringLiteral("导出文档(&J)"), "Ctrl+J", ExportKind::Documents},
        {"TreeMenu_ToDir", QStringLiteral("导出附件(&K)"), "Ctrl+K", ExportKind::Attachments},
        {"TreeMenu_ToAll", QStringLiteral("导出文档和附件(&L)"), "Ctrl+L", ExportKind::All},
    };
    for (const auto& item : exports) {
        QAction* action = AddAction(item.name, item.caption, item.shortcut);
        // The kind travels as an int tag to match TreeMenu_ToRTFClick's signature, which checks
        // the range again before use.
        const int tag = int(item.kind);
        QObject::connect(action, &QAction::triggered, &m_window,
                         [this, tag] { m_window.Guarded([this, tag] { TreeMenu_ToRTFClick(tag); }); });
        // Through AddAction each export action is also on the tree widget, so its shortcut works
        // without opening the submenu.
        put->addAction(action);
    }
    // The file, folder and export items go directly after TreeMenu_Child, or at the end of the
    // menu when it is absent.
    treeMenu->insertActions(ActionAfter(treeMenu, QStringLiteral("TreeMenu_Child")), {file, folder, put->menuAction()});
    // The pop-up disables what does not apply while it is open; the keys must not stay dead
    // afterwards, when it may apply again. Each command checks its own preconditions.
    QObject::connect(treeMenu, &QMenu::aboutToHide, put, [file, folder, put] {
        file->setEnabled(true);
        folder->setEnabled(true);
        put->menuAction()->setEnabled(true);
    });

    // No member handler is passed to MakeAction; the trigger is connected below instead, because
    // these commands belong to this class and not to the window.
    QAction* fileTool = m_window.MakeAction(QStringLiteral("Tool_File"), QStringLiteral("从文件创建"), {}, nullptr);
    fileTool->setIcon(ThemedIcon(QStringLiteral("text-x-generic"), QStringLiteral("文")));
    QObject::connect(fileTool, &QAction::triggered, &m_window,
                     [this] { m_window.Guarded([this] { TreeMenu_FileClick(); }); });
    QAction* folderTool = m_window.MakeAction(QStringLiteral("Tool_Folder"), QStringLiteral("从文件夹创建"), {}, nullptr);
    folderTool->setIcon(ThemedIcon(QStringLiteral("folder-open"), QStringLiteral("夹")));
    QObject::connect(folderTool, &QAction::triggered, &m_window,
                     [this] { m_window.Guarded([this] { TreeMenu_FolderClick(); }); });
    for (QAction* tool : {fileTool, folderTool})
        tool->setToolTip(tool->text());
    // The two buttons go after Tool__Child, or at the end of the tool bar without it.
    treeTools->insertActions(ActionAfter(treeTools, QStringLiteral("Tool__Child")), {fileTool, folderTool});
}

// Makes a named action with its shortcut through the window and puts it on the tree widget, so its
// key works while the tree or a child of it has focus. The caller adds it to a menu.
QAction* TransferArea::AddAction(const char* name, const QString& caption, const char* shortcut)
{
    QAction* action = m_window.MakeAction(QString::fromLatin1(name), caption, QKeySequence(QString::fromLatin1(shortcut)),
                                          nullptr);
    // The tree's keys: each acts for the tree when it has the keyboard focus.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_tree->addAction(action);
    return action;
}

// Without a notebook file this does nothing. The page selected afterwards is the one
// PageNameForPath gives for the last chosen path.
void TransferArea::TreeMenu_FileClick()
{
    if (!m_window.HasNotebookFile())
        return;
    // A notebook that cannot be changed says so before the user picks anything.
    m_notebook.RequireWritable();
    const QStringList chosen =
        m_prompts.OpenFileNames(&m_window, QStringLiteral("选择文件"), QStringLiteral("All files|*.*"), true);
    // An empty list means the dialog was cancelled, and nothing is imported.
    if (chosen.isEmpty())
        return;
    AddFileUnits(chosen, PageNameForPath(chosen.last()));
}

void TransferArea::TreeMenu_FolderClick()
{
    if (!m_window.HasNotebookFile())
        return;
    m_notebook.RequireWritable();
    // Subfolders are imported too, as child pages, whatever the prompt says.
    const QString folder =
        m_prompts.BrowseForFolder(&m_window, QStringLiteral("选择需要导入的文件夹(不包含子文件夹)！"));
    if (folder.isEmpty())
        return;
    // The folder is the single path, and its own page is selected afterwards.
    AddFileUnits({folder}, PageNameForPath(folder));
}

void TransferArea::AddFileUnits(const QStringList& paths, const QString& select)
{
    if (paths.isEmpty())
        return;
    // The shown page is stored first: the import is one long transaction, and nothing of the
    // editor's should be waiting to be stored inside it.
    if (!m_window.FlushNotebook())
        return;
    // tree is a local model that ImportPaths extends; the widget tree changes only through
    // showNewPages. parentIndex is the current item's row in tree order, or -1 without one.
    QTreeWidgetItem* parent = m_tree->currentItem();
    const QList<QTreeWidgetItem*> order = m_window.TreeOrder();
    PageTreeModel tree = m_window.TreeModel();
    const int parentIndex = parent ? int(order.indexOf(parent)) : -1;
    // New rows start where the parent's subtree ends, or at the end of the tree: if the parent's
    // subtree ends just before row 5, position is 5.
    const int position = parent ? tree.SubtreeEnd(parentIndex) : tree.Count();
    // The count after the import minus this count is the number of rows the import added.
    const int before = tree.Count();
    // The loader reads on a connection of its own, which the import's writes would block.
    m_window.StopAttachmentLoader();

    // The pages stored so far join the tree, whatever the outcome; the shown page's list is
    // loaded again unless another page gets shown.
    auto showNewPages = [&] {
        TreeLines lines;
        // Levels become relative to the parent's children: with the parent at level 1, base is 2,
        // and a new row at level 3 becomes line level 1.
        const int base = parent ? tree.LevelAt(parentIndex) + 1 : 0;
        // With 3 rows added at position 5, rows 5, 6 and 7 are passed to BuildTree.
        for (int i = position; i < position + tree.Count() - before; ++i)
            lines.append({tree.LevelAt(i) - base, tree.NameAt(i)});
        m_window.BuildTree(lines, parent);
    };
    ImportResult result;
    {
        // The progress window exists only inside this block, so it is gone before a tip or a
        // rethrown error appears.
        std::unique_ptr<Progress> progress = m_prompts.ShowProgress(&m_window, QStringLiteral("导入文件和文件夹"));
        const TransferProgressFn report = [&progress](const TransferProgress& at) {
            // While at.total is 0 the import is still looking over the paths; after that it counts
            // done of total. Update's result is returned to the import.
            const QString text = at.total == 0 ? QStringLiteral("正在查看：%1").arg(at.path)
                                               : QStringLiteral("正在导入（%1/%2）：%3").arg(at.done).arg(at.total).arg(at.path);
            return progress->Update(at.done, at.total, text);
        };
        try {
            result = ImportPaths(m_notebook, tree, parentIndex, paths, report);
        } catch (const ImportError& error) {
            // On an ImportError the progress window closes first. The pages already stored join
            // the tree when the error says some were, the loader restarts, and the error goes on
            // to the caller.
            progress.reset();
            if (error.stored())
                showNewPages();
            m_window.StartAttachmentLoader();
            throw;
        } catch (...) {
            // Any other exception restarts the loader and leaves the tree as it is.
            m_window.StartAttachmentLoader();
            throw;
        }
    }
    showNewPages();
    // After a cancel nothing is selected, and the tip counts the pages and files that were kept.
    if (result.cancelled) {
        m_window.StartAttachmentLoader();
        m_prompts.ShowTip(&m_window, result.pages > 0
                                         ? QStringLiteral("导入已取消。已经导入的 %1 个页面和 %2 个文件已保存。")
                                               .arg(result.pages)
                                               .arg(result.files)
                                         : QStringLiteral("导入已取消，没有导入任何内容。"));
        return;
    }
    ReportSkipped(result);
    QTreeWidgetItem* shown = m_tree->currentItem();
    SelectUnit(select);
    // If SelectUnit switched pages, that switch reloads the list, so the loader is started here
    // only when the current item stayed the same.
    if (m_tree->currentItem() == shown)
        m_window.StartAttachmentLoader();
}

void TransferArea::ReportSkipped(const ImportResult& result)
{
    QStringList lines;
    int unexpected = 0;
    // Name clashes are neither listed nor counted. Every other skip is counted, but only the first
    // kSkippedShown are listed.
    for (const SkippedPath& skipped : result.skipped) {
        if (skipped.reason == SkippedPath::Reason::NameTaken)
            continue;
        if (++unexpected <= kSkippedShown)
            lines << QStringLiteral("%1（%2）").arg(skipped.path, SkipReason(skipped.reason));
    }
    // With no skips, or only name clashes, no tip is shown.
    if (unexpected == 0)
        return;
    if (unexpected > kSkippedShown)
        lines << QStringLiteral("……共 %1 个").arg(unexpected);
    m_prompts.ShowTip(&m_window, QStringLiteral("以下文件或文件夹没有导入：\n") + lines.join(u'\n'));
}

void TransferArea::SelectUnit(const QString& name)
{
    // setCurrentItem sets off the tree's currentItemChanged handling, so selecting here is also a
    // page switch.
    for (QTreeWidgetItem* node : m_window.TreeOrder()) {
        if (node->text(0) == name) {
            m_tree->setCurrentItem(node);
            m_tree->scrollToItem(node);
            return;
        }
    }
}

void TransferArea::TreeMenu_ToRTFClick(int tag)
{
    // The shown page's edits and the tree are stored first, so that the export sees them.
    if (!m_window.FlushNotebook())
        return;
    const QList<QTreeWidgetItem*> order = m_window.TreeOrder();
    QList<int> pages;
    // pages holds the row numbers of the selected items, in tree order and ascending; ExportPages
    // reads them against TreeModel.
    for (int i = 0; i < order.size(); ++i) {
        if (order[i]->isSelected())
            pages << i;
    }
    // The tag is checked after the store. With no selection, or a tag outside Documents..All,
    // nothing happens.
    if (pages.isEmpty() || tag < int(ExportKind::Documents) || tag > int(ExportKind::All))
        return;
    const QString folder = m_prompts.BrowseForFolder(&m_window, QStringLiteral("选择导出位置(按目录结构导出)！"));
    if (folder.isEmpty())
        return;
    ExportResult result;
    {
        std::unique_ptr<Progress> progress = m_prompts.ShowProgress(&m_window, QStringLiteral("数据导出"));
        const TransferProgressFn report = [&progress](const TransferProgress& at) {
            return progress->Update(
                at.done, at.total, QStringLiteral("正在导出（%1/%2）：%3").arg(at.done).arg(at.total).arg(at.path));
        };
        try {
            result = ExportPages(m_notebook, m_window.TreeModel(), pages, folder, ExportKind(tag), report);
        } catch (const Error& error) {
            throw Error(error.message() + QStringLiteral("\n已经写出的文件保留在“%1”中。").arg(folder));
        }
    }
    // A cancel keeps what was written, and the tip gives how many files were written and where.
    if (result.cancelled) {
        m_prompts.ShowTip(&m_window, QStringLiteral("导出已取消。已经写出的 %1 个文件保留在“%2”中。").arg(result.files).arg(folder));
        return;
    }
    m_prompts.ShowTip(&m_window, QStringLiteral("导出完成！"));
}

} // namespace qbk
