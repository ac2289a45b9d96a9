// The File menu: New, Open, Save As and Compact.
#include "ui/window/QuillbrookMain.h"

#include "notebook/NotebookFiles.h"
#include "storage/Compaction.h"
#include "storage/FuncUnit.h"

#include <QFileInfo>

namespace qbk {

namespace {
const QString kNotebookFilter = QStringLiteral("*.qbk files|*.qbk");
}

void TFormQuillbrook::Menu_NewClick()
{
    FlushNotebook();
    const QString name = m_prompts.SaveFileName(this, QStringLiteral("保存墨笺录数据文件"), kNotebookFilter,
                                                QStringLiteral(".qbk"), QString());
    if (name.isEmpty())
        return;
    ConnectedData(name, QString());
}

void TFormQuillbrook::Menu_OpenClick()
{
    FlushNotebook();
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
    FlushNotebook();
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
    FlushNotebook();
    const QString path = NotebookPath();
    const QString password = NotebookPassword();
    if (path.isEmpty())
        return;
    ResetNotebookView();
    const bool compacted = CompactNotebook(path, password);
    // The notebook is opened again either way: a failed compaction left it untouched.
    ConnectedData(path, password);
    if (!compacted)
        m_prompts.ShowTip(this, QStringLiteral("压缩失败，请重试！"));
}

} // namespace qbk
