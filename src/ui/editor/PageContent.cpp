// Which page the editor shows, loading and storing its document, and the page area's views.
#include "ui/editor/EditorArea.h"
#include "ui/window/QuillbrookMain.h"
#include "ui/widgets/RollUpPanel.h"

#include "ui/widgets/RichEditor.h"
#include "ui/widgets/PageTree.h"

#include "notebook/PageDocuments.h"
#include "storage/Errors.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QSplitter>

namespace qbk {

void TFormQuillbrook::TreeViewChange(QTreeWidgetItem* node)
{
    StopAttachmentLoader();
    RichDataSave(CurrentPageName);
    if (!node)
        return;
    CurrentPageName = node->text(0);
    m_activePage->setText(QStringLiteral("活动页面: ") + CurrentPageName);
    try {
        RichDataload(CurrentPageName);
    } catch (...) {
        // The list shows the new page's files even when its document cannot be read.
        StartAttachmentLoader();
        throw;
    }
    StartAttachmentLoader();
}

void TFormQuillbrook::RichDataSave(const QString& name)
{
    if (name.isEmpty() || !m_richEdit->document()->isModified())
        return;
    // Writes to a notebook whose file was removed would vanish with it; the edit stays in
    // the editor, still marked modified.
    RequireNotebookFile();
    StorePage(m_notebook, name, m_richEdit->document());
    // Only now: a store that fails leaves the edit marked, so the next switch tries again.
    m_richEdit->document()->setModified(false);
}

void TFormQuillbrook::RichDataload(const QString& name)
{
    QString damage;
    const PageLoad load = [&] {
        try {
            return LoadPage(m_notebook, name, m_richEdit->document(), &damage);
        } catch (const Error&) {
            // An unreadable document must not leave another page's text under this name, where
            // the next save would store it over the stored bytes.
            m_richEdit->document()->setModified(false);
            throw;
        }
    }();
    m_richEdit->moveCursor(QTextCursor::Start);
    m_richEdit->ensureCursorVisible();
    m_richEdit->document()->setModified(false);
    if (load == PageLoad::Damaged) {
        // What could be read is shown; the stored bytes stay as they are unless the user edits.
        m_activePage->setText(QStringLiteral("活动页面: %1（内容已损坏，只显示了能读出的部分）").arg(name));
        throw Error(QStringLiteral("页面“%1”的内容已损坏，只显示了能读出的部分：%2").arg(name, damage));
    }
}

bool TFormQuillbrook::FlushNotebook()
{
    // A notebook that cannot be changed has nothing of the user's to store.
    if (!m_notebook.IsOpen() || m_notebook.IsReadOnly())
        return true;
    if (!HasNotebookFile())
        return KeepWorkOfVanishedNotebook();
    RichDataSave(CurrentPageName);
    TreeViewSave();
    return true;
}

void TFormQuillbrook::RichDataAutoSave()
{
    // Nothing is asked while the user types: a notebook that takes no changes, or whose file
    // is gone, waits for the next switch, which says why.
    if (CurrentPageName.isEmpty() || !m_richEdit->document()->isModified() || m_notebook.IsReadOnly()
        || !HasNotebookFile())
        return;
    const QString shown = QStringLiteral("活动页面: ") + CurrentPageName;
    try {
        RichDataSave(CurrentPageName);
    } catch (const Error& error) {
        m_activePage->setText(QStringLiteral("%1（自动保存失败：%2）").arg(shown, error.message()));
        return;
    }
    m_activePage->setText(shown);
}

bool TFormQuillbrook::HasUnsavedWork()
{
    if (!CurrentPageName.isEmpty() && m_richEdit->document()->isModified())
        return true;
    // Moves reach the file only with the next store of the tree.
    TreeLines stored;
    try {
        m_notebook.LoadTree(stored);
    } catch (const Error&) {
        return true;
    }
    return stored != TreeModel().Lines();
}

bool TFormQuillbrook::KeepWorkOfVanishedNotebook()
{
    if (!HasUnsavedWork())
        return true;
    const QString question = QStringLiteral("笔记本文件“%1”已不存在，还有修改没有保存。\n\n要把笔记本另存为新文件吗？")
                                 .arg(NotebookPath());
    switch (m_prompts.AskKeepDiscardCancel(this, QStringLiteral("墨笺录提示"), question, QStringLiteral("另存为..."),
                                           Prompts::Icon::Warning)) {
    case Prompts::Answer::Keep:
        return SaveOpenNotebookAs();
    case Prompts::Answer::Discard:
        m_richEdit->document()->setModified(false);
        return true;
    case Prompts::Answer::Cancel:
        break;
    }
    return false;
}

void TFormQuillbrook::TreeMenu_ModeClick()
{
    const bool show = !m_dataPanel->isVisible();
    if (!show)
        m_treePanel->Tag = m_treePanel->width();
    m_dataPanel->setVisible(show);
    if (show)
        m_treeSplitter->setSizes({m_treePanel->Tag, std::max(1, width() - m_treePanel->Tag)});
}

void TFormQuillbrook::PMenu_ModeClick()
{
    const bool roll = !(m_treePanel->IsRolled() || m_filePanel->IsRolled());
    m_treePanel->SetRolled(roll);
    m_filePanel->SetRolled(roll);
}

void TFormQuillbrook::ViewMenu_ModeClick()
{
    if (m_richPanel->isVisible()) {
        m_filePanel->Tag = m_filePanel->height();
        m_richPanel->hide();
    } else {
        m_richPanel->show();
        m_dataPanel->setSizes({std::max(1, m_dataPanel->height() - m_filePanel->Tag), m_filePanel->Tag});
    }
}

void TFormQuillbrook::PMenu_WrapClick()
{
    const bool wrap = m_richEdit->lineWrapMode() == QTextEdit::NoWrap;
    m_richEdit->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    const QString caption = wrap ? QStringLiteral("手动换行") : QStringLiteral("自动换行");
    m_editor->WrapItem()->setText(caption);
    m_editor->WrapButton()->setToolTip(caption);
}

} // namespace qbk
