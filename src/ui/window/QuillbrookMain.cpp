/*
 * Builds the main window and ties its areas together. The constructor fills in missing options and
 * creates the area objects in an order where each finds the splitter or menus it needs. It then
 * sizes and centres the window and leaves it with no notebook open. MakeAction and Guarded run
 * each handler inside one try block that turns a thrown error into the error box. An
 * application-wide filter watches mouse moves while DropList holds dropped files. It asks
 * DropTakerAt which control is under the pointer and queues TakeDropList to hand the files to that
 * control's handler. Closing stores the work first, unless m_closing is set.
 */
#include "QuillbrookMain.h"

#include "ui/window/WindowTexts.h"

#include "ui/app/AppArea.h"
#include "ui/app/FileAssociation.h"
#include "ui/attachments/AttachmentArea.h"
#include "ui/editor/EditorArea.h"
#include "ui/lifecycle/SetPassMain.h"
#include "ui/search/SearchArea.h"
#include "ui/transfer/TransferArea.h"
#include "ui/tree/TreeArea.h"

#include "ui/widgets/Icons.h"
#include "ui/widgets/PageTree.h"
#include "ui/widgets/RichEditor.h"
#include "ui/widgets/RollUpPanel.h"

#include "storage/Errors.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

namespace qbk {

TFormQuillbrook::TFormQuillbrook(Prompts& prompts, WindowOptions options, QWidget* parent)
    : QMainWindow(parent)
    , TempFolderPath(options.tempFolder.isEmpty() ? TempFolder::NameForNow() : options.tempFolder)
    , m_prompts(prompts)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("TFormQuillbrook"));
    setWindowTitle(kAppTitle);
    setWindowIcon(ProgramIcon());
    // Empty options fall back to the defaults for the data folder and the system data folders.
    if (m_options.dataHome.isEmpty())
        m_options.dataHome = DefaultDataHome();
    if (m_options.systemDataDirs.isEmpty())
        m_options.systemDataDirs = DefaultSystemDataDirs();
    HelpNotebookPath = m_options.helpNotebookPath;
    // With no path given, the help notebook is "qbkhelp.qbk" in the program file's folder.
    if (HelpNotebookPath.isEmpty())
        HelpNotebookPath = QFileInfo(m_options.programPath).absolutePath() + QStringLiteral("/qbkhelp.qbk");

    m_app = std::make_unique<AppArea>(*this);
    m_activePage = m_app->ActivePage();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    m_treeSplitter = new QSplitter(Qt::Horizontal, central);
    m_treeSplitter->setObjectName(QStringLiteral("Tree_Edit_Splitter"));
    m_treeSplitter->setHandleWidth(10);
    m_treeSplitter->setChildrenCollapsible(false);
    layout->addWidget(m_treeSplitter);
    setCentralWidget(central);

    // The tree area comes first: its panel becomes index 0 of m_treeSplitter, and the transfer
    // area needs its menu and tool bar.
    m_tree = std::make_unique<TreeArea>(*this, m_treeSplitter);
    m_treeView = m_tree->Tree();
    m_treePanel = m_tree->Panel();
    m_transfer = std::make_unique<TransferArea>(*this, m_notebook, m_prompts, m_tree->Menu(), m_tree->ToolBar());

    // The data panel is the second child of m_treeSplitter (index 1) and holds the editor panel
    // over the attachment panel.
    m_dataPanel = new QSplitter(Qt::Vertical, m_treeSplitter);
    m_dataPanel->setObjectName(QStringLiteral("DataPanel"));
    m_dataPanel->setHandleWidth(3);
    m_dataPanel->setChildrenCollapsible(false);
    m_editor = std::make_unique<EditorArea>(*this, m_dataPanel);
    m_richEdit = m_editor->Editor();
    m_richPanel = m_editor->Panel();
    m_filePanel = new RollUpPanel(RollUpPanel::Direction::Up, QStringLiteral("附件"), m_dataPanel);
    m_filePanel->setObjectName(QStringLiteral("ExPanelFile"));
    // A double-click on the attachment panel's caption toggles it. RollUpPanel only reports the
    // double-click.
    connect(m_filePanel, &RollUpPanel::CaptionDoubleClicked, m_filePanel, &RollUpPanel::ToggleRolled);
    m_attachments = new AttachmentArea(*this, m_notebook, m_prompts, m_filePanel);
    m_setPass = new TFormSetPass(*this);
    m_search = new SearchArea(*this);
    // Index 0 is the editor panel and index 1 the attachment panel, so extra height goes only to
    // the editor.
    m_dataPanel->setStretchFactor(0, 1);
    m_dataPanel->setStretchFactor(1, 0);
    m_dataPanel->setSizes({400, 155});
    m_treeSplitter->setStretchFactor(0, 0);
    m_treeSplitter->setStretchFactor(1, 1);
    // Looked up by object name. If no such child exists this stays null, and DropTakerAt then
    // never matches it.
    m_treeToolBar = m_treePanel->findChild<QWidget*>(QStringLiteral("TreeToolBar"));
    // Mouse moves over widgets that do not track the mouse reach only the application's filters.
    QApplication::instance()->installEventFilter(this);

    // The window gets 518 px of client height plus whatever the menu bar and status bar need.
    resize(792, 518 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    setMinimumSize(740, 540);
    // The tree gets 220 px and the editor side the rest, less 10 px for the handle. At width 792
    // that is 562.
    m_treeSplitter->setSizes({220, width() - 230});
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowOpacity(kFormOpacity);
    // Until a notebook opens, its menus are off and no page is shown.
    SetNotebookMenusEnabled(false);
    ClearPageView();
}

TFormQuillbrook::~TFormQuillbrook() = default;

QAction* TFormQuillbrook::MakeAction(const QString& objectName, const QString& caption, const QKeySequence& shortcut,
                                     void (TFormQuillbrook::*handler)())
{
    auto* action = new QAction(caption, this);
    action->setObjectName(objectName);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    // With a null handler the action is created unconnected, and the caller wires it itself.
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    return action;
}

void TFormQuillbrook::Guarded(const std::function<void()>& body)
{
    try {
        // Only Error and std::exception are caught. Exceptions of any other type leave the
        // handler.
        body();
    } catch (const Error& error) {
        m_prompts.ShowError(this, error.message());
    } catch (const std::exception& error) {
        // what() is narrow text, so it is decoded with the local 8-bit codec.
        m_prompts.ShowError(this, QString::fromLocal8Bit(error.what()));
    }
}

bool TFormQuillbrook::eventFilter(QObject* watched, QEvent* event)
{
    // The cheap test on DropList comes first, so moves cost almost nothing while no files are
    // waiting.
    if (event->type() == QEvent::MouseMove && !DropList.isEmpty() && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        const auto* move = static_cast<QMouseEvent*>(event);
        // Only the widget under the pointer counts: a move it passes on to its parents comes
        // through here again for each of them.
        if (widget->window() == this && QApplication::widgetAt(move->globalPosition().toPoint()) == widget) {
            // Example: a move over a viewport inside m_richEdit walks up to m_richEdit, and the
            // Editor handler gets the files.
            const DropTaker taker = DropTakerAt(widget);
            // Taken once the move has been delivered: opening a notebook or showing an error
            // does not belong inside the delivery of an input event.
            if (taker != DropTaker::None)
                QMetaObject::invokeMethod(this, [this, taker] { TakeDropList(taker); }, Qt::QueuedConnection);
        }
    }
    // The move is never consumed, so the widget under the pointer still gets it.
    return QMainWindow::eventFilter(watched, event);
}

TFormQuillbrook::DropTaker TFormQuillbrook::DropTakerAt(const QWidget* widget) const
{
    // The innermost of the window's controls that holds the widget decides.
    const QWidget* list = m_filePanel->Content();
    // The first match on the way up from the widget decides. The tree and the tree's tool bar are
    // matched before the tree panel that holds them, so they take or discard the files. The
    // panel's own caption gives None. The attachment list gives None because it handles its own
    // moves. A widget outside all of these also gives None.
    for (const QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (w == m_treeView)
            return DropTaker::Tree;
        if (w == m_richEdit)
            return DropTaker::Editor;
        if (w == list || w == m_richPanel || w == m_treePanel)
            return DropTaker::None;
        if (w == m_treeToolBar || w == m_activePage || w == m_filePanel || w == m_dataPanel)
            return DropTaker::Discard;
    }
    return DropTaker::None;
}

void TFormQuillbrook::TakeDropList(DropTaker taker)
{
    // Every qualifying move queues a call. Calls still queued after DropList has been emptied do
    // nothing.
    if (DropList.isEmpty())
        return;
    Guarded([this, taker] {
        switch (taker) {
        case DropTaker::Tree:
            TreeViewMouseMove();
            break;
        case DropTaker::Editor:
            RichEditMouseMove();
            break;
        case DropTaker::Discard:
            DataPanelMouseMove();
            break;
        case DropTaker::None:
            break;
        }
    });
}

void TFormQuillbrook::closeEvent(QCloseEvent* event)
{
    // When m_closing is set, storing is skipped. When StoreBeforeClosing returns false, the user
    // chose to stay, so the close is refused.
    if (!m_closing && !StoreBeforeClosing()) {
        event->ignore();
        return;
    }
    // FormClose runs before the close is accepted.
    FormClose();
    event->accept();
}

} // namespace qbk
