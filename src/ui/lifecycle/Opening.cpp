// Opening a notebook: probing its password, the login prompt, and making it current.
#include "ui/window/QuillbrookMain.h"
#include "ui/widgets/RollUpPanel.h"
#include "ui/window/WindowTexts.h"

#include "ui/widgets/RichEditor.h"
#include "ui/widgets/PageTree.h"

#include "notebook/NotebookFiles.h"
#include "notebook/Opening.h"
#include "storage/Errors.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>

namespace qbk {

// Opacity drops to zero in every case; the window is hidden, and that remembered, only if it was
// visible, so RestoreAfterPrompt shows only a window hidden here.
void TFormQuillbrook::HideForPrompt()
{
    setWindowOpacity(0.0);
    if (isVisible()) {
        m_hiddenForPrompt = true;
        hide();
    }
}

// Also ends a login sequence: the attempt count returns to 0 and the opacity to kFormOpacity,
// hidden or not.
void TFormQuillbrook::RestoreAfterPrompt()
{
    LoginAttempts = 0;
    setWindowOpacity(kFormOpacity);
    if (m_hiddenForPrompt) {
        m_hiddenForPrompt = false;
        show();
    }
}

// A missing file is created first with the given password. Only a wrong password leads to the
// prompt, and each typed password recurses into a call with its own Restore guard. The count is
// tested before it grows, so from 0 the user gets five prompts and a sixth refusal shows the tip.
// Cancelling returns, and the guard restores the window.
void TFormQuillbrook::ConnectedData(QString path, QString password)
{
    // Whatever ends this call, an error included, gives the window back.
    struct Restore {
        TFormQuillbrook* window;
        bool armed = true;
        ~Restore()
        {
            if (armed)
                window->RestoreAfterPrompt();
        }
    } restore{this};

    if (!QFileInfo::exists(path))
        CreateNotebook(path, password);
    OpenResult found = OpenNotebook(path, password);
    switch (found.outcome) {
    case OpenResult::Outcome::Opened:
        DataLogin(std::move(found.notebook));
        return;
    case OpenResult::Outcome::OlderLayout:
        // A prompt may have hidden the window: it is back for the question and the upgrade.
        RestoreAfterPrompt();
        if (m_prompts.AskOkCancel(this, QStringLiteral("墨笺录提示"), QStringLiteral("你的数据需要升级，现在升级吗？"),
                                  Prompts::Icon::Information))
            UpgradeNotebook(path, password);
        return;
    case OpenResult::Outcome::Refused:
        // Only a wrong password is the password's fault; asking again would not help the rest.
        if (found.refusal != OpenRefusal::WrongPassword)
            throw Error(found.message);
        break;
    }
    HideForPrompt();
    if (LoginAttempts > 4) {
        m_prompts.ShowTip(this, QStringLiteral("尝试次数过多！"));
        // The outermost prompt level gives the window back.
        restore.armed = false;
        return;
    }
    ++LoginAttempts;
    m_loginText.clear();
    if (const auto typed = m_prompts.AskPassword(this, m_loginText)) {
        m_loginText = *typed;
        ConnectedData(path, *typed);
    }
}

// The previous notebook is closed and the view emptied before this one is adopted. A tree that
// fails to load still shows the lines read before the failure, read-only, and the error is passed
// on.
void TFormQuillbrook::DataLogin(Notebook notebook)
{
    ResetNotebookView();
    m_notebook = std::move(notebook);
    TreeLines lines;
    try {
        m_notebook.LoadTree(lines);
    } catch (const Error&) {
        // The pages before the damage stay readable; nothing is stored over the whole tree.
        m_notebook.RefuseChanges(QStringLiteral("“%1”的页面树没有完整读出，为免丢失其余页面，笔记本只能查看，不能修改。")
                                     .arg(QFileInfo(m_notebook.Path()).fileName()));
        ShowOpenedNotebook(lines);
        throw;
    }
    ShowOpenedNotebook(lines);
    if (m_notebook.Path() == HelpNotebookPath) {
        m_treeView->expandAll();
        if (QTreeWidgetItem* first = m_treeView->topLevelItem(0))
            m_treeView->setCurrentItem(first);
    }
}

// Called after any RefuseChanges, so the read-only state it reads already covers a damaged tree.
void TFormQuillbrook::ShowOpenedNotebook(const TreeLines& lines)
{
    BuildTree(lines);
    ShowNotebookCaption();
    // A notebook that cannot be changed is read, not edited.
    m_richEdit->setReadOnly(m_notebook.IsReadOnly());
    SetNotebookMenusEnabled(true, !m_notebook.IsReadOnly());
}

void TFormQuillbrook::ShowNotebookCaption()
{
    QString caption = QFileInfo(m_notebook.Path()).fileName() + QStringLiteral(" - ") + kAppTitle;
    if (m_notebook.IsReadOnly())
        caption += QStringLiteral("（只读）");
    setWindowTitle(caption);
    QApplication::setApplicationDisplayName(caption);
}

// parents holds one item per level of the current branch; resizing it to a line's level leaves
// only its ancestors, so last() is its parent. Levels 0,1,2,1 put B under A, C under B, D under A.
// Each level must be at most one above the line before, starting at 0. Roots are added in one
// call, under an item when given.
void TFormQuillbrook::BuildTree(const TreeLines& lines, QTreeWidgetItem* under)
{
    m_treeView->setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> parents;
    QList<QTreeWidgetItem*> roots;
    for (const TreeLine& line : lines) {
        parents.resize(line.level);
        auto* item = new QTreeWidgetItem(QStringList{line.name});
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (line.level == 0)
            roots.append(item);
        else
            parents.last()->addChild(item);
        parents.append(item);
    }
    if (under)
        under->addChildren(roots);
    else
        m_treeView->addTopLevelItems(roots);
    m_treeView->setUpdatesEnabled(true);
}

void TFormQuillbrook::ClearPageView()
{
    CurrentPageName.clear();
    m_activePage->setText(QStringLiteral("活动页面:"));
    m_richEdit->clear();
    m_richEdit->document()->setModified(false);
    ClearAttachmentPanel();
}

// The attachment and search connections are let go before the notebook closes.
void TFormQuillbrook::ResetNotebookView()
{
    ClearPageView();
    if (m_treeView->currentItem())
        m_treeView->setCurrentItem(nullptr);
    m_treeView->clearSelection();
    m_treeView->clear();
    ReleaseAttachmentNotebook();
    ReleaseSearchNotebook();
    m_notebook.Close();
    m_richEdit->setReadOnly(false);
    setWindowTitle(kAppTitle);
    QApplication::setApplicationDisplayName(kAppTitle);
    SetNotebookMenusEnabled(false);
}

// A closed notebook passes; an open one whose path is no longer a regular file throws.
void TFormQuillbrook::RequireNotebookFile() const
{
    if (m_notebook.IsOpen() && !QFileInfo(m_notebook.Path()).isFile())
        throw Error(QStringLiteral("笔记本文件“%1”已不存在，修改没有保存。").arg(m_notebook.Path()));
}

bool TFormQuillbrook::HasNotebookFile() const
{
    return m_notebook.IsOpen() && QFileInfo(m_notebook.Path()).isFile();
}

} // namespace qbk
