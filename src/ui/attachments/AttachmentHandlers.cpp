// The window's side of the attachment panel: what the page switch, opening and closing ask of it.
#include "ui/window/QuillbrookMain.h"

#include "ui/attachments/AttachmentArea.h"

namespace qbk {

void TFormQuillbrook::StartAttachmentLoader()
{
    m_attachments->StartAttachmentLoader();
}

void TFormQuillbrook::StopAttachmentLoader()
{
    m_attachments->StopAttachmentLoader();
}

void TFormQuillbrook::ClearAttachmentPanel()
{
    m_attachments->ClearPageView();
}

void TFormQuillbrook::ReleaseAttachmentNotebook()
{
    m_attachments->NotebookClosed();
}

} // namespace qbk
