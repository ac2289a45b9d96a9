/*
 * Checks ChangeNotebookPassword end to end on real notebook files. MakeNotebook writes a tree,
 * page documents and attachments under one password, including a page compressed by zlib at level
 * 9, so the change must re-encode a stream this program did not write; Contents decodes every tree
 * line, page and attachment into one text line each so the file before and after can be compared.
 * A successful change must keep every decoded value, let only the new password open the file, keep
 * its permissions and leave no other file in the folder. A failed change, caused by a damaged row
 * or a file-size limit, must say why and leave the file byte for byte as it was, still open under
 * the old password.
 */
#include "notebook/Opening.h"
#include "notebook/PasswordChange.h"
#include "storage/Compaction.h"
#include "storage/DESUnit.h"
#include "storage/Derivations.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gmock/gmock.h>

#include <zlib.h>

using namespace qbk;
using ::testing::HasSubstr;

namespace {

QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The generator is seeded, so the same size and seed give the same bytes in every run, which
    // lets digests made before and after a change match.
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QByteArray Encoded(QByteArray plain, const QString& password)
{
    // plain is taken by value because BlobEncode rewrites it in place, so the caller's bytes stay
    // as they were.
    BlobEncode(plain, password);
    return plain;
}

// The stored form as another program's compressor may write it: the strongest level of zlib,
// whose stream differs in length from the one this program writes.
QByteArray EncodedByAnotherCompressor(const QByteArray& plain, const QString& password)
{
    // compressBound gives the largest size compress2 can produce, so the buffer never runs short;
    // size then holds the length actually written, the buffer is cut to it, and PermuteForEncoding
    // reorders it with the positions VisitedPositions derives from that length and the password.
    uLongf size = compressBound(uLong(plain.size()));
    QByteArray stored(qsizetype(size), Qt::Uninitialized);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(stored.data()), &size,
                        reinterpret_cast<const Bytef*>(plain.constData()), uLong(plain.size()), 9),
              Z_OK);
    stored.truncate(qsizetype(size));
    PermuteForEncoding(stored, VisitedPositions(stored.size(), password));
    return stored;
}

// Text that compresses, and differently well at different levels.
QByteArray Prose(qsizetype size)
{
    QByteArray text;
    // A fixed seed makes Prose(n) the same text on every call, so a test can recompute the digest
    // of the page MakeNotebook stored.
    QRandomGenerator generator(6);
    static const char* const words[] = {"notebook ", "page ", "墨笺 ", "attachment ", "the ", "tree\r\n"};
    while (text.size() < size)
        text += words[generator.bounded(6)];
    text.truncate(size);
    return text;
}

QString Digest(const QByteArray& bytes)
{
    // Twelve hex digits of the MD5, a slash and the length, so a 30000-byte document ends in
    // "/30000"; short, yet enough to tell contents apart in a failure message.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().left(12))
        + QStringLiteral("/%1").arg(bytes.size());
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

const TreeLines kTree = {{0, u"首页"_qs}, {1, u"二"_qs}, {1, u"Notes"_qs}, {0, u"空页"_qs}};

// Everything a notebook holds, decoded under its password, one line per value.
QStringList Contents(const QString& path, const QString& password)
{
    Notebook book;
    // Opened read-only, so reading the contents cannot change the file being compared.
    book.Open(path, password, Access::ReadOnly);
    QStringList lines;
    TreeLines tree;
    book.LoadTree(tree);
    for (const TreeLine& line : tree)
        lines << QStringLiteral("tree %1 %2").arg(line.level).arg(line.name);
    DataSet pages(book.connection());
    pages.OpenTable(u"TEXTDATA"_qs);
    // Each page row yields its UNIT text and the digest of its decoded document; a wrong password
    // or a bad re-encoding shows up as a different digest.
    for (; !pages.Eof(); pages.Next()) {
        QByteArray document = pages.AsBlob(u"TDATA"_qs);
        BlobDecode(document, password);
        lines << QStringLiteral("page %1 %2").arg(pages.AsText(u"UNIT"_qs), Digest(document));
    }
    DataSet files(book.connection());
    files.OpenTable(u"FILEDATA"_qs);
    for (; !files.Eof(); files.Next()) {
        QByteArray data = files.AsBlob(u"FDATA"_qs);
        BlobDecode(data, password);
        QByteArray thumbnail = files.AsBlob(u"VDATA"_qs);
        BlobDecode(thumbnail, password);
        // Names and info appear as decrypted text, data and thumbnail as digests; a missing
        // thumbnail is told apart from an empty one by IsNull and shown as NULL.
        lines << QStringLiteral("file %1 name=%2 info=%3 data=%4 thumbnail=%5")
                     .arg(files.AsText(u"UNIT"_qs), FieldDecrypt(files.AsText(u"FNAME"_qs), password),
                          FieldDecrypt(files.AsText(u"FINFO"_qs), password), Digest(data),
                          files.IsNull(u"VDATA"_qs) ? u"NULL"_qs : Digest(thumbnail));
    }
    return lines;
}

// A notebook with a tree, page documents, and attachments with and without thumbnails,
// written row by row as the file layout has them.
class PasswordChangeTest : public TempDirTest {
public:
    // Gives 4 tree lines, 4 page rows (one per tree line) and 3 attachment rows, the 11 lines the
    // change test counts. The Notes document is written last and raw, as zlib level 9 output, so
    // it is not in the form SavePageDocument writes.
    void MakeNotebook(const QString& password, qsizetype attachmentSize = 20000, qsizetype proseSize = 20000)
    {
        m_path = PathOf(u"book.qbk"_qs);
        CreateNotebookFile(m_path, DbPassword(password));
        Notebook book;
        book.Open(m_path, password);
        book.SaveTree(kTree);
        for (const TreeLine& line : kTree)
            book.EnsurePageRow(line.name);
        book.SavePageDocument(u"首页"_qs, "{\\rtf1 first page}");
        book.SavePageDocument(u"二"_qs, RandomBytes(30000, 2));
        AddAttachment(book, u"二"_qs, u"photo.jpg"_qs, RandomBytes(attachmentSize, 3), RandomBytes(3000, 4));
        AddAttachment(book, u"二"_qs, u"说明.txt"_qs, QByteArray(5000, 'x'), {});
        AddAttachment(book, u"Notes"_qs, u"empty.bin"_qs, {}, {});
        StoreRaw(book, TextRowQuery(u"Notes"_qs), u"TDATA"_qs, EncodedByAnotherCompressor(Prose(proseSize), password));
    }

    void AddAttachment(Notebook& book, const QString& page, const QString& name, const QByteArray& data,
                       const QByteArray& thumbnail)
    {
        // Blobs and fields are encoded under the book's current password, the one MakeNotebook
        // opened it with.
        const QString password = book.Password();
        DataSet rows(book.connection());
        rows.OpenTable(u"FILEDATA"_qs);
        rows.Append();
        rows.SetText(u"UNIT"_qs, UnitKey(page));
        rows.SetText(u"FNAME"_qs, FieldEncrypt(name, password));
        rows.SetText(u"FINFO"_qs, FieldEncrypt(u"添加日期: 20240102030405  大小: "_qs + SizeText(data.size()), password));
        rows.SetBlob(u"FDATA"_qs, Encoded(data, password));
        // With no thumbnail VDATA stays unset, which Contents shows as NULL.
        if (!thumbnail.isEmpty())
            rows.SetBlob(u"VDATA"_qs, Encoded(thumbnail, password));
        rows.Post();
    }

    // Overwrites one stored value of the file as it is.
    void StoreRaw(const QString& password, const QString& query, const QString& column, const QByteArray& value,
                  bool isText = false)
    {
        // Uses a Notebook local to this call, opened under the given password, for a single write.
        Notebook book;
        book.Open(m_path, password);
        StoreRaw(book, query, column, value, isText);
    }

    void StoreRaw(Notebook& book, const QString& query, const QString& column, const QByteArray& value,
                  bool isText = false)
    {
        DataSet rows(book.connection());
        rows.OpenQuery(query);
        // Stops the test when the query finds no row; otherwise only the row the query lands on
        // first is edited.
        ASSERT_FALSE(rows.Eof()) << query.toStdString();
        rows.Edit();
        // Text values go in through Latin-1, so each byte becomes one character and toLatin1 gives
        // the same bytes back.
        if (isText)
            rows.SetText(column, QString::fromLatin1(value));
        else
            rows.SetBlob(column, value);
        rows.Post();
    }

protected:
    QStringList FolderEntries() const
    {
        // Hidden entries are listed too, so a journal or temporary copy left beside the notebook
        // would show.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QString m_path;
};

struct Change {
    const char* name;
    QString oldPassword;
    QString newPassword;
};

void PrintTo(const Change& change, std::ostream* out)
{
    *out << change.name;
}

class PasswordChanges : public PasswordChangeTest, public ::testing::WithParamInterface<Change> {};

TEST_P(PasswordChanges, EveryValueReadsBackUnderTheNewPasswordAndOnlyThatOpensTheFile)
{
    const Change& c = GetParam();
    MakeNotebook(c.oldPassword);
    // Owner read and write only; the check at the end expects the changed file to carry the same
    // mode.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    const QStringList before = Contents(m_path, c.oldPassword);
    ASSERT_EQ(before.size(), 4 + 4 + 3);
    // The raw Notes page must already decode to the Prose text before the change, so the level 9
    // stream is readable.
    EXPECT_THAT(before.join(u'\n').toStdString(), HasSubstr(Digest(Prose(20000)).toStdString()));

    Notebook book;
    book.Open(m_path, c.oldPassword);
    ChangeNotebookPassword(book, c.newPassword);

    // After the change the same Notebook object is still open, on the same path, under the new
    // password.
    EXPECT_TRUE(book.IsOpen());
    EXPECT_EQ(book.Path(), m_path);
    EXPECT_EQ(book.Password(), c.newPassword);
    EXPECT_EQ(book.LoadPageDocument(u"首页"_qs), QByteArray("{\\rtf1 first page}"));
    book.SaveTree(kTree);   // the notebook is open for changes on the new file
    book.Close();

    // Every decoded value, including the digest of the level 9 page, must match what the old
    // password gave.
    EXPECT_EQ(Contents(m_path, c.newPassword), before);
    EXPECT_EQ(OpenNotebook(m_path, c.newPassword).outcome, OpenResult::Outcome::Opened);
    // SameAgain has nothing to refuse, since both passwords are equal.
    if (c.oldPassword != c.newPassword) {
        const OpenResult old = OpenNotebook(m_path, c.oldPassword);
        EXPECT_EQ(old.outcome, OpenResult::Outcome::Refused);
        EXPECT_EQ(old.refusal, OpenRefusal::WrongPassword);
    }
    // The owner bits set above survive; on Unix Qt also reports the User bits when the running
    // user owns the file, hence four flags.
    EXPECT_EQ(QFile::permissions(m_path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // Only the notebook remains: no copy, journal or other file was left.
    EXPECT_EQ(FolderEntries(), QStringList{u"book.qbk"_qs});
}

// An empty old password means a first password is set; an empty new one removes it.
INSTANTIATE_TEST_SUITE_P(Passwords, PasswordChanges,
    ::testing::Values(Change{"FirstPassword", u""_qs, u"新密码"_qs},
                      Change{"Change", u"旧密码"_qs, u"new password"_qs},
                      Change{"RemovalOpensWithoutAPassword", u"旧密码"_qs, u""_qs},
                      Change{"SameAgain", u"同一个"_qs, u"同一个"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasswordChangeTest, TheStoredNamesAreDecipheredAndEncipheredAsBytes)
{
    // A name whose bytes are no valid text in the notebook's encoding comes back byte for byte.
    MakeNotebook(u"a"_qs);
    // The byte count is given explicitly so every one of the 11 bytes is taken as it stands.
    const QByteArray oddName("\x81\x30\xff\xfe name", 11);
    StoreRaw(u"a"_qs, u"SELECT * FROM FILEDATA"_qs, u"FNAME"_qs, FieldEncryptBytes(oddName, "a"), true);
    Notebook book;
    book.Open(m_path, u"a"_qs);
    ChangeNotebookPassword(book, u"b"_qs);
    DataSet rows(book.connection());
    rows.OpenTable(u"FILEDATA"_qs);
    // The stored text goes back to bytes through Latin-1, the way StoreRaw put it in, before
    // decrypting under the new password.
    EXPECT_EQ(FieldDecryptBytes(rows.AsText(u"FNAME"_qs).toLatin1(), "b"), oddName);
}

TEST_F(PasswordChangeTest, AReadOnlyNotebookIsRefusedUntouched)
{
    MakeNotebook(u"a"_qs);
    const QByteArray bytes = FileBytes(m_path);
    Notebook book;
    book.Open(m_path, u"a"_qs, Access::ReadOnly);
    // The change throws on a read-only open, and the file bytes and the book's password must stay
    // as they were.
    EXPECT_THROW(ChangeNotebookPassword(book, u"b"_qs), Error);
    EXPECT_EQ(FileBytes(m_path), bytes);
    EXPECT_EQ(book.Password(), u"a"_qs);
}

// A change that fails part way leaves the notebook as it was: the same bytes, open under the
// old password, and nothing beside it.
struct Failure {
    // says is a part the error message must contain besides the two fixed parts every failure
    // message has.
    const char* name;
    // Damages the notebook (made under "旧") before the change; returns the file-size limit
    // for the change, or 0 for none.
    std::function<rlim_t(PasswordChangeTest&, const QString& path)> prepare;
    const char* says;
};

void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.name;
}

class FailedChanges : public PasswordChangeTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailedChanges, LeaveTheNotebookAsItWasUnderTheOldPassword)
{
    const Failure& c = GetParam();
    // 2 << 20 is 2097152 bytes for the photo attachment.
    MakeNotebook(u"旧"_qs, 2 << 20);
    const rlim_t limit = c.prepare(*this, m_path);
    // Read after prepare, so the damaged file is what the failed change must leave untouched.
    const QByteArray bytes = FileBytes(m_path);

    Notebook book;
    book.Open(m_path, u"旧"_qs);
    QString message;
    {
        // The limit exists only inside this block, so reading the file back afterwards is not
        // limited.
        std::optional<FileSizeLimit> fileSizeLimit;
        if (limit)
            fileSizeLimit.emplace(limit);
        message = ErrorMessageOf([&] { ChangeNotebookPassword(book, u"新"_qs); });
    }
    // The message says the password was not changed, gives the cause, and says book.qbk was left
    // as it was.
    EXPECT_THAT(message.toStdString(), HasSubstr("密码没有修改"));
    EXPECT_THAT(message.toStdString(), HasSubstr(c.says)) << message.toStdString();
    EXPECT_THAT(message.toStdString(), HasSubstr("“book.qbk”没有改动"));

    EXPECT_EQ(FileBytes(m_path), bytes);
    EXPECT_EQ(FolderEntries(), QStringList{u"book.qbk"_qs});
    // The notebook stays open and usable under the old password.
    EXPECT_EQ(book.Password(), u"旧"_qs);
    EXPECT_EQ(book.LoadPageDocument(u"首页"_qs), QByteArray("{\\rtf1 first page}"));
    // Adding a page shows the book is still writable, not only readable.
    book.EnsurePageRow(u"新页"_qs);
    book.Close();
    EXPECT_EQ(OpenNotebook(m_path, u"旧"_qs).outcome, OpenResult::Outcome::Opened);
    // The new password must not open the file, so nothing of the change reached it.
    EXPECT_EQ(OpenNotebook(m_path, u"新"_qs).refusal, OpenRefusal::WrongPassword);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedChanges,
    ::testing::Values(
        Failure{"DamagedPageDocument",
                [](PasswordChangeTest& test, const QString&) {
                    // Random bytes in the TDATA of 二 cannot be decoded, so re-encoding that page
                    // fails.
                    test.StoreRaw(u"旧"_qs, TextRowQuery(u"二"_qs), u"TDATA"_qs,
                                                               RandomBytes(4000, 9));
                    return rlim_t(0);
                },
                "页面“二”的内容已经损坏"},
        Failure{"AttachmentCutShort",
                [](PasswordChangeTest& test, const QString&) {
                    // An attachment encoded correctly but with its last 100 bytes gone; Notes has
                    // one attachment row, empty.bin, which is the name the message gives.
                    QByteArray cut = Encoded(RandomBytes(50000, 5), u"旧"_qs);
                    cut.chop(100);
                    test.StoreRaw(u"旧"_qs, FileRowsQuery(u"Notes"_qs), u"FDATA"_qs, cut);
                    return rlim_t(0);
                },
                "页面“Notes”的附件“empty.bin”已经损坏"},
        Failure{"AttachmentNameNotEnciphered",
                [](PasswordChangeTest& test, const QString&) {
                    // FNAME holds plain text instead of an enciphered value.
                    test.StoreRaw(u"旧"_qs, FileRowsQuery(u"Notes"_qs), u"FNAME"_qs,
                                                               "plain name", true);
                    return rlim_t(0);
                },
                "页面“Notes”的一个附件的名称已经损坏"},
        Failure{"DamagedTree",
                [](PasswordChangeTest& test, const QString&) {
                    // The tree blob LOAD in QBK3DATA is replaced by 200 random bytes.
                    test.StoreRaw(u"旧"_qs, u"SELECT * FROM QBK3DATA"_qs, u"LOAD"_qs,
                                                               RandomBytes(200, 1));
                    return rlim_t(0);
                },
                "页面树已经损坏"},
        // Writing beyond the limit fails as on a full disk; the engine calls it an I/O error.
        Failure{"FileSizeLimitWhileCopying",
                [](PasswordChangeTest&, const QString& path) { return rlim_t(QFileInfo(path).size() / 2); },
                "disk I/O error"},
        Failure{"FileSizeLimitWhileReencoding",
                [](PasswordChangeTest& test, const QString& path) {
                    // A large page written by another compressor grows when written again;
                    // there is room for the whole copy, but not for that.
                    test.StoreRaw(u"旧"_qs, TextRowQuery(u"Notes"_qs), u"TDATA"_qs,
                                  EncodedByAnotherCompressor(Prose(8 << 20), u"旧"_qs));
                    // The limit is the current size plus 64 << 10 = 65536 bytes.
                    // CompactNotebookFile on a copy shows the whole copy fits under it, so the
                    // real change can only fail once the 8 << 20 = 8388608-byte prose page is
                    // written again and grows the file past the limit.
                    const rlim_t limit = rlim_t(QFileInfo(path).size() + (64 << 10));
                    const QString copy = path + u".copy"_qs;
                    EXPECT_TRUE(QFile::copy(path, copy));
                    {
                        FileSizeLimit fileSizeLimit(limit);
                        EXPECT_TRUE(CompactNotebookFile(copy, DbPassword(u"旧"_qs), DbPassword(u"新"_qs)))
                            << "the copy alone fits";
                    }
                    // The copy is removed so the folder again holds only book.qbk, as the test
                    // checks.
                    QFile::remove(copy);
                    return limit;
                },
                "读写文件出错：disk I/O error"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
