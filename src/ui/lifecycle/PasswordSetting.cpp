// The password setting: the File menu's and the tool bar's way to the dialog, and the change.
#include "ui/window/QuillbrookMain.h"

#include "ui/lifecycle/SetPassMain.h"

#include "notebook/PasswordChange.h"
#include "storage/Errors.h"

namespace qbk {

void TFormQuillbrook::Menu_SetPassClick()
{
    if (!FlushNotebook() || !HasNotebookFile())
        return;
    m_notebook.RequireWritable();
    m_prompts.ExecDialog(*m_setPass);
}

void TFormQuillbrook::ChangePassword(const QString& newPassword)
{
    // The shown page and the tree were stored before the dialog came up (Menu_SetPassClick);
    // nothing changes them while it is open.
    // The loader and the content search read the file through connections of their own, which
    // would go on reading the file that the change replaces.
    StopAttachmentLoader();
    ReleaseAttachmentNotebook();
    ReleaseSearchNotebook();
    try {
        ChangeNotebookPassword(m_notebook, newPassword);
    } catch (const Error&) {
        if (m_notebook.IsOpen())
            StartAttachmentLoader();   // the notebook is as it was: its list comes back
        else
            ResetNotebookView();       // changed, but it could not be opened again
        throw;
    }
    // Shown again as any opening shows a notebook: the tree reloaded, no page selected.
    Notebook reopened = std::move(m_notebook);
    DataLogin(std::move(reopened));
}

} // namespace qbk
