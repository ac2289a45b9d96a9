#include "PasswordChange.h"

#include "Opening.h"

#include "storage/Compaction.h"
#include "storage/DESUnit.h"
#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"
#include "storage/TextCodec.h"

#include <QFileInfo>
#include <QHash>

namespace qbk {

namespace {

// Who a stored value belongs to, for messages: the pages by their keys.
class Owners {
public:
    explicit Owners(Notebook& notebook)
    {
        TreeLines lines;
        try {
            notebook.LoadTree(lines);
        } catch (const Error&) {
            // The pages read before the damage still name their rows; the damage itself is
            // reported when the tree is re-encoded.
        }
        for (const TreeLine& line : lines)
            m_pages.insert(UnitKey(line.name), line.name);
    }

    QString Page(const QString& unit) const
    {
        return m_pages.value(unit, QStringLiteral("（不在页面树中）"));
    }

private:
    QHash<QString, QString> m_pages;
};

// What every value of the copy holds, in the order they are visited, so that the check reads
// back the same plain bytes under the new password.
struct Contents {
    QList<BlobSummary> blobs;
    QList<QByteArray> texts;
};

// The attachment on the current row, for messages: its name deciphered under the password.
QString AttachmentName(const DataSet& rows, const Owners& owners, const QString& password)
{
    const QString page = owners.Page(rows.AsText(QStringLiteral("UNIT")));
    try {
        const QString name = FieldDecrypt(rows.AsText(QStringLiteral("FNAME")), password);
        return QStringLiteral("页面“%1”的附件“%2”").arg(page, name);
    } catch (const CipherError&) {
        return QStringLiteral("页面“%1”的一个附件").arg(page);
    }
}

// Visits every stored value of a notebook in one order: LOAD of the header; TDATA of each page
// row; FDATA, VDATA, FNAME and FINFO of each attachment row. blob(rows, column, what) and
// text(rows, column, what) get the data set on the row; what names the value for messages, the
// attachments by their names under password.
template <typename Blob, typename Text>
void VisitValues(Connection& connection, const Owners& owners, const QString& password, Blob&& blob, Text&& text)
{
    DataSet rows(connection);
    rows.OpenTable(QStringLiteral("QBK3DATA"));
    for (; !rows.Eof(); rows.Next())
        blob(rows, QStringLiteral("LOAD"), QStringLiteral("页面树"));

    rows.OpenTable(QStringLiteral("TEXTDATA"));
    for (; !rows.Eof(); rows.Next()) {
        const QString page = owners.Page(rows.AsText(QStringLiteral("UNIT")));
        blob(rows, QStringLiteral("TDATA"), QStringLiteral("页面“%1”的内容").arg(page));
    }

    rows.OpenTable(QStringLiteral("FILEDATA"));
    for (; !rows.Eof(); rows.Next()) {
        const QString file = AttachmentName(rows, owners, password);
        blob(rows, QStringLiteral("FDATA"), file);
        blob(rows, QStringLiteral("VDATA"), file + QStringLiteral("的缩略图"));
        text(rows, QStringLiteral("FNAME"), file + QStringLiteral("的名称"));
        text(rows, QStringLiteral("FINFO"), file + QStringLiteral("的信息"));
    }
}

Error CannotRead(const QString& what, const Error& error)
{
    return Error(QStringLiteral("%1已经损坏，无法读出（%2）").arg(what, error.message()));
}

BlobReader ReaderOf(const ValueHandle& value)
{
    return [&value](qint64 offset, char* data, qsizetype size) { value.Read(offset, data, size); };
}

// Re-encodes every value of the copy from the old password to the new one, in one transaction,
// and returns what they hold. A value keeps its length when re-encoded (the same bytes give the
// same stream under any key), so it is written over in place: nothing but the new form of one
// value is held in memory, and no row is written whole again.
Contents Reencode(const QString& copy, const QString& newDbPassword, const Owners& owners,
                  const QString& oldPassword, const QString& newPassword)
{
    Connection connection;
    connection.Open(copy, newDbPassword);
    // The copy is thrown away on any failure and synced whole before it replaces the
    // notebook, so a journal of its own would protect nothing and double the writing.
    connection.Execute(QStringLiteral("PRAGMA journal_mode = OFF"));
    connection.Execute(QStringLiteral("PRAGMA synchronous = OFF"));
    const QByteArray oldKey = ToStored(oldPassword);
    const QByteArray newKey = ToStored(newPassword);
    Contents contents;
    Transaction transaction(connection);
    VisitValues(
        connection, owners, oldPassword,
        [&](DataSet& rows, const QString& column, const QString& what) {
            BlobSummary summary;
            if (rows.IsNull(column)) {
                contents.blobs.append(summary);
                return;
            }
            std::unique_ptr<ValueHandle> value = rows.OpenValue(column, true);
            QByteArray recoded;
            try {
                recoded = ReencodeBlob(value->Size(), ReaderOf(*value), oldPassword, newPassword, &summary);
            } catch (const DecompressionError& error) {
                throw CannotRead(what, error);
            }
            contents.blobs.append(summary);
            if (recoded.size() == value->Size()) {
                value->Write(0, recoded.constData(), recoded.size());
                return;
            }
            // Written by a compressor that works otherwise: the stored form changes length.
            value.reset();
            rows.Edit();
            rows.SetBlob(column, recoded);
            rows.Post();
        },
        [&](DataSet& rows, const QString& column, const QString& what) {
            if (rows.IsNull(column)) {
                contents.texts.append(QByteArray());
                return;
            }
            // Deciphered and enciphered as bytes: a text that is not valid in the notebook's
            // encoding still comes back exactly.
            const QByteArray hex = rows.AsText(column).toUtf8();
            QByteArray plain;
            try {
                plain = FieldDecryptBytes(hex, oldKey);
            } catch (const CipherError& error) {
                throw CannotRead(what, error);
            }
            contents.texts.append(plain);
            const QByteArray recoded = FieldEncryptBytes(plain, newKey);
            if (recoded.size() == hex.size()) {
                if (!recoded.isEmpty())
                    rows.OpenValue(column, true)->Write(0, recoded.constData(), recoded.size());
                return;
            }
            rows.Edit();
            rows.SetText(column, QString::fromLatin1(recoded));
            rows.Post();
        });
    transaction.Commit();
    return contents;
}

// Opens the copy as a notebook under the new password and reads every value back.
void Check(const QString& copy, const QString& newPassword, const Owners& owners, const Contents& contents)
{
    OpenResult opened = OpenNotebook(copy, newPassword, Access::ReadOnly);
    if (opened.outcome != OpenResult::Outcome::Opened)
        throw Error(QStringLiteral("新文件不能用新密码打开（%1）").arg(opened.message));
    const QByteArray key = ToStored(newPassword);
    qsizetype blobs = 0;
    qsizetype texts = 0;
    auto differs = [](const QString& what) {
        return Error(QStringLiteral("%1在新文件中读出的内容与原来不同").arg(what));
    };
    VisitValues(
        opened.notebook.connection(), owners, newPassword,
        [&](DataSet& rows, const QString& column, const QString& what) {
            BlobSummary summary;
            try {
                if (!rows.IsNull(column)) {
                    const std::unique_ptr<ValueHandle> value = rows.OpenValue(column, false);
                    summary = SummarizeBlob(value->Size(), ReaderOf(*value), newPassword);
                }
            } catch (const DecompressionError& error) {
                throw CannotRead(what, error);
            }
            if (blobs >= contents.blobs.size() || summary != contents.blobs[blobs])
                throw differs(what);
            ++blobs;
        },
        [&](DataSet& rows, const QString& column, const QString& what) {
            QByteArray plain;
            try {
                if (!rows.IsNull(column))
                    plain = FieldDecryptBytes(rows.AsText(column).toUtf8(), key);
            } catch (const CipherError& error) {
                throw CannotRead(what, error);
            }
            if (texts >= contents.texts.size() || plain != contents.texts[texts])
                throw differs(what);
            ++texts;
        });
    if (blobs != contents.blobs.size() || texts != contents.texts.size())
        throw Error(QStringLiteral("新文件中的数据与原来的条数不同"));
}

QString Reason(const Error& error)
{
    const auto* engine = dynamic_cast<const EngineError*>(&error);
    if (!engine)
        return error.message();
    switch (FailureOf(*engine)) {
    case EngineFailure::Full: return QStringLiteral("磁盘空间不足");
    case EngineFailure::Busy: return QStringLiteral("文件正被另一个程序使用");
    case EngineFailure::Io: return QStringLiteral("读写文件出错：%1").arg(engine->message());
    default: return engine->message();
    }
}

} // namespace

void ChangeNotebookPassword(Notebook& notebook, const QString& newPassword)
{
    notebook.RequireWritable();
    const QString path = notebook.Path();
    const QString oldPassword = notebook.Password();
    if (!QFileInfo(path).isFile())
        throw Error(QStringLiteral("笔记本文件“%1”已不存在。").arg(path));
    try {
        // Nothing else may change the notebook between the export and the renaming; readers
        // may go on.
        Transaction lock(notebook.connection());
        const Owners owners(notebook);
        const QString newDbPassword = DbPassword(newPassword);
        RewriteNotebookFile(path, DbPassword(oldPassword), newDbPassword, [&](const QString& copy) {
            const Contents contents = Reencode(copy, newDbPassword, owners, oldPassword, newPassword);
            Check(copy, newPassword, owners, contents);
        });
    } catch (const Error& error) {
        throw Error(QStringLiteral("密码没有修改：%1。笔记本“%2”没有改动，仍使用原来的密码。")
                        .arg(Reason(error), QFileInfo(path).fileName()));
    }
    // The connection still reads the file that was replaced.
    notebook.Close();
    OpenResult reopened = OpenNotebook(path, newPassword);
    if (reopened.outcome != OpenResult::Outcome::Opened)
        throw Error(QStringLiteral("密码已经修改，但笔记本没能重新打开：%1").arg(reopened.message));
    notebook = std::move(reopened.notebook);
}

} // namespace qbk
