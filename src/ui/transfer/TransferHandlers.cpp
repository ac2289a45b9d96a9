// The window's side of pages made from files: what the tree asks of it for dropped files.
#include "ui/window/QuillbrookMain.h"

#include "ui/transfer/TransferArea.h"

#include "notebook/Import.h"

namespace qbk {

void TFormQuillbrook::AddFileUnits(const QStringList& paths)
{
    if (!paths.isEmpty())
        m_transfer->AddFileUnits(paths, PageNameForPath(paths.last()));
}

} // namespace qbk
