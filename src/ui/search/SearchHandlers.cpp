// The window's side of the content search: the tree menu's item, and what opening and closing
// a notebook ask of it.
#include "ui/window/QuillbrookMain.h"

#include "ui/search/SearchArea.h"

namespace qbk {

void TFormQuillbrook::TreeMenu_FindTextClick()
{
    m_search->ShowDialog();
}

void TFormQuillbrook::SetContentSearchable(bool searchable)
{
    m_search->SetSearchable(searchable);
}

void TFormQuillbrook::ReleaseSearchNotebook()
{
    m_search->NotebookClosed();
}

} // namespace qbk
