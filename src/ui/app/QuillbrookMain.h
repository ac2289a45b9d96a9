#pragma once

#include "Links.h"
#include "Prompts.h"

#include "notebook/Notebook.h"
#include "notebook/PageTreeModel.h"
#include "storage/TempFolder.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>

class QAction;
class QComboBox;
class QImage;
class QTextCharFormat;
class QLabel;
class QMenu;
class QSplitter;
class QTextEdit;
class QToolBar;
class QTreeWidgetItem;

namespace qbk {

class AttachmentArea;
class PageTree;
class RichEditor;
class RollUpPanel;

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
    Links links;
};

// The main window. It owns the open notebook, the page tree, the editor and the attachment
// list for the whole run. Handlers keep the names of the components and events they serve;
// each runs through Guarded(), which shows an error's message instead of letting it escape.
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

    // --- opening ---
    // Takes its arguments by value: callers pass the notebook state, which opening resets.
    void ConnectedData(QString path, QString password);
    // Makes the notebook that opening found the current one.
    void DataLogin(Notebook notebook);
    void ClearPageView();
    void ResetNotebookView();

    // --- file commands ---
    void Menu_NewClick();
    void Menu_OpenClick();
    void Menu_SaveAsClick();
    void Menu_CompClick();
    void Menu_SetPassClick();
    void Menu_ExitClick();
    void Menu_LinkClick(int tag);
    void Soft_AuthorClick();
    void Soft_CheckUpClick();
    // Writes the file type into the user's data folder; throws on a refused write.
    void RegisterFileAssociation(const QString& extension, const QString& description);

    // --- page tree ---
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

    // --- page content ---
    void TreeViewChange(QTreeWidgetItem* node);
    void RichDataSave(const QString& name);
    void RichDataload(const QString& name);
    void FlushNotebook();
    void TreeMenu_ModeClick();
    void PMenu_ModeClick();
    void ViewMenu_ModeClick();

    // --- attachments (the panel's own object, attachments/AttachmentArea) ---
    // A fresh load of the shown page's attachment list; stopping it waits until it has ended.
    void StartAttachmentLoader();
    void StopAttachmentLoader();
    void PMenu_WrapClick();

    // --- editor commands ---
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

    // Find options, kept for the whole run.
    PageSearch Find;
    bool AutoExpand = false;

    // Components, reachable by object name as well.
    PageTree* TreeView = nullptr;
    RichEditor* RichEdit = nullptr;
    RollUpPanel* ExPanelTree = nullptr;
    RollUpPanel* ExPanelFile = nullptr;
    QWidget* DataPanel = nullptr;
    QWidget* RichPanel = nullptr;
    QSplitter* Tree_Edit_Splitter = nullptr;
    QSplitter* Splitter1 = nullptr;
    QLabel* Activc_Page = nullptr;
    QLabel* Soft_Author = nullptr;
    QLabel* Soft_CheckUp = nullptr;
    QAction* Menu_SaveAs = nullptr;
    QAction* Menu_Comp = nullptr;
    QAction* Menu_SetPass = nullptr;
    QMenu* TreeMenu = nullptr;
    QMenu* EditMenu = nullptr;
    QAction* PMenu_Wrap = nullptr;
    QAction* Tool_Wrap = nullptr;
    QComboBox* Tool_Size = nullptr;
    QComboBox* Tool_Color = nullptr;
    QComboBox* Tool_BackColor = nullptr;
    QComboBox* Tool_Font = nullptr;

    // All nodes in tree order.
    QList<QTreeWidgetItem*> TreeOrder() const;
    // The tree as the nodes show it now.
    PageTreeModel TreeModel() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildTreePanel();
    void BuildDataPanel();
    void BuildStatusBar();
    void BuildTreeMenu();
    void BuildEditorMenus();
    void BuildEditorToolBar();
    QAction* MakeAction(const QString& objectName, const QString& caption, const QKeySequence& shortcut,
                        void (TFormQuillbrook::*handler)());
    void FormClose();
    void ShowBuiltInDocument();
    void SetNotebookMenusEnabled(bool enabled);
    // The window caption names the open notebook, and says when it cannot be changed.
    void ShowNotebookCaption();
    void HideForPrompt();
    void RestoreAfterPrompt();
    // A new page as the last child of parent (the top level without one).
    void AddPageBelow(QTreeWidgetItem* parent);
    void MovePage(QTreeWidgetItem* page, QTreeWidgetItem* newParent, int index);
    // Moves the node at page of order as the tree model placed it; nothing without a placement.
    void MovePage(const QList<QTreeWidgetItem*>& order, int page, const std::optional<PageTreeModel::Placement>& placement);
    void BuildTree(const TreeLines& lines);
    void ApplyAutoExpand(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    // Changes the character format of every run of the selection (or of what is typed next).
    void ApplyCharFormat(const std::function<void(QTextCharFormat&)>& change);
    // Whether every run of the selection (or the format at the caret) passes the test.
    bool SelectionHas(const std::function<bool(const QTextCharFormat&)>& test) const;
    QToolBar* MenuToolBar = nullptr;
    bool HasNotebookFile() const;
    // The attachment panel emptied (no page shown); the loader also lets go of the notebook.
    void ClearAttachmentPanel();
    void ReleaseAttachmentNotebook();
    // Throws when the open notebook's file is gone from its place.
    void RequireNotebookFile() const;

    Prompts& m_prompts;
    WindowOptions m_options;
    Notebook m_notebook;
    AttachmentArea* m_attachments = nullptr;
    // The password field of the login dialog keeps its text between prompts.
    QString m_loginText;
    bool m_hiddenForPrompt = false;
    QWidget* m_findDialog = nullptr;
    bool m_closing = false;
    bool m_movingPages = false;
};

} // namespace qbk
