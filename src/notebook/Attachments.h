#pragma once

#include "Notebook.h"
#include "Thumbnails.h"

#include "storage/Errors.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qbk {

// The files attached to a page: one FILEDATA row each, keyed by the page's name. Within a page
// an attachment is known by its name; the list and the operations below also carry the row's
// number, so that even two rows of one name (left by older versions) stay apart.

// The built-in icons of the attachment list, in the order of its image list.
enum class AttachmentIcon { Other, Archive, Program, Document, Media, WebPage, Picture };
inline constexpr int kAttachmentIconCount = 7;

// The icon of a name: the first group whose extensions contain the name's lower-cased
// extension as a plain substring (so ".do" is a document and ".j" a web page, ".jpeg" is
// none); Other when none does or the name has no extension.
AttachmentIcon ExtensionGroup(const QString& name);

// One attachment as the list shows it.
struct AttachmentItem {
    qint64 id = 0;       // the row's INUM
    QString name;
    QString info;        // the information text
    QImage thumbnail;    // null when the list shows the icon of the name's extension group
};

// A file refused before anything was stored for it; the rest of its batch goes on.
class AttachmentRefused : public Error {
public:
    using Error::Error;
};

// The attachment's row is no longer in the notebook (deleted since the list showed it).
class AttachmentMissing : public Error {
public:
    using Error::Error;
};

struct AddedAttachment {
    AttachmentItem item;
    // An attachment of that name was on the page and has been replaced.
    bool replaced = false;
};

// Stores the file at path as an attachment of the page, in one transaction: the row is complete
// or absent. An attachment of the same name on that page is replaced; it keeps its thumbnail
// when the new picture cannot be decoded. Throws AttachmentRefused for a name too long for its
// column and Error for a file that cannot be read (or is 2 GiB or more).
AddedAttachment AddAttachment(Notebook& notebook, const QString& page, const QString& path,
                              const QDateTime& when = QDateTime::currentDateTime());

// The same for a page known to have no attachment of that name (a page an import has just
// made): the row is appended without searching the page's rows for one to replace.
AttachmentItem AddNewAttachment(Notebook& notebook, const QString& page, const QString& path,
                                const QDateTime& when = QDateTime::currentDateTime());

// Adds each path that is a file (folders and missing paths are passed over), in order, and
// returns how many were stored. onAdded runs after each stored file; a refused file is handed
// to onRefused with its message and the batch goes on. Any other failure stops the batch and
// is thrown; the files stored before it stay stored.
int AddAttachmentFiles(Notebook& notebook, const QString& page, const QStringList& paths,
                       const std::function<void(const AddedAttachment&)>& onAdded,
                       const std::function<void(const QString&)>& onRefused);

// The row numbers of the page's attachments, in the order they were added.
QList<qint64> AttachmentIds(Connection& connection, const QString& page);

// One row as the list shows it, found by its number alone (a page renamed meanwhile keeps its
// rows' numbers). A thumbnail that cannot be read is left null; a row that is gone throws
// AttachmentMissing.
AttachmentItem ReadAttachmentItem(Connection& connection, const QString& password, qint64 id);

// Removes the page's rows, all or none; throws AttachmentMissing when one of them is not there.
void DeleteAttachments(Notebook& notebook, const QString& page, const QList<qint64>& ids);

// Renames one attachment and returns the name stored. Only the last path component of the
// typed name counts; a name that loses the attachment's extension gets it appended (photo.jpg
// renamed to holiday stores holiday.jpg). An empty name keeps the old one. Throws
// AttachmentRefused, storing nothing, when another attachment of the page has that name or the
// name is too long.
QString RenameAttachment(Notebook& notebook, const QString& page, qint64 id, const QString& typedName);

// The page's attachment of that name (letter case counts), the first one when older versions
// left two; nothing when the page has none of that name.
std::optional<qint64> FindAttachment(Notebook& notebook, const QString& page, const QString& name);

// The attachment's file, decoded. Throws AttachmentMissing when the row is gone.
QByteArray ReadAttachmentData(Notebook& notebook, const QString& page, qint64 id);

// The size of the attachment's file in bytes, counted without holding the file in memory.
qint64 AttachmentSize(Notebook& notebook, const QString& page, qint64 id);

// Who may read the files PutFiles writes: as the user's files usually are, or the user alone
// (the copies in the private temporary folder).
enum class FileAccess { Ordinary, OwnerOnly };

// Writes the attachments' bytes into folder (made if missing, one level), each under its name
// made safe (FileNameFor) and numbered when two of the batch would share a file; an existing
// file of that name is replaced. Returns the written paths in order. Stops at the first file
// that cannot be written; the ones before it stay.
QStringList PutFiles(Notebook& notebook, const QString& page, const QList<qint64>& ids, const QString& folder,
                     FileAccess access = FileAccess::Ordinary);

} // namespace qbk
