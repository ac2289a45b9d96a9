#pragma once

#include "storage/Errors.h"

#include <QString>

// Notebooks of the 2.x generation: the file is keyed with the older key of the user's password
// and holds the tables TREEVIEW(TREEDATA), RICHEDIT(UNITNAME, RICHDATA) and
// LISTVIEW(UNITNAME, FILENAME, FILEDATA, EDITTIME). The upgrade writes a notebook of the
// current layout beside it under the same password; the 2.x file is only read.
namespace qbk {

// The name of the notebook an upgrade of path writes: "(3.0).qbk" in place of a ".qbk"
// extension (in any letter case), or after the whole name. work.qbk gives work(3.0).qbk,
// work.dat gives work.dat(3.0).qbk.
QString UpgradedFileName(const QString& path);

// Whether the file at path is a 2.x notebook that the password opens.
bool OpensAsOlderNotebook(const QString& path, const QString& password);

// What to do when a file stands at the upgraded name already.
enum class ExistingTarget { Keep, Replace };

// The upgraded name is taken and was to be kept: nothing was read or written.
class UpgradeTargetExists : public Error {
public:
    using Error::Error;
};

// Converts the 2.x notebook at path, under the user's password, into a notebook of the current
// layout at UpgradedFileName(path), and returns that path. The page tree and the page documents
// are copied as they are stored; every attachment gets its name and information text
// enciphered, and a picture its thumbnail. Every stored blob must decode under the password.
//
// The new notebook is built under a temporary name beside its place, checked, and renamed into
// place only when complete: a failure (throws Error saying what) leaves nothing behind. A file
// at the new name is replaced only with ExistingTarget::Replace; otherwise UpgradeTargetExists
// is thrown before anything is done.
QString QbkUpdata(const QString& path, const QString& password, ExistingTarget existing = ExistingTarget::Keep);

} // namespace qbk
