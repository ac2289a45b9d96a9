#pragma once

#include "Notebook.h"

#include <QString>

namespace qbk {

// Gives the open notebook a new password; an empty one means none. Setting a first password,
// changing it and removing it are all this one change.
//
// The file is never changed in place: it is exported into a new file beside it, keyed with the
// new password's file key; inside that copy every stored value is decoded under the old
// password and encoded under the new one, in one transaction; the copy is then opened with the
// new password and every value checked to read back as it was, synced, and renamed over the
// notebook. On success the notebook is open again, under the new password.
//
// On any failure (a value that does not decode, a full disk, ...) throws Error saying what
// went wrong: the file is then exactly as it was, under the old password, the copy is gone,
// and the notebook stays open on it. Only one value is held in memory at a time.
void ChangeNotebookPassword(Notebook& notebook, const QString& newPassword);

} // namespace qbk
