// The File menu: New, Open, Save As and Compact.
#include "ui/window/QuillbrookMain.h"

#include "notebook/NotebookFiles.h"
#include "notebook/Opening.h"
#include "storage/Compaction.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"

#include <QFileInfo>

namespace qbk {

namespace {
const QString kNotebookFilter = QStringLiteral("*.qbk files|*.qbk");
}

void TFormQuillbrook::Menu_NewClick()
{
    if (!FlushNotebook())
        return;
    const QString name = m_prompts.SaveFileName(this, QStringLiteral("保存墨笺录数据文件"), kNotebookFilter,
                                                QStringLiteral(".qbk"), QString());
    if (name.isEmpty())
        return;
    ConnectedData(name, QString());
}

void TFormQuillbrook::Menu_OpenClick()
{
    if (!FlushNotebook())
        return;
    const QStringList chosen = m_prompts.OpenFileNames(this, QStringLiteral("打开墨笺录数据文件"), kNotebookFilter, false);
    if (chosen.isEmpty())
        return;
    QString name = chosen.first();
    if (LowerExt(name) != QStringLiteral(".qbk"))
        name += QStringLiteral(".qbk");
    ConnectedData(name, QString());
}

void TFormQuillbrook::Menu_SaveAsClick()
{
    // With the file gone, the copy is made from the open notebook.
    if (m_notebook.IsOpen() && !HasNotebookFile()) {
        SaveOpenNotebookAs();
        return;
    }
    if (!FlushNotebook())
        return;
    const QString name = m_prompts.SaveFileName(this, QStringLiteral("保存墨笺录数据文件"), kNotebookFilter,
                                                QStringLiteral(".qbk"), QString());
    if (name.isEmpty())
        return;
    // A copy onto the notebook itself, or one that fails, changes nothing.
    if (CopyFileSafely(NotebookPath(), name))
        ConnectedData(name, NotebookPassword());
}

void TFormQuillbrook::Menu_CompClick()
{
    if (!FlushNotebook())
        return;
    const QString path = NotebookPath();
    const QString password = NotebookPassword();
    if (path.isEmpty())
        return;
    // Opening a missing file again would make an empty notebook under its name.
    const QString missing = QStringLiteral("笔记本文件“%1”已不存在，无法压缩。").arg(path);
    if (!HasNotebookFile())
        throw Error(missing);
    ResetNotebookView();
    const bool compacted = CompactNotebook(path, password);
    if (!QFileInfo::exists(path))
        throw Error(missing);
    // The notebook is opened again either way: a failed compaction left it untouched.
    ConnectedData(path, password);
    if (!compacted)
        m_prompts.ShowTip(this, QStringLiteral("压缩失败，请重试！"));
}

bool TFormQuillbrook::SaveOpenNotebookAs()
{
    const QString name = m_prompts.SaveFileName(this, QStringLiteral("保存墨笺录数据文件"), kNotebookFilter,
                                                QStringLiteral(".qbk"), QString());
    if (name.isEmpty())
        return false;
    StopAttachmentLoader();
    WriteNotebookCopy(m_notebook, name);
    if (m_notebook.IsReadOnly()) {
        // Nothing of the user's to add; the copy opens as any notebook does.
        ConnectedData(name, NotebookPassword());
        return true;
    }
    OpenResult copy = OpenNotebook(name, NotebookPassword());
    if (copy.outcome != OpenResult::Outcome::Opened)
        throw Error(copy.message);
    // The window goes on with the copy as it is shown: the same page, caret and tree.
    ReleaseAttachmentNotebook();
    m_notebook = std::move(copy.notebook);
    ShowNotebookCaption();
    RichDataSave(CurrentPageName);
    TreeViewSave();
    StartAttachmentLoader();
    return true;
}

} // namespace qbk
