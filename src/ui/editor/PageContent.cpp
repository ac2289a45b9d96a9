// Which page the editor shows, loading and storing its document, and the page area's views.
#include "app/QuillbrookMain.h"
#include "app/RollUpPanel.h"

#include "editor/RichEditor.h"
#include "tree/PageTree.h"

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
    Activc_Page->setText(QStringLiteral("活动页面: ") + CurrentPageName);
    if (AutoExpand)
        node->setExpanded(true);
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
    if (name.isEmpty() || !RichEdit->document()->isModified())
        return;
    // Writes to a notebook whose file was removed would vanish with it; the edit stays in
    // the editor, still marked modified.
    RequireNotebookFile();
    StorePage(m_notebook, name, RichEdit->document());
    // Only now: a store that fails leaves the edit marked, so the next switch tries again.
    RichEdit->document()->setModified(false);
}

void TFormQuillbrook::RichDataload(const QString& name)
{
    QString damage;
    const PageLoad load = [&] {
        try {
            return LoadPage(m_notebook, name, RichEdit->document(), &damage);
        } catch (const Error&) {
            // An unreadable document must not leave another page's text under this name, where
            // the next save would store it over the stored bytes.
            RichEdit->document()->setModified(false);
            throw;
        }
    }();
    RichEdit->moveCursor(QTextCursor::Start);
    RichEdit->ensureCursorVisible();
    RichEdit->document()->setModified(false);
    if (load == PageLoad::Damaged) {
        // What could be read is shown; the stored bytes stay as they are unless the user edits.
        Activc_Page->setText(QStringLiteral("活动页面: %1（内容已损坏，只显示了能读出的部分）").arg(name));
        throw Error(QStringLiteral("页面“%1”的内容已损坏，只显示了能读出的部分：%2").arg(name, damage));
    }
}

void TFormQuillbrook::FlushNotebook()
{
    // A notebook that cannot be changed has nothing of the user's to store.
    if (!HasNotebookFile() || m_notebook.IsReadOnly())
        return;
    RichDataSave(CurrentPageName);
    TreeViewSave();
}

void TFormQuillbrook::TreeMenu_ModeClick()
{
    const bool show = !DataPanel->isVisible();
    if (!show)
        ExPanelTree->Tag = ExPanelTree->width();
    DataPanel->setVisible(show);
    if (show)
        Tree_Edit_Splitter->setSizes({ExPanelTree->Tag, std::max(1, width() - ExPanelTree->Tag)});
}

void TFormQuillbrook::PMenu_ModeClick()
{
    const bool roll = !(ExPanelTree->IsRolled() || ExPanelFile->IsRolled());
    ExPanelTree->SetRolled(roll);
    ExPanelFile->SetRolled(roll);
}

void TFormQuillbrook::ViewMenu_ModeClick()
{
    if (RichPanel->isVisible()) {
        ExPanelFile->Tag = ExPanelFile->height();
        RichPanel->hide();
    } else {
        RichPanel->show();
        Splitter1->setSizes({std::max(1, Splitter1->height() - ExPanelFile->Tag), ExPanelFile->Tag});
    }
}

void TFormQuillbrook::PMenu_WrapClick()
{
    const bool wrap = RichEdit->lineWrapMode() == QTextEdit::NoWrap;
    RichEdit->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    const QString caption = wrap ? QStringLiteral("手动换行") : QStringLiteral("自动换行");
    PMenu_Wrap->setText(caption);
    Tool_Wrap->setToolTip(caption);
}

} // namespace qbk
