#pragma once

#include "ui/window/Links.h"
#include "ui/window/Prompts.h"

#include "notebook/Notebook.h"
#include "notebook/PageTreeModel.h"
#include "storage/TempFolder.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QImage;
class QKeySequence;
class QLabel;
class QSplitter;
class QTextCharFormat;
class QTreeWidgetItem;

namespace qbk {

class PageTree;
class RichEditor;
class RollUpPanel;
class AppArea;
class TreeArea;
class EditorArea;
class AttachmentArea;
class SearchArea;
class TransferArea;
class TFormSetPass;

// What the window is told from outside: where things are, and which dialogs to use.
struct WindowOptions {
    // The program file; the help notebook lies beside it and the file type opens it.
    QString programPath;
    // Empty: "qbkhelp.qbk" beside the program.
    QString helpNotebookPath;
    // Empty: the per-run name under $TMPDIR.
    QString tempFolder;
    // Where the file type is registered (the user's data folder); empty: $XDG_DATA_HOME or
    // ~/.local/share.
    QString dataHome;
    // The system's data folders, where an installed package registers the file type; empty:
    // $XDG_DATA_DIRS, or /usr/local/share and /usr/share.
    QStringList systemDataDirs;
    Links links;
    // How long the editor stays idle after a change before the shown page is stored.
    int autosaveIdleMs = 2000;
};

// The main window. It owns the open notebook and, for the whole run, the areas of the window:
// the page tree, the editor, the attachment panel, and the menus and status bar around them.
// Each area builds and wires its own panel and menus through a small object of its own
// (tree/, editor/, attachments/, app/); the handlers keep the names of the components and
// events they serve and are defined in their area's folder. Each handler runs through
// Guarded(), which shows an error's message instead of letting it escape.
class TFormQuillbrook : public QMainWindow {
    Q_OBJECT
public:
    TFormQuillbrook(Prompts& prompts, WindowOptions options, QWidget* parent = nullptr);
    ~TFormQuillbrook() override;

    // Start-up: opens the notebook named by the first argument, else the help notebook,
    // else shows the built-in document.
    void FormCreate(const QStringList& arguments);

    // --- notebook state ---
    // The open notebook's file and the user's password; empty when none is open.
    QString NotebookPath() const { return m_notebook.Path(); }
    QString NotebookPassword() const { return m_notebook.Password(); }
    QString CurrentPageName;
    int LoginAttempts = 0;
    QString HelpNotebookPath;
    TempFolder TempFolderPath;
    QStringList DropList;
    // The find dialog's text and options, kept for the whole run.
    PageSearch Find;

    // --- opening (lifecycle/) ---
    // Takes its arguments by value: callers pass the notebook state, which opening resets.
    void ConnectedData(QString path, QString password);
    // Makes the notebook that opening found the current one.
    void DataLogin(Notebook notebook);
    void ClearPageView();
    void ResetNotebookView();

    // --- file commands (lifecycle/) ---
    void Menu_NewClick();
    void Menu_OpenClick();
    void Menu_SaveAsClick();
    void Menu_CompClick();
    void Menu_SetPassClick();

    // --- the upgrade of 2.x notebooks (lifecycle/) ---
    void Menu_UpdataClick();
    // Converts the 2.x notebook at path into a new notebook beside it and opens that; asks for
    // the password while the given one does not open it (five times at most).
    void UpgradeNotebook(QString path, QString password);

    // --- start-up, links and shutdown (app/) ---
    void Menu_ExitClick();
    // A mouse move over the data panel, the attachment panel's caption, the tree's tool bar or
    // the status field: files dropped and not taken by a control are discarded.
    void DataPanelMouseMove();
    void Menu_LinkClick(int tag);
    void Soft_AuthorClick();
    void Soft_CheckUpClick();
    // Writes the file type into the user's data folder, unless the system's registers this program
    // file already; throws on a refused write.
    void RegisterFileAssociation(const QString& extension, const QString& description);

    // --- page tree (tree/) ---
    QString NewPageName();
    void TreeMenu_ParentClick();
    void TreeMenu_ChildClick();
    void TreeMenu_RenameClick();
    void TreeViewEdited(QTreeWidgetItem* node, QString& name);
    void TreeMenu_DeleleClick();
    void TreeViewSave();
    void RichDataAdd(const QString& name);
    void TreeMenu_FindClick();
    void TreeMenu_FindNextClick();
    void FindDialogFind();
    void TreeMenu_UpClick();
    void TreeMenu_DownClick();
    void TreeMenu_ExpandClick();
    void TreeViewDragDrop(QTreeWidgetItem* target, bool altDown);
    void TreeViewClick(bool altDown);
    void TreeViewMouseMove();
    void TreeMenuPopup();
    // Position in tree order of the first node named name; 0 when none.
    int PageIndexByName(const QString& name) const;
    // All nodes in tree order.
    QList<QTreeWidgetItem*> TreeOrder() const;
    // The tree as the nodes show it now.
    PageTreeModel TreeModel() const;

    // --- content search (search/) ---
    void TreeMenu_FindTextClick();

    // --- pages from files and folders (transfer/) ---
    // AddFileUnit for each path under the selected page, in one import, then SelectUnit of the
    // last path's name: what the tree does with dropped files.
    void AddFileUnits(const QStringList& paths);

    // --- page content (editor/) ---
    void TreeViewChange(QTreeWidgetItem* node);
    void RichDataSave(const QString& name);
    void RichDataload(const QString& name);
    // Stores the shown page and the tree before the window leaves the notebook. When the
    // notebook's file is gone and work is unsaved, asks whether to save the notebook as a new
    // file; false when the user chose to stay (the caller then does nothing). Throws when
    // storing fails.
    bool FlushNotebook();
    // The editor has been idle since a change: the shown page is stored as a switch stores it,
    // quietly. A failure is shown beside the page's name and left to the next switch.
    void RichDataAutoSave();
    void TreeMenu_ModeClick();
    void PMenu_ModeClick();
    void ViewMenu_ModeClick();
    void PMenu_WrapClick();

    // --- attachments (the panel's own object, attachments/AttachmentArea) ---
    // A fresh load of the shown page's attachment list; stopping it waits until it has ended.
    void StartAttachmentLoader();
    void StopAttachmentLoader();

    // --- editor commands (editor/) ---
    void Tool_InTimeClick();
    void Tool_InPicClick();
    void Tool_BoldClick(int tag);
    void Tool_LeftJustifyClick(int tag);
    void Tool_SizeClick(QComboBox* list);
    void ToggleFontStyle(int n);
    void SetParaAlignment(int n);
    void RichEditCommand(int n);
    void PMenu_Click(int tag);
    void PMenu_FileClick();
    void PMenu_ToRTFClick();
    void EditMenuPopup();
    void TypeIntoEditor(const QString& text);
    void InsertPictureFile(const QString& path);
    void InsertGraphic(const QImage& image);
    void RichEditURLClick(const QString& link, bool ctrlDown);
    void RichEditMouseMove();

    // Runs a handler body; an error's message is shown in the general error box.
    void Guarded(const std::function<void()>& body);
    // An action named objectName that runs handler through Guarded().
    QAction* MakeAction(const QString& objectName, const QString& caption, const QKeySequence& shortcut,
                        void (TFormQuillbrook::*handler)());

protected:
    void closeEvent(QCloseEvent* event) override;
    // Watches the application's mouse moves for dropped files that wait in DropList.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The areas build the window's parts and wire them to its handlers.
    friend class AppArea;
    friend class TreeArea;
    friend class EditorArea;
    friend class AttachmentArea;
    friend class SearchArea;
    friend class TransferArea;
    friend class TFormSetPass;

    // Start-up and shutdown (app/).
    void FormClose();
    // Files dropped onto the window wait in DropList until the mouse moves over a control that
    // takes them: the tree, the editor, the attachment list (which watches its own moves), or
    // a panel that discards them. Other parts (the editor's tool bar, the tree's caption) leave
    // them waiting.
    enum class DropTaker { None, Tree, Editor, Discard };
    DropTaker DropTakerAt(const QWidget* widget) const;
    void TakeDropList(DropTaker taker);
    void ShowBuiltInDocument();
    // Save As while a notebook is open; Compact and Set password only while it can be changed.
    void SetNotebookMenusEnabled(bool open, bool writable = true);
    // Opening (lifecycle/).
    // Shows the notebook just opened: its tree, its name in the caption, the menus it allows.
    void ShowOpenedNotebook(const TreeLines& lines);
    // The window caption names the open notebook, and says when it cannot be changed.
    void ShowNotebookCaption();
    void HideForPrompt();
    void RestoreAfterPrompt();
    // Adds the nodes of lines (levels counted from 0) below under, after its children; at the
    // end of the top level without one.
    void BuildTree(const TreeLines& lines, QTreeWidgetItem* under = nullptr);
    bool HasNotebookFile() const;
    // Whether the shown page or the tree holds changes the file has not got.
    bool HasUnsavedWork();
    // The file is gone: the user saves the notebook elsewhere, lets the work go, or stays.
    bool KeepWorkOfVanishedNotebook();
    // Writes the open notebook as it is, with the shown page and the tree, to a file the user
    // chooses and goes on there; false when the user cancels.
    bool SaveOpenNotebookAs();
    // Closing: stores the work, and asks whether to store again, discard or stay when that
    // fails; false to stay.
    bool StoreBeforeClosing();
    // Throws when the open notebook's file is gone from its place.
    void RequireNotebookFile() const;
    // Gives the open notebook a new password (none when empty) and shows it opened again;
    // throws, the notebook unchanged, when that fails.
    void ChangePassword(const QString& newPassword);
    // The attachments (attachments/).
    // The attachment panel emptied (no page shown); the loader also lets go of the notebook.
    void ClearAttachmentPanel();
    void ReleaseAttachmentNotebook();
    // The content search (search/): searchable while a notebook is open; closing or changing
    // the notebook stops a running search and lets go of the file.
    void SetContentSearchable(bool searchable);
    void ReleaseSearchNotebook();
    // The page tree (tree/).
    // A new page as the last child of parent (the top level without one).
    void AddPageBelow(QTreeWidgetItem* parent);
    void MovePage(QTreeWidgetItem* page, QTreeWidgetItem* newParent, int index);
    // Moves the node at page of order as the tree model placed it; nothing without a placement.
    void MovePage(const QList<QTreeWidgetItem*>& order, int page, const std::optional<PageTreeModel::Placement>& placement);
    void ApplyAutoExpand(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    // The editor (editor/).
    // Changes the character format of every run of the selection (or of what is typed next).
    void ApplyCharFormat(const std::function<void(QTextCharFormat&)>& change);
    // Whether every run of the selection (or the format at the caret) passes the test.
    bool SelectionHas(const std::function<bool(const QTextCharFormat&)>& test) const;

    Prompts& m_prompts;
    WindowOptions m_options;
    Notebook m_notebook;

    // The areas, each with its own panel, menus and state.
    std::unique_ptr<AppArea> m_app;
    std::unique_ptr<TreeArea> m_tree;
    std::unique_ptr<EditorArea> m_editor;
    std::unique_ptr<TransferArea> m_transfer;
    // A QObject child of the window.
    AttachmentArea* m_attachments = nullptr;
    // A QObject child of the window.
    SearchArea* m_search = nullptr;
    // The password setting, made once; a child of the window.
    TFormSetPass* m_setPass = nullptr;

    // The widgets more than one area works with; the areas build them.
    PageTree* m_treeView = nullptr;          // TreeView
    RichEditor* m_richEdit = nullptr;        // RichEdit
    RollUpPanel* m_treePanel = nullptr;      // ExPanelTree
    RollUpPanel* m_filePanel = nullptr;      // ExPanelFile
    QSplitter* m_treeSplitter = nullptr;     // Tree_Edit_Splitter
    QSplitter* m_dataPanel = nullptr;        // DataPanel, split as Splitter1
    QWidget* m_richPanel = nullptr;          // RichPanel
    QLabel* m_activePage = nullptr;          // Activc_Page
    QWidget* m_treeToolBar = nullptr;

    // The password field of the login dialog keeps its text between prompts.
    QString m_loginText;
    bool m_hiddenForPrompt = false;
    bool m_closing = false;
};

} // namespace qbk
