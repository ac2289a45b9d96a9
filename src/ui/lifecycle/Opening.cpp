// Opening a notebook: probing its password, the login prompt, and making it current.
#include "app/QuillbrookMain.h"
#include "app/RollUpPanel.h"
#include "app/WindowTexts.h"

#include "editor/RichEditor.h"
#include "tree/PageTree.h"

#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/Layout.h"

#include <QApplication>
#include <QFileInfo>
#include <QListWidget>
#include <QLabel>

namespace qbk {

void TFormQuillbrook::HideForPrompt()
{
    setWindowOpacity(0.0);
    if (isVisible()) {
        m_hiddenForPrompt = true;
        hide();
    }
}

void TFormQuillbrook::RestoreAfterPrompt()
{
    LoginAttempts = 0;
    setWindowOpacity(kFormOpacity);
    if (m_hiddenForPrompt) {
        m_hiddenForPrompt = false;
        show();
    }
}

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

    if (!QFileInfo::exists(path)) {
        try {
            CreateNotebookFile(path, DbPassword(password));
        } catch (const Error&) {
            // Creation fails silently; the probes below then fail and the user is asked.
        }
    }
    if (auto probe = TryOpen(path, DbPassword(password))) {
        // The probe's connection becomes the main one: the key is derived once per opening.
        m_probe = std::move(*probe);
        DataLogin(path, password);
        return;
    }
    if (TryConnect(path, LegacyDbPassword(password))) {
        if (m_prompts.AskOkCancel(this, QStringLiteral("墨笺录提示"), QStringLiteral("你的数据需要升级，现在升级吗？"),
                                  Prompts::Icon::Information))
            m_prompts.ShowTip(this, QStringLiteral("本版本尚不能升级 2.x 格式的数据文件，文件未被改动。"));
        return;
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

void TFormQuillbrook::DataLogin(QString path, QString password)
{
    ResetNotebookView();
    m_notebook.Close();
    if (m_probe.IsOpen() && m_probe.Path() == path)
        m_notebook.Adopt(std::move(m_probe), path, password);
    else
        m_notebook.Open(path, password);
    m_probe.Close();
    TreeLines lines;
    try {
        m_notebook.LoadTree(lines);
    } catch (const TreeTextError&) {
        // The pages before the damaged line stay readable.
        BuildTree(lines);
        throw;
    }
    BuildTree(lines);
    NotebookPath = path;
    NotebookPassword = password;
    const QString caption = QFileInfo(path).fileName() + QStringLiteral(" - ") + kAppTitle;
    setWindowTitle(caption);
    QApplication::setApplicationDisplayName(caption);
    SetNotebookMenusEnabled(true);
    if (path == HelpNotebookPath) {
        TreeView->expandAll();
        if (QTreeWidgetItem* first = TreeView->topLevelItem(0))
            TreeView->setCurrentItem(first);
    }
}

void TFormQuillbrook::BuildTree(const TreeLines& lines)
{
    TreeView->setUpdatesEnabled(false);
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
    TreeView->addTopLevelItems(roots);
    TreeView->setUpdatesEnabled(true);
}

void TFormQuillbrook::ClearPageView()
{
    CurrentPageName.clear();
    Activc_Page->setText(QStringLiteral("活动页面:"));
    RichEdit->clear();
    RichEdit->document()->setModified(false);
    ListViewFile->clear();
    ExPanelFile->SetCaption(kAttachmentTitle);
}

void TFormQuillbrook::ResetNotebookView()
{
    ClearPageView();
    if (TreeView->currentItem())
        TreeView->setCurrentItem(nullptr);
    TreeView->clearSelection();
    TreeView->clear();
    NotebookPath.clear();
    NotebookPassword.clear();
    SetNotebookMenusEnabled(false);
}

void TFormQuillbrook::RequireNotebookFile() const
{
    if (m_notebook.IsOpen() && !QFileInfo(m_notebook.Path()).isFile())
        throw Error(QStringLiteral("笔记本文件“%1”已不存在，修改没有保存。").arg(m_notebook.Path()));
}

bool TFormQuillbrook::HasNotebookFile() const
{
    return !NotebookPath.isEmpty() && QFileInfo(NotebookPath).isFile();
}

} // namespace qbk
