#include "Upgrade.h"

#include "Thumbnails.h"

#include "storage/Compaction.h"
#include "storage/DESUnit.h"
#include "storage/Derivations.h"
#include "storage/Engine.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"
#include "storage/SafeFiles.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace qbk {

namespace {

// Removes the last character (a whole surrogate pair where there is one).
void ChopCharacter(QString& text)
{
    text.chop(text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate() ? 2 : 1);
}

// A name that fits its column: an older notebook may hold longer names than this one stores,
// which are shortened before the extension rather than lost with the rest of the upgrade.
QString FittingName(const QString& name)
{
    if (FitsAttachmentField(name))
        return name;
    const QString extension = LowerExt(name).isEmpty() ? QString() : name.mid(name.lastIndexOf(u'.'));
    QString stem = name.left(name.size() - extension.size());
    while (!stem.isEmpty() && !FitsAttachmentField(stem + extension))
        ChopCharacter(stem);
    if (!stem.isEmpty())
        return stem + extension;
    QString shortened = name;
    while (!FitsAttachmentField(shortened))
        ChopCharacter(shortened);
    return shortened;
}

// The information text of an upgraded attachment. The date is the older notebook's own text,
// shortened where the whole would not fit its column.
QString UpgradedInfo(QString date, qint64 size, const Thumbnail* thumbnail)
{
    QString info = AttachmentInfoText(date, size, thumbnail);
    while (!FitsAttachmentField(info) && !date.isEmpty()) {
        ChopCharacter(date);
        info = AttachmentInfoText(date, size, thumbnail);
    }
    return info;
}

Error Damaged(const QString& what, const Error& error)
{
    return Error(QStringLiteral("%1已经损坏，无法读出（%2）").arg(what, error.message()));
}

// Checks that a stored blob decodes under the password, without keeping what it holds.
void RequireDecodes(const QByteArray& stored, const QString& password, const QString& what)
{
    try {
        SummarizeBlob(stored, password);
    } catch (const DecompressionError& error) {
        throw Damaged(what, error);
    }
}

void ConvertTree(Connection& from, Connection& to, const QString& password)
{
    DataSet tree(from);
    tree.OpenTable(QStringLiteral("TREEVIEW"));
    if (tree.Eof() || tree.IsNull(QStringLiteral("TREEDATA")))
        return;
    const QByteArray text = tree.AsBlob(QStringLiteral("TREEDATA"));
    RequireDecodes(text, password, QStringLiteral("页面树"));
    DataSet header(to);
    header.OpenTable(QStringLiteral("QBK3DATA"));
    header.Edit();
    header.SetBlob(QStringLiteral("LOAD"), text);
    header.Post();
}

void ConvertPages(Connection& from, Connection& to, const QString& password)
{
    DataSet pages(from);
    pages.OpenTable(QStringLiteral("RICHEDIT"));
    DataSet rows(to);
    rows.OpenTable(QStringLiteral("TEXTDATA"));
    for (; !pages.Eof(); pages.Next()) {
        const QString name = pages.AsText(QStringLiteral("UNITNAME"));
        rows.Append();
        rows.SetText(QStringLiteral("UNIT"), UnitKey(name));
        if (!pages.IsNull(QStringLiteral("RICHDATA"))) {
            const QByteArray document = pages.AsBlob(QStringLiteral("RICHDATA"));
            RequireDecodes(document, password, QStringLiteral("页面“%1”的内容").arg(name));
            rows.SetBlob(QStringLiteral("TDATA"), document);
        }
        rows.Post();
    }
}

void ConvertAttachments(Connection& from, Connection& to, const QString& password)
{
    DataSet files(from);
    files.OpenTable(QStringLiteral("LISTVIEW"));
    DataSet rows(to);
    rows.OpenTable(QStringLiteral("FILEDATA"));
    for (; !files.Eof(); files.Next()) {
        const QString page = files.AsText(QStringLiteral("UNITNAME"));
        const QString name = files.AsText(QStringLiteral("FILENAME"));
        const QString what = QStringLiteral("页面“%1”的附件“%2”").arg(page, name);
        const bool hasData = !files.IsNull(QStringLiteral("FILEDATA"));
        QByteArray data = files.AsBlob(QStringLiteral("FILEDATA"));

        // Only a picture's bytes are needed whole, for its thumbnail; of the others only the
        // size, which is counted without holding them.
        qint64 size = 0;
        std::optional<Thumbnail> thumbnail;
        try {
            if (IsPictureName(name)) {
                QByteArray plain = data;
                BlobDecode(plain, password);
                size = plain.size();
                thumbnail = MakeThumbnail(plain, name);
            } else {
                size = SummarizeBlob(data, password).size;
            }
        } catch (const DecompressionError& error) {
            throw Damaged(what, error);
        }
        // Older notebooks wrote the date as text; anything else there shows as no date.
        const QString date = files.IsText(QStringLiteral("EDITTIME")) ? files.AsText(QStringLiteral("EDITTIME")) : QString();

        rows.Append();
        rows.SetText(QStringLiteral("UNIT"), UnitKey(page));
        rows.SetText(QStringLiteral("FNAME"), FieldEncrypt(FittingName(name), password));
        rows.SetText(QStringLiteral("FINFO"),
                     FieldEncrypt(UpgradedInfo(date, size, thumbnail ? &*thumbnail : nullptr), password));
        if (hasData)
            rows.SetBlob(QStringLiteral("FDATA"), data);
        data = QByteArray();
        if (thumbnail) {
            QByteArray bmp = ThumbnailBmp(thumbnail->image);
            BlobEncode(bmp, password);
            rows.SetBlob(QStringLiteral("VDATA"), bmp);
        }
        rows.Post();
    }
}

} // namespace

QString UpgradedFileName(const QString& path)
{
    const QString suffix = QStringLiteral("(3.0).qbk");
    if (LowerExt(path) == QStringLiteral(".qbk"))
        return path.chopped(4) + suffix;
    return path + suffix;
}

bool OpensAsOlderNotebook(const QString& path, const QString& password)
{
    return TryConnect(path, LegacyDbPassword(password));
}

QString QbkUpdata(const QString& path, const QString& password, ExistingTarget existing)
{
    const QString target = UpgradedFileName(path);
    if (existing == ExistingTarget::Keep && QFileInfo::exists(target))
        throw UpgradeTargetExists(QStringLiteral("文件“%1”已经存在。").arg(target));

    Connection from;
    from.Open(path, LegacyDbPassword(password), Connection::Mode::ReadOnly);
    const QString dbPassword = DbPassword(password);
    const QString partial = FreeNameBeside(QFileInfo(target).absoluteFilePath(), QStringLiteral(".~upgrade"));
    try {
        CreateNotebookFile(partial, dbPassword);
        {
            Connection to;
            to.Open(partial, dbPassword);
            // The file is removed on any failure and synced whole before it is put in place,
            // so a journal of its own would protect nothing.
            to.Execute(QStringLiteral("PRAGMA journal_mode = OFF"));
            to.Execute(QStringLiteral("PRAGMA synchronous = OFF"));
            Transaction transaction(to);
            ConvertTree(from, to, password);
            ConvertPages(from, to, password);
            ConvertAttachments(from, to, password);
            transaction.Commit();
        }
        from.Close();
        PlaceNotebookFile(partial, target, dbPassword, existing == ExistingTarget::Replace);
    } catch (...) {
        QFile::remove(partial);
        QFile::remove(partial + QStringLiteral("-journal"));
        throw;
    }
    return target;
}

} // namespace qbk
