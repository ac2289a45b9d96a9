// Start-up, the links of the Help menu and the status bar, and shutdown.
#include "ui/app/AppArea.h"
#include "ui/app/FileAssociation.h"

#include "ui/widgets/RichEditor.h"
#include "ui/window/QuillbrookMain.h"
#include "ui/window/WindowTexts.h"

#include "document/Rtf.h"
#include "storage/Constants.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

namespace qbk {

// Save As needs only an open notebook, while Compact and Set Password also need it to be writable.
// For example, a notebook opened read-only gets Save As enabled and the other two disabled.
// Content search follows the open state alone.
void TFormQuillbrook::SetNotebookMenusEnabled(bool open, bool writable)
{
    m_app->SaveAs()->setEnabled(open);
    m_app->Compact()->setEnabled(open && writable);
    m_app->SetPassword()->setEnabled(open && writable);
    SetContentSearchable(open);
}

// Chooses the first thing to show, in this order: a .qbk notebook named by the first argument,
// then the help notebook if that file exists, and otherwise the built-in document. A notebook
// found by either of the first two tests is opened with an empty second argument to ConnectedData.
void TFormQuillbrook::FormCreate(const QStringList& arguments)
{
    DropList.clear();
    setWindowTitle(kAppTitle);
    QApplication::setApplicationDisplayName(kAppTitle);
    m_app->Author()->setText(m_options.links.homePageCaption);
    // Only the first argument is examined, and its extension is compared after LowerExt, not as
    // typed.
    if (!arguments.isEmpty() && LowerExt(arguments.first()) == QStringLiteral(".qbk")) {
        // The path is made absolute before ConnectedData receives it.
        ConnectedData(QFileInfo(arguments.first()).absoluteFilePath(), QString());
        return;
    }
    // isFile is false both for a missing path and for a folder, so either case falls through to
    // the built-in document.
    if (QFileInfo(HelpNotebookPath).isFile()) {
        ConnectedData(HelpNotebookPath, QString());
        return;
    }
    ShowBuiltInDocument();
}

void TFormQuillbrook::ShowBuiltInDocument()
{
    QFile resource(QStringLiteral(":/Info"));
    // If the resource cannot be opened, an Error is thrown and the caller of FormCreate must
    // handle it.
    if (!resource.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("找不到内置文档"));
    QByteArray document = resource.readAll();
    // The resource bytes are decoded in place, and only then parsed as RTF or plain text.
    BlobDecode(document, QString::fromLatin1(constants::kInfoDocumentKey));
    ReadRtfOrText(document, m_richEdit->document());
    m_richEdit->moveCursor(QTextCursor::Start);
    // Clearing the modified flag keeps the loaded document from counting as an unsaved edit.
    m_richEdit->document()->setModified(false);
}

void TFormQuillbrook::FormClose()
{
    // m_closing makes the shutdown run only once; any later call returns here.
    if (m_closing)
        return;
    m_closing = true;
    StopAttachmentLoader();
    TempFolderPath.Remove();
    DropList.clear();
    // A failed association raises std::exception, which is only reported, so the rest of the
    // shutdown still runs.
    try {
        RegisterFileAssociation(QStringLiteral("qbk"), QStringLiteral("岚石墨笺录数据文件"));
    } catch (const std::exception&) {
        m_prompts.ShowMessage(this, QStringLiteral("提示"), QStringLiteral("创建qbk文件关联被阻止"), Prompts::Icon::Error);
    }
    ReleaseAttachmentNotebook();
    ReleaseSearchNotebook();
    // The notebook itself is closed last, after the attachment panel and the search have let go of
    // it.
    m_notebook.Close();
}

// Returns true when the window may close: either FlushNotebook's own result, or the user chose to
// discard. The loop repeats the flush for as long as the user picks retry.
bool TFormQuillbrook::StoreBeforeClosing()
{
    StopAttachmentLoader();
    for (;;) {
        QString failure;
        try {
            return FlushNotebook();
        } catch (const Error& error) {
            failure = error.message();
        } catch (const std::exception& error) {
            // A non-Error exception's what() text is read as local 8-bit.
            failure = QString::fromLocal8Bit(error.what());
        }
        const QString question =
            QStringLiteral("修改没有保存：%1\n\n要再试一次吗？选择“放弃修改”将关闭窗口，没有保存的修改会丢失。").arg(failure);
        switch (m_prompts.AskKeepDiscardCancel(this, QStringLiteral("墨笺录提示"), question, QStringLiteral("重试"),
                                               Prompts::Icon::Warning)) {
        case Prompts::Answer::Keep:
            // Keep is the button labelled retry, so it loops back to try the flush again.
            continue;
        case Prompts::Answer::Discard:
            return true;
        case Prompts::Answer::Cancel:
            return false;
        }
    }
}

void TFormQuillbrook::RegisterFileAssociation(const QString& extension, const QString& description)
{
    RegisterFileType(m_options.dataHome, QFileInfo(m_options.programPath).absoluteFilePath(), extension, description,
                     m_options.systemDataDirs);
}

// Moving over the data panel drops any files still waiting in DropList, so they never reach a
// page.
void TFormQuillbrook::DataPanelMouseMove()
{
    DropList.clear();
}

void TFormQuillbrook::Menu_ExitClick()
{
    close();
}

// Tags 1 to 4 open the four Help menu links; any other tag does nothing.
void TFormQuillbrook::Menu_LinkClick(int tag)
{
    const Links& links = m_options.links;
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
