/*
 * Adds, lists, renames, deletes and exports the files attached to a notebook page, each kept as
 * one row with an encrypted name and information text, an encoded data blob and, for pictures, an
 * encoded thumbnail. Adding runs PrepareRow, which reads the file, checks that name and
 * information fit their fields and encodes the bytes, then PostRow, which writes the fields and
 * posts the row. A row is found through the page's row query narrowed by INUM or by encrypted
 * FNAME, and OpenRow throws AttachmentMissing when no row matches. Writers call RequireWritable
 * first, and AddAttachment, DeleteAttachments and RenameAttachment make their changes inside one
 * Transaction committed at the end.
 */
#include "Attachments.h"

#include "FileNames.h"

#include "storage/AttachmentRows.h"
#include "storage/DESUnit.h"
#include "storage/Derivations.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace qbk {

namespace {

// Column names of a file row, as used by PostRow, RenameAttachment and the readers below.
const QString kUnit = QStringLiteral("UNIT");
const QString kName = QStringLiteral("FNAME");
const QString kInfo = QStringLiteral("FINFO");
const QString kData = QStringLiteral("FDATA");
const QString kThumbnail = QStringLiteral("VDATA");

// A stored thumbnail is a small BMP; anything that decodes to more is not one.
constexpr qsizetype kMaxThumbnailBytes = 1 << 20;

// Every value spliced into these is hexadecimal text or a number.
QString RowByNameQuery(const QString& page, const QString& storedName)
{
    return FileRowsQuery(page) + QStringLiteral(" AND FNAME='") + storedName + u'\'';
}

QString RowByIdQuery(const QString& page, qint64 id)
{
    return FileRowsQuery(page) + QStringLiteral(" AND INUM=") + QString::number(id);
}

// The row number is read as text; text that is not a number gives 0.
qint64 RowId(const DataSet& row)
{
    return row.AsText(QStringLiteral("INUM")).toLongLong();
}

// Opens the page's row id; throws AttachmentMissing when it is gone.
void OpenRow(DataSet& row, const QString& page, qint64 id)
{
    row.OpenQuery(RowByIdQuery(page, id));
    // End of data right after opening means no row of this page has this id.
    if (row.Eof())
        throw AttachmentMissing(QStringLiteral("附件已不存在（它可能已被删除）。"));
}

QString TooLongMessage(const QString& name)
{
    return QStringLiteral("文件名“%1”太长，无法保存为附件（最多 %2 字节）。").arg(name).arg(kMaxFieldBytes);
}

// Reads the whole file into memory and throws AttachmentRefused once it reaches kMaxBlobSize. For
// example, a 10-byte file gets a 65536-byte buffer; the first read returns 10, the next returns 0,
// and the buffer is cut to 10 bytes.
QByteArray ReadFileForAttachment(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString()));
    const auto tooLarge = [&path] {
        return AttachmentRefused(QStringLiteral("文件 %1 太大，附件必须小于 2 GB。").arg(path));
    };
    // A reported size already too large is refused before any byte is read.
    if (file.size() >= kMaxBlobSize)
        throw tooLarge();
    // One byte more than the size shows the end without growing the buffer; files that tell
    // no size (or grow meanwhile) are read on until their end.
    QByteArray bytes(std::max<qint64>(file.size() + 1, 1 << 16), Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        // Full buffer: it doubles (65536 becomes 131072) up to kMaxBlobSize, and a file that still
        // fills the capped buffer is too large.
        if (done == bytes.size()) {
            if (bytes.size() >= kMaxBlobSize)
                throw tooLarge();
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, kMaxBlobSize));
        }
        const qint64 got = file.read(bytes.data() + done, bytes.size() - done);
        if (got < 0)
            throw Error(QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString()));
        // A read of 0 bytes is the end of the file.
        if (got == 0)
            break;
        done += got;
    }
    // Drops the unused tail of the buffer.
    bytes.truncate(done);
    return bytes;
}

// A file read and made ready for its row: the name, the information text, and the bytes and
// thumbnail as they are stored.
struct PreparedRow {
    QString name;
    QString info;
    QByteArray data;
    QByteArray thumbnailBlob;
    QImage thumbnail;
};

// The name is checked before the file is read, so an over-long name is refused without reading;
// the size in the information text and the thumbnail both come from the plain bytes, before
// BlobEncode changes them.
PreparedRow PrepareRow(const QString& path, const QString& password, const QDateTime& when)
{
    PreparedRow prepared;
    prepared.name = QFileInfo(path).fileName();
    if (!FitsAttachmentField(prepared.name))
        throw AttachmentRefused(TooLongMessage(prepared.name));
    prepared.data = ReadFileForAttachment(path);
    const qint64 size = prepared.data.size();

    std::optional<Thumbnail> thumbnail;
    if (IsPictureName(prepared.name))
        thumbnail = MakeThumbnail(prepared.data, prepared.name);
    prepared.info = AttachmentInfoText(AttachmentDateText(when), size, thumbnail ? &*thumbnail : nullptr);
    if (!FitsAttachmentField(prepared.info))
        throw AttachmentRefused(QStringLiteral("文件 %1 的附件信息太长，无法保存。").arg(prepared.name));

    // Encoding is done in place, after everything that needs the plain bytes.
    BlobEncode(prepared.data, password);
    if (thumbnail) {
        prepared.thumbnail = thumbnail->image;
        prepared.thumbnailBlob = ThumbnailBmp(thumbnail->image);
        BlobEncode(prepared.thumbnailBlob, password);
    }
    return prepared;
}

// Writes the row in edit state (a new one, or one being replaced) and posts it; the row's
// list item.
AttachmentItem PostRow(DataSet& row, const QString& page, const QString& password, PreparedRow& prepared)
{
    // UNIT holds the page's key, which ties the row to the page.
    row.SetText(kUnit, UnitKey(page));
    row.SetText(kName, FieldEncrypt(prepared.name, password));
    row.SetText(kInfo, FieldEncrypt(prepared.info, password));
    row.SetBlob(kData, prepared.data);
    // Releases the prepared copy once the row holds the data.
    prepared.data.clear();
    // Without a new thumbnail a replaced row keeps the one it has.
    if (!prepared.thumbnail.isNull())
        row.SetBlob(kThumbnail, prepared.thumbnailBlob);
    row.Post();
    AttachmentItem item;
    // The id is read from the row after Post.
    item.id = RowId(row);
    item.name = prepared.name;
    item.info = prepared.info;
    item.thumbnail = prepared.thumbnail;
    return item;
}

} // namespace

AttachmentIcon ExtensionGroup(const QString& name)
{
    // Groups are checked in this order and the first whose list contains the extension wins; a
    // name with no extension, or one in no list, gets Other.
    static const std::pair<AttachmentIcon, QString> groups[] = {
        {AttachmentIcon::Archive, QStringLiteral(".rar.zip.7z.cab.iso.isz.bin.img.ima")},
        {AttachmentIcon::Program, QStringLiteral(".exe.bat.com.cmd.scr.vbs")},
        {AttachmentIcon::Document, QStringLiteral(".txt.log.ini.inf.doc.docx.xls.xlsx.ppt.rtf.pptx.wps.pdf.reg")},
        {AttachmentIcon::Media, QStringLiteral(".mp3.wav.mid.ogg.mp4.mpg.avi.wmv.rm.rmvb.flv.swf.mkv")},
        {AttachmentIcon::WebPage, QStringLiteral(".chm.mht.html.htm.js.css.lnk.url.torrent")},
        {AttachmentIcon::Picture, QStringLiteral(".bmp.jpg.png.gif.ico.ani.cur.psd")},
    };
    const QString extension = LowerExt(name);
    if (extension.isEmpty())
        return AttachmentIcon::Other;
    for (const auto& [icon, extensions] : groups) {
        if (extensions.contains(extension))
            return icon;
    }
    return AttachmentIcon::Other;
}

// When a row of this page already has the same encrypted name, replaced is set and that row is
// overwritten; the file is read and encoded before the transaction begins.
AddedAttachment AddAttachment(Notebook& notebook, const QString& page, const QString& path, const QDateTime& when)
{
    notebook.RequireWritable();
    const QString& password = notebook.Password();
    PreparedRow prepared = PrepareRow(path, password, when);

    AddedAttachment added;
    Transaction transaction(notebook.connection());
    DataSet row(notebook.connection());
    row.OpenQuery(RowByNameQuery(page, FieldEncrypt(prepared.name, password)));
    added.replaced = !row.Eof();
    row.Edit();
    added.item = PostRow(row, page, password, prepared);
    transaction.Commit();
    return added;
}

// Appends a row without looking for one of the same name and without a transaction, so a name
// already on the page is not replaced.
AttachmentItem AddNewAttachment(Notebook& notebook, const QString& page, const QString& path, const QDateTime& when)
{
    notebook.RequireWritable();
    const QString& password = notebook.Password();
    PreparedRow prepared = PrepareRow(path, password, when);
    DataSet row(notebook.connection());
    // No row has the number 0: an empty set, to append to without searching the table.
    row.OpenQuery(QStringLiteral("SELECT * FROM FILEDATA WHERE INUM=0"));
    row.Append();
    return PostRow(row, page, password, prepared);
}

int AddAttachmentFiles(Notebook& notebook, const QString& page, const QStringList& paths,
                       const std::function<void(const AddedAttachment&)>& onAdded,
                       const std::function<void(const QString&)>& onRefused)
{
    int count = 0;
    for (const QString& path : paths) {
        // Folders and missing paths are skipped without a count or a report.
        if (!QFileInfo(path).isFile())
            continue;
        try {
            const AddedAttachment added = AddAttachment(notebook, page, path);
            ++count;
            if (onAdded)
                onAdded(added);
        } catch (const AttachmentRefused& refusal) {
            if (onRefused)
                onRefused(refusal.message());
        }
    }
    return count;
}

QList<qint64> AttachmentIds(Connection& connection, const QString& page)
{
    return AttachmentRowIds(connection, UnitKey(page));
}

// Each field is decrypted on its own: a bad name becomes a placeholder, bad information stays
// empty, and a thumbnail is read only for picture names.
AttachmentItem ReadAttachmentItem(Connection& connection, const QString& password, qint64 id)
{
    const std::optional<StoredAttachmentRow> row = ReadAttachmentRow(connection, id);
    if (!row)
        throw AttachmentMissing(QStringLiteral("附件已不存在（它可能已被删除）。"));
    AttachmentItem item;
    item.id = id;
    try {
        item.name = FieldDecrypt(row->name, password);
    } catch (const CipherError&) {
        item.name = QStringLiteral("（名称已损坏）");
    }
    try {
        item.info = FieldDecrypt(row->info, password);
    } catch (const CipherError&) {
    }
    if (IsPictureName(item.name)) {
        try {
            QByteArray bmp = row->thumbnail;
            BlobDecode(bmp, password, kMaxThumbnailBytes);
            item.thumbnail = ReadThumbnailBmp(bmp);
        } catch (const Error&) {
            // The list shows the group's icon instead.
        }
    }
    return item;
}

// All deletions share one transaction; a missing id throws before Commit is reached.
void DeleteAttachments(Notebook& notebook, const QString& page, const QList<qint64>& ids)
{
    notebook.RequireWritable();
    Transaction transaction(notebook.connection());
    DataSet row(notebook.connection());
    for (qint64 id : ids) {
        OpenRow(row, page, id);
        row.Delete();
    }
    transaction.Commit();
}

// Keeps only the text after the last '/'; a blank name returns the current one unchanged. An
// extension that differs from the current one is kept and the lowered current extension is
// appended, so typing "b" for "a.PDF" adds the lowered extension of "a.PDF" to "b".
QString RenameAttachment(Notebook& notebook, const QString& page, qint64 id, const QString& typedName)
{
    notebook.RequireWritable();
    const QString& password = notebook.Password();
    DataSet row(notebook.connection());
    OpenRow(row, page, id);
    const QString current = FieldDecrypt(row.AsText(kName), password);

    QString name = typedName.mid(typedName.lastIndexOf(u'/') + 1);
    if (name.trimmed().isEmpty())
        return current;
    if (LowerExt(name) != LowerExt(current))
        name += LowerExt(current);
    if (name == current)
        return current;
    if (!FitsAttachmentField(name))
        throw AttachmentRefused(TooLongMessage(name));

    const QString storedName = FieldEncrypt(name, password);
    Transaction transaction(notebook.connection());
    DataSet same(notebook.connection());
    same.OpenQuery(RowByNameQuery(page, storedName));
    // Any other row with the same stored name refuses the rename; the row itself may match.
    for (same.First(); !same.Eof(); same.Next()) {
        if (RowId(same) != id)
            throw AttachmentRefused(QStringLiteral("本页已有名为“%1”的附件，请换一个名字。").arg(name));
    }
    row.Edit();
    row.SetText(kName, storedName);
    row.Post();
    transaction.Commit();
    return name;
}

// The id of the first row of the page with this name, or nullopt when there is none.
std::optional<qint64> FindAttachment(Notebook& notebook, const QString& page, const QString& name)
{
    DataSet row(notebook.connection());
    row.OpenQuery(RowByNameQuery(page, FieldEncrypt(name, notebook.Password())));
    if (row.Eof())
        return std::nullopt;
    return RowId(row);
}

QByteArray ReadAttachmentData(Notebook& notebook, const QString& page, qint64 id)
{
    DataSet row(notebook.connection());
    OpenRow(row, page, id);
    QByteArray data = row.AsBlob(kData);
    BlobDecode(data, notebook.Password());
    return data;
}

qint64 AttachmentSize(Notebook& notebook, const QString& page, qint64 id)
{
    DataSet row(notebook.connection());
    OpenRow(row, page, id);
    // The size of the data as decoded, worked out from the stored blob.
    return BlobDecodedSize(row.AsBlob(kData), notebook.Password());
}

// Decodes each attachment into folder and returns the paths written. FileNameFor, given the names
// used so far in this call, gives each file a distinct name; an error stops the loop and files
// already written stay.
QStringList PutFiles(Notebook& notebook, const QString& page, const QList<qint64>& ids, const QString& folder,
                     FileAccess access)
{
    // mkdir also fails when the folder exists, so an existing folder is accepted.
    if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
        throw Error(QStringLiteral("无法创建文件夹 %1").arg(folder));
    const QString& password = notebook.Password();
    QStringList written;
    QSet<QString> used;
    DataSet row(notebook.connection());
    for (qint64 id : ids) {
        OpenRow(row, page, id);
        const QString name = FieldDecrypt(row.AsText(kName), password);
        const QString fileName = FileNameFor(name, used);
        used.insert(fileName);

        QByteArray data = row.AsBlob(kData);
        BlobDecode(data, password);
        const QString target = QDir(folder).filePath(fileName);
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves no partial file under the target's name.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("无法写入文件 %1：%2").arg(target, file.errorString()));
        if (access == FileAccess::OwnerOnly)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (file.write(data) != data.size() || !file.commit())
            throw Error(QStringLiteral("无法写入文件 %1：%2").arg(target, file.errorString()));
        written.append(target);
    }
    return written;
}

} // namespace qbk
