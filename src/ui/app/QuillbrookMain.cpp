/*
 * Builds the main window and runs its start and close. The constructor creates the menus, tree
 * panel, editor and attachment panel, status bar and context menus. It wires each action and tree
 * callback through Guarded, so that an Error or std::exception thrown by a handler becomes an
 * error box. FormCreate chooses what to show first. Closing runs FormClose once: it stops the
 * attachment loader, saves the notebook, removes the temp folder, writes the file type into the
 * user's data folder and closes the notebook, in that order.
 */
#include "QuillbrookMain.h"

#include "FileAssociation.h"
#include "Icons.h"
#include "RollUpPanel.h"
#include "WindowTexts.h"

#include "attachments/AttachmentArea.h"
#include "editor/RichEditor.h"
#include "tree/PageTree.h"

#include "document/Rtf.h"
#include "storage/Constants.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace qbk {

namespace {

// Opens a status bar panel's link on a click.
class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, std::function<void()> onClick, QWidget* parent)
        : QLabel(text, parent)
        , m_onClick(std::move(onClick))
    {
        setAlignment(Qt::AlignCenter);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The base handler runs first, and the callback runs only when one was given.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

// The temp folder is worked out from the options parameter. m_options only receives the moved
// value later in this list.
TFormQuillbrook::TFormQuillbrook(Prompts& prompts, WindowOptions options, QWidget* parent)
    : QMainWindow(parent)
    , TempFolderPath(options.tempFolder.isEmpty() ? TempFolder::NameForNow() : options.tempFolder)
    , m_prompts(prompts)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("TFormQuillbrook"));
    setWindowTitle(kAppTitle);
    setWindowIcon(ProgramIcon());
    // Defaulting dataHome here means FormClose's file-type registration always has a folder to
    // write into.
    if (m_options.dataHome.isEmpty())
        m_options.dataHome = DefaultDataHome();
    HelpNotebookPath = m_options.helpNotebookPath;
    if (HelpNotebookPath.isEmpty())
        HelpNotebookPath = QFileInfo(m_options.programPath).absolutePath() + QStringLiteral("/qbkhelp.qbk");

    // Build order matters. BuildMenus creates Menu_SaveAs, Menu_Comp and Menu_SetPass, which
    // SetNotebookMenusEnabled uses below. BuildTreeMenu adds its actions to TreeView, so
    // BuildTreePanel must run first. The tree's change handler reads RichEdit, which
    // BuildDataPanel creates.
    BuildMenus();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    Tree_Edit_Splitter = new QSplitter(Qt::Horizontal, central);
    Tree_Edit_Splitter->setObjectName(QStringLiteral("Tree_Edit_Splitter"));
    Tree_Edit_Splitter->setHandleWidth(10);
    Tree_Edit_Splitter->setChildrenCollapsible(false);
    layout->addWidget(Tree_Edit_Splitter);
    setCentralWidget(central);
    BuildTreePanel();
    BuildDataPanel();
    BuildStatusBar();
    BuildTreeMenu();
    BuildEditorMenus();
    // On resize the tree pane keeps its width and the editor side takes the change.
    Tree_Edit_Splitter->setStretchFactor(0, 0);
    Tree_Edit_Splitter->setStretchFactor(1, 1);

    // The menu bar and status bar heights are added so that the central area starts 518 px tall.
    resize(792, 518 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    setMinimumSize(740, 540);
    // The tree gets 220 px and the 10 px handle sits between the panes. At the initial width of
    // 792, the editor side gets 792 - 230 = 562 px.
    Tree_Edit_Splitter->setSizes({220, width() - 230});
    // Centres the window on the primary screen's available area. The window is not moved when
    // there is no screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowOpacity(kFormOpacity);
    SetNotebookMenusEnabled(false);
    ClearPageView();
}

TFormQuillbrook::~TFormQuillbrook() = default;

// The window is the action's parent, so it owns the action. With a null handler nothing is
// connected, and the caller connects its own slot. With a handler, every trigger runs through
// Guarded.
QAction* TFormQuillbrook::MakeAction(const QString& objectName, const QString& caption, const QKeySequence& shortcut,
                                     void (TFormQuillbrook::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(objectName);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    return action;
}

void TFormQuillbrook::BuildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("  文件(&F)"));
    file->setObjectName(QStringLiteral("Menu_File"));
    file->addAction(MakeAction(QStringLiteral("Menu_New"), QStringLiteral("新建(&N)"), QKeySequence(QStringLiteral("Ctrl+N")),
                               &TFormQuillbrook::Menu_NewClick));
    file->addAction(MakeAction(QStringLiteral("Menu_Open"), QStringLiteral("打开(&O)"), QKeySequence(QStringLiteral("Ctrl+O")),
                               &TFormQuillbrook::Menu_OpenClick));
    Menu_SaveAs = MakeAction(QStringLiteral("Menu_SaveAs"), QStringLiteral("另存为(&S)"), {}, &TFormQuillbrook::Menu_SaveAsClick);
    file->addAction(Menu_SaveAs);
    file->addSeparator();
    Menu_Comp = MakeAction(QStringLiteral("Menu_Comp"), QStringLiteral("压缩整理(&Z)"), {}, &TFormQuillbrook::Menu_CompClick);
    file->addAction(Menu_Comp);
    Menu_SetPass = MakeAction(QStringLiteral("Menu_SetPass"), QStringLiteral("密码设置(&P)"), {},
                              &TFormQuillbrook::Menu_SetPassClick);
    file->addAction(Menu_SetPass);
    file->addSeparator();
    file->addAction(MakeAction(QStringLiteral("Menu_Exit"), QStringLiteral("退出(&X)"), {}, &TFormQuillbrook::Menu_ExitClick));

    QMenu* help = menuBar()->addMenu(QStringLiteral("  帮助(&H)"));
    help->setObjectName(QStringLiteral("Menu_Help"));
    // The link actions pass no handler to MakeAction. Each one captures its tag for
    // Menu_LinkClick, which maps tags 1 to 4 to the four links, and also stores the tag as the
    // action's data.
    auto addLink = [this, help](const QString& name, const QString& caption, const QKeySequence& shortcut, int tag) {
        auto* action = MakeAction(name, caption, shortcut, nullptr);
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag] { Guarded([this, tag] { Menu_LinkClick(tag); }); });
        help->addAction(action);
    };
    addLink(QStringLiteral("Menu_Link"), QStringLiteral("官方网站(&W)"), QKeySequence(QStringLiteral("Ctrl+W")), 1);
    addLink(QStringLiteral("Menu_bbs"), QStringLiteral("官方论坛(&B)"), {}, 2);
    addLink(QStringLiteral("Menu_Tool"), m_options.links.otherToolCaption, {}, 3);
    addLink(QStringLiteral("Menu_More"), QStringLiteral("更多软件(&O)"), {}, 4);
    auto* upgrade = MakeAction(QStringLiteral("Menu_Updata"), QStringLiteral("数据升级(->3.X)"), {}, nullptr);
    connect(upgrade, &QAction::triggered, this, [this] {
        m_prompts.ShowTip(this, QStringLiteral("本版本尚不能升级 2.x 格式的数据文件。"));
    });
    help->addAction(upgrade);
}

void TFormQuillbrook::BuildTreePanel()
{
    ExPanelTree = new RollUpPanel(RollUpPanel::Direction::Sideways, QStringLiteral("页面"), Tree_Edit_Splitter);
    ExPanelTree->setObjectName(QStringLiteral("ExPanelTree"));
    ExPanelTree->setMinimumWidth(120);
    auto* body = new QWidget(ExPanelTree);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolBar = new QToolBar(body);
    toolBar->setObjectName(QStringLiteral("TreeToolBar"));
    toolBar->setIconSize(QSize(18, 18));
    toolBar->setFixedHeight(25);
    auto addTool = [this, toolBar](const QString& name, const QString& hint, const QIcon& icon,
                                   void (TFormQuillbrook::*handler)()) {
        QAction* action = MakeAction(name, hint, {}, handler);
        action->setIcon(icon);
        action->setToolTip(hint);
        toolBar->addAction(action);
        return action;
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

    TreeView = new PageTree(body);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    layout->addWidget(TreeView, 1);
    ExPanelTree->SetContent(body);
    // Double-clicking the caption rolls the panel up or down.
    connect(ExPanelTree, &RollUpPanel::CaptionDoubleClicked, ExPanelTree, &RollUpPanel::ToggleRolled);

    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
        // Setting the current item back below makes the tree emit this signal again. The flag
        // makes that nested call return at once.
        if (m_movingPages)
            return;
        // TreeViewChange stores the shown page before showing the new one. If storing fails,
        // Guarded shows the error and the editor's document stays modified, which the test below
        // detects.
        Guarded([this, current] { TreeViewChange(current); });
        if (RichEdit->document()->isModified() && previous && current != previous) {
            // The shown page could not be stored: it stays selected with its edit, so that
            // nothing shows another page's name over it and the next switch tries again.
            m_movingPages = true;
            TreeView->setCurrentItem(previous);
            m_movingPages = false;
            return;
        }
        // Auto-expand is applied only after a switch that went through.
        ApplyAutoExpand(current, previous);
    });
    TreeView->onEdited = [this](QTreeWidgetItem* node, QString& name) {
        // done stays false when TreeViewEdited throws, because Guarded catches the error and shows
        // it.
        bool done = false;
        Guarded([&] {
            TreeViewEdited(node, name);
            done = true;
        });
        // A rename that failed keeps the name the node has now.
        if (!done)
            name = node->text(0);
    };
    TreeView->onPageDrop = [this](QTreeWidgetItem* target, bool alt) {
        Guarded([&] { TreeViewDragDrop(target, alt); });
    };
    // DropList holds the dropped paths only for the duration of TreeViewMouseMove. It is cleared
    // afterwards even when that call failed, since Guarded does not rethrow.
    TreeView->onFilesDropped = [this](const QStringList& paths) {
        DropList = paths;
        Guarded([this] { TreeViewMouseMove(); });
        DropList.clear();
    };
    TreeView->onClick = [this](bool alt) { Guarded([&] { TreeViewClick(alt); }); };
    TreeView->onContextMenu = [this](const QPoint& at) {
        // The menu is prepared first and is still shown when preparing it fails.
        Guarded([this] { TreeMenuPopup(); });
        TreeMenu->exec(at);
    };
}

void TFormQuillbrook::BuildDataPanel()
{
    Splitter1 = new QSplitter(Qt::Vertical, Tree_Edit_Splitter);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    // Splitter1 also serves as DataPanel. The second setObjectName replaces "Splitter1", so a
    // lookup by object name finds this widget only as "DataPanel".
    DataPanel = Splitter1;
    DataPanel->setObjectName(QStringLiteral("DataPanel"));

    RichPanel = new QWidget(Splitter1);
    RichPanel->setObjectName(QStringLiteral("RichPanel"));
    auto* richLayout = new QVBoxLayout(RichPanel);
    richLayout->setContentsMargins(0, 0, 0, 0);
    richLayout->setSpacing(0);
    MenuToolBar = new QToolBar(RichPanel);
    MenuToolBar->setObjectName(QStringLiteral("MenuToolBar"));
    MenuToolBar->setIconSize(QSize(18, 18));
    richLayout->addWidget(MenuToolBar);
    RichEdit = new RichEditor(RichPanel);
    RichEdit->setObjectName(QStringLiteral("RichEdit"));
    richLayout->addWidget(RichEdit, 1);

    ExPanelFile = new RollUpPanel(RollUpPanel::Direction::Up, QStringLiteral("附件"), Splitter1);
    ExPanelFile->setObjectName(QStringLiteral("ExPanelFile"));
    m_attachments = new AttachmentArea(*this, m_notebook, m_prompts, ExPanelFile);
    connect(ExPanelFile, &RollUpPanel::CaptionDoubleClicked, ExPanelFile, &RollUpPanel::ToggleRolled);
    // The editor takes extra height and the attachment panel keeps its own, starting at 400 and
    // 155 px.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({400, 155});
}

void TFormQuillbrook::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("EditStatusBar"));
    bar->setSizeGripEnabled(true);
    Activc_Page = new QLabel(QStringLiteral("活动页面:"), bar);
    Activc_Page->setObjectName(QStringLiteral("Activc_Page"));
    // Plain text, so a page name shown here is never read as markup.
    Activc_Page->setTextFormat(Qt::PlainText);
    bar->addWidget(Activc_Page, 1);
    // The status bar links run their handlers through Guarded like the menu actions.
    Soft_Author = new LinkLabel(m_options.links.homePageCaption, [this] { Guarded([this] { Soft_AuthorClick(); }); }, bar);
    Soft_Author->setObjectName(QStringLiteral("Soft_Author"));
    Soft_Author->setFixedWidth(259);
    bar->addPermanentWidget(Soft_Author);
    Soft_CheckUp = new LinkLabel(QStringLiteral("视频教程"), [this] { Guarded([this] { Soft_CheckUpClick(); }); }, bar);
    Soft_CheckUp->setObjectName(QStringLiteral("Soft_CheckUp"));
    Soft_CheckUp->setFixedWidth(124);
    bar->addPermanentWidget(Soft_CheckUp);
}

void TFormQuillbrook::BuildTreeMenu()
{
    TreeMenu = new QMenu(this);
    TreeMenu->setObjectName(QStringLiteral("TreeMenu"));
    auto add = [this](const char* name, const QString& caption, const char* shortcut, void (TFormQuillbrook::*handler)()) {
        QAction* action = MakeAction(QString::fromLatin1(name), caption, QKeySequence(QString::fromLatin1(shortcut)), handler);
        // The actions are added to TreeView with a widget-with-children context. Their shortcuts
        // then work without the menu being open, but only while the tree has focus, so Del or F2
        // typed in the editor does not reach the page commands.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        TreeView->addAction(action);
        TreeMenu->addAction(action);
        return action;
    };
    add("TreeMenu_Parent", QStringLiteral("创建同级节点(&P)"), "Ctrl+P", &TFormQuillbrook::TreeMenu_ParentClick);
    add("TreeMenu_Child", QStringLiteral("创建子节点(&B)"), "Ctrl+B", &TFormQuillbrook::TreeMenu_ChildClick);
    TreeMenu->addSeparator();
    add("TreeMenu_Rename", QStringLiteral("重命名(&R)"), "F2", &TFormQuillbrook::TreeMenu_RenameClick);
    add("TreeMenu_Delele", QStringLiteral("删除当前节点(&D)"), "Del", &TFormQuillbrook::TreeMenu_DeleleClick);
    TreeMenu->addSeparator();
    add("TreeMenu_Find", QStringLiteral("查找页面(&F)"), "Ctrl+F", &TFormQuillbrook::TreeMenu_FindClick);
    add("TreeMenu_FindNext", QStringLiteral("查找下一个(N)"), "F3", &TFormQuillbrook::TreeMenu_FindNextClick);
    add("TreeMenu_Up", QStringLiteral("向上移动(&U)"), "F5", &TFormQuillbrook::TreeMenu_UpClick);
    add("TreeMenu_Down", QStringLiteral("向下移动(&I)"), "F6", &TFormQuillbrook::TreeMenu_DownClick);
    add("TreeMenu_Expand", QStringLiteral("自动伸展(&Q)"), "F4", &TFormQuillbrook::TreeMenu_ExpandClick);
    TreeMenu->addSeparator();
    add("TreeMenu_Mode", QStringLiteral("编辑模式(&M)"), "F11", &TFormQuillbrook::TreeMenu_ModeClick);
}

// Error is caught before std::exception, so its own message() text is shown. Any other exception
// type passes through.
void TFormQuillbrook::Guarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Error& error) {
        m_prompts.ShowError(this, error.message());
    } catch (const std::exception& error) {
        m_prompts.ShowError(this, QString::fromLocal8Bit(error.what()));
    }
}

// Only the commands that need an open notebook are switched here.
void TFormQuillbrook::SetNotebookMenusEnabled(bool enabled)
{
    Menu_SaveAs->setEnabled(enabled);
    Menu_Comp->setEnabled(enabled);
    Menu_SetPass->setEnabled(enabled);
}

// Only the first argument is considered, and only when LowerExt gives ".qbk". It is made absolute
// before opening. Errors from ConnectedData are not caught here and reach the caller.
void TFormQuillbrook::FormCreate(const QStringList& arguments)
{
    DropList.clear();
    setWindowTitle(kAppTitle);
    QApplication::setApplicationDisplayName(kAppTitle);
    Soft_Author->setText(m_options.links.homePageCaption);
    if (!arguments.isEmpty() && LowerExt(arguments.first()) == QStringLiteral(".qbk")) {
        ConnectedData(QFileInfo(arguments.first()).absoluteFilePath(), QString());
        return;
    }
    // The help notebook is opened only when its path is an existing file.
    if (QFileInfo(HelpNotebookPath).isFile()) {
        ConnectedData(HelpNotebookPath, QString());
        return;
    }
    ShowBuiltInDocument();
}

void TFormQuillbrook::ShowBuiltInDocument()
{
    QFile resource(QStringLiteral(":/Info"));
    if (!resource.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("找不到内置文档"));
    QByteArray document = resource.readAll();
    // The resource is stored encoded, and it is decoded in place before it is parsed.
    BlobDecode(document, QString::fromLatin1(constants::kInfoDocumentKey));
    ReadRtfOrText(document, RichEdit->document());
    RichEdit->moveCursor(QTextCursor::Start);
    // Marking the document unmodified keeps the tree's change handler from treating the built-in
    // text as an edit that failed to save.
    RichEdit->document()->setModified(false);
}

void TFormQuillbrook::closeEvent(QCloseEvent* event)
{
    // The close is always accepted, even when saving the notebook failed.
    FormClose();
    event->accept();
}

void TFormQuillbrook::FormClose()
{
    // closeEvent can arrive more than once, but the flag lets the cleanup run only once.
    if (m_closing)
        return;
    m_closing = true;
    // The loader is stopped before the notebook is flushed and closed, so it is not reading while
    // that happens.
    StopAttachmentLoader();
    // A failed save is shown and the cleanup still continues.
    Guarded([this] { FlushNotebook(); });
    TempFolderPath.Remove();
    DropList.clear();
    try {
        RegisterFileAssociation(QStringLiteral("qbk"), QStringLiteral("岚石墨笺录数据文件"));
    } catch (const std::exception&) {
        m_prompts.ShowMessage(this, QStringLiteral("提示"), QStringLiteral("创建qbk文件关联被阻止"), Prompts::Icon::Error);
    }
    // The attachment loader lets go of the notebook before the notebook itself is closed.
    ReleaseAttachmentNotebook();
    m_notebook.Close();
}

void TFormQuillbrook::RegisterFileAssociation(const QString& extension, const QString& description)
{
    // No system data folders are passed, so RegisterFileType finds no system entry and always
    // writes or refreshes the per-user files.
    RegisterFileType(m_options.dataHome, QFileInfo(m_options.programPath).absoluteFilePath(), extension, description);
}

void TFormQuillbrook::Menu_ExitClick()
{
    // close() raises closeEvent, which runs FormClose.
    close();
}

void TFormQuillbrook::Menu_LinkClick(int tag)
{
    const Links& links = m_options.links;
    // Tags outside 1 to 4 do nothing.
    switch (tag) {
    case 1: m_prompts.OpenUrl(links.homePage); break;
    case 2: m_prompts.OpenUrl(links.forum); break;
    case 3: m_prompts.OpenUrl(links.otherTool); break;
    case 4: m_prompts.OpenUrl(links.moreSoftware); break;
    default: break;
    }
}

void TFormQuillbrook::Soft_AuthorClick()
{
    m_prompts.OpenUrl(m_options.links.homePage);
}

void TFormQuillbrook::Soft_CheckUpClick()
{
    m_prompts.OpenUrl(m_options.links.tutorials);
}

} // namespace qbk
