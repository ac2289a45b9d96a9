/*
 * Checks how the notebook stores its tree and page rows in a real file. The fixture creates a file
 * keyed with DbPassword of the password, then opens it by the password itself, so every test
 * starts on an empty notebook in m_book at m_path. Tests read rows back through DataSet on the
 * notebook's own connection and undo the blob codec with BlobDecode. Each test therefore checks
 * both what the notebook returns and what the tables hold.
 */
#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"
#include "notebook/Notebook.h"

#include "TestSupport.h"

#include <QFile>

using namespace qbk;

class NotebookTest : public TempDirTest {
protected:
    void SetUp() override
    {
        m_path = PathOf(u"book.qbk"_qs);
        CreateNotebookFile(m_path, DbPassword(u"密码"_qs));
        m_book.Open(m_path, u"密码"_qs);
    }

    // Counts the rows a query returns on the open notebook's connection; the tests pass it
    // TextRowQuery and FileRowsQuery to see which rows a page has.
    int CountRows(const QString& query)
    {
        DataSet rows(m_book.connection());
        rows.OpenQuery(query);
        return rows.RecordCount();
    }

    // Rows are keyed by UnitKey of the page, not the bare name; only the key and file name are
    // set, which is enough for the row counts below.
    void AddAttachmentRow(const QString& page, const QString& fileName)
    {
        DataSet rows(m_book.connection());
        rows.OpenTable(u"FILEDATA"_qs);
        rows.Append();
        rows.SetText(u"UNIT"_qs, UnitKey(page));
        rows.SetText(u"FNAME"_qs, fileName);
        rows.Post();
    }

    QString m_path;
    Notebook m_book;
};

TEST_F(NotebookTest, NewNotebookHasTheHeaderRowAndEmptyTables)
{
    DataSet header(m_book.connection());
    header.OpenTable(u"QBK3DATA"_qs);
    ASSERT_EQ(header.RecordCount(), 1);
    EXPECT_EQ(header.AsText(u"VER"_qs), u"3.0"_qs);
    EXPECT_TRUE(header.IsNull(u"LOAD"_qs));
    EXPECT_EQ(CountRows(u"SELECT * FROM TEXTDATA"_qs), 0);
    EXPECT_EQ(CountRows(u"SELECT * FROM FILEDATA"_qs), 0);
    // The stale line shows that LoadTree replaces its output: a null LOAD gives an empty tree
    // rather than leaving old lines in place.
    TreeLines lines{{0, u"stale"_qs}};
    m_book.LoadTree(lines);
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(NotebookTest, ProbesTellTheDatabasePasswords)
{
    // Closed first so that each probe connects to the file on its own.
    m_book.Close();
    EXPECT_TRUE(TryConnect(m_path, DbPassword(u"密码"_qs)));
    EXPECT_FALSE(TryConnect(m_path, DbPassword(u""_qs)));
    // Only the DbPassword key opens the file; the key from an empty password and the older key of
    // the same password both fail.
    EXPECT_FALSE(TryConnect(m_path, LegacyDbPassword(u"密码"_qs)));
    EXPECT_FALSE(TryConnect(PathOf(u"none.qbk"_qs), DbPassword(u""_qs)));
    // A probe of a missing path fails and does not create the file.
    EXPECT_FALSE(QFile::exists(PathOf(u"none.qbk"_qs)));
}

TEST_F(NotebookTest, TreeIsStoredEncodedUnderThePassword)
{
    const TreeLines tree = {{0, u"首页"_qs}, {1, u"Child"_qs}, {0, u"End"_qs}};
    m_book.SaveTree(tree);
    DataSet header(m_book.connection());
    header.OpenTable(u"QBK3DATA"_qs);
    QByteArray stored = header.AsBlob(u"LOAD"_qs);
    // BlobDecode works in place; the stored blob, decoded under the password, must equal the plain
    // tree text.
    BlobDecode(stored, u"密码"_qs);
    EXPECT_EQ(stored, SaveTreeText(tree));

    TreeLines back;
    m_book.LoadTree(back);
    EXPECT_EQ(back, tree);

    // An empty tree is stored as an empty blob, not NULL as in a new notebook, and it still loads
    // as no lines.
    m_book.SaveTree({});
    EXPECT_TRUE(header.AsBlob(u"LOAD"_qs).isEmpty());
    EXPECT_FALSE(header.IsNull(u"LOAD"_qs));
    m_book.LoadTree(back);
    EXPECT_TRUE(back.isEmpty());
}

TEST_F(NotebookTest, DamagedTreeReportsAndKeepsWhatWasRead)
{
    // The second line, with three tabs after a line of level 0, makes LoadTree throw
    // TreeTextError, while the line read before it stays in the output.
    QByteArray text("A\r\n\t\t\tB\r\n");
    BlobEncode(text, u"密码"_qs);
    DataSet header(m_book.connection());
    header.OpenTable(u"QBK3DATA"_qs);
    header.Edit();
    header.SetBlob(u"LOAD"_qs, text);
    header.Post();
    TreeLines lines;
    EXPECT_THROW(m_book.LoadTree(lines), TreeTextError);
    EXPECT_EQ(lines, (TreeLines{{0, u"A"_qs}}));

    header.Edit();
    // Bytes that never went through BlobEncode fail at decompression.
    header.SetBlob(u"LOAD"_qs, QByteArray("not a blob"));
    header.Post();
    EXPECT_THROW(m_book.LoadTree(lines), DecompressionError);

    // A tree whose stored stream was cut after its first pages is not read as a shorter tree.
    QByteArray whole = SaveTreeText({{0, u"A"_qs}, {0, u"B"_qs}, {0, u"C"_qs}});
    BlobEncode(whole, u"密码"_qs);
    // Undo the permutation for the full length, drop four bytes, then redo it for the shorter
    // length: the blob still unpermutes cleanly, but its stream ends early. For example, 40 stored
    // bytes become 36 bytes permuted under the positions for 36.
    PermuteForDecoding(whole, VisitedPositions(whole.size(), u"密码"_qs));
    whole.chop(4);
    PermuteForEncoding(whole, VisitedPositions(whole.size(), u"密码"_qs));
    header.Edit();
    header.SetBlob(u"LOAD"_qs, whole);
    header.Post();
    EXPECT_THROW(m_book.LoadTree(lines), TruncatedDataError);
}

TEST_F(NotebookTest, PageRowsFollowTheName)
{
    m_book.EnsurePageRow(u"A"_qs);
    EXPECT_TRUE(m_book.LoadPageDocument(u"A"_qs).isEmpty());
    m_book.SavePageDocument(u"A"_qs, QByteArray("{\\rtf1 A}"));
    m_book.EnsurePageRow(u"A"_qs);   // keeps the existing row and its document
    EXPECT_EQ(CountRows(TextRowQuery(u"A"_qs)), 1);
    EXPECT_EQ(m_book.LoadPageDocument(u"A"_qs), QByteArray("{\\rtf1 A}"));
    // A page without a row (an older file's) gets one when its document is stored.
    m_book.SavePageDocument(u"NoRow"_qs, QByteArray("x"));
    EXPECT_EQ(CountRows(TextRowQuery(u"NoRow"_qs)), 1);
    EXPECT_EQ(m_book.LoadPageDocument(u"NoRow"_qs), QByteArray("x"));
    // One text row for A and one for NoRow.
    EXPECT_EQ(CountRows(u"SELECT * FROM TEXTDATA"_qs), 2);

    AddAttachmentRow(u"A"_qs, u"F1"_qs);
    AddAttachmentRow(u"A"_qs, u"F2"_qs);
    // Keys are case-sensitive: the attachment row under a survives both the rename of A and the
    // delete of B.
    AddAttachmentRow(u"a"_qs, u"other"_qs);
    m_book.RenamePageRows(u"A"_qs, u"B"_qs);
    EXPECT_EQ(m_book.LoadPageDocument(u"B"_qs), QByteArray("{\\rtf1 A}"));
    EXPECT_FALSE(m_book.HasPageRow(u"A"_qs));
    // Both attachments of A moved with its text row.
    EXPECT_EQ(CountRows(FileRowsQuery(u"B"_qs)), 2);
    EXPECT_EQ(CountRows(FileRowsQuery(u"a"_qs)), 1);

    m_book.DeletePageRows(u"B"_qs);
    EXPECT_FALSE(m_book.HasPageRow(u"B"_qs));
    // Deleting B removes its text row and both of its attachments together.
    EXPECT_EQ(CountRows(FileRowsQuery(u"B"_qs)), 0);
    EXPECT_EQ(CountRows(FileRowsQuery(u"a"_qs)), 1);
}

TEST_F(NotebookTest, DocumentIsStoredThroughTheCodec)
{
    m_book.EnsurePageRow(u"P"_qs);
    const QByteArray rtf("{\\rtf1\\ansi hello}");
    m_book.SavePageDocument(u"P"_qs, rtf);
    DataSet row(m_book.connection());
    row.OpenQuery(TextRowQuery(u"P"_qs));
    QByteArray stored = row.AsBlob(u"TDATA"_qs);
    // The stored bytes differ from the RTF, so the document is not kept plain, and decoding under
    // the password restores it exactly.
    EXPECT_NE(stored, rtf);
    BlobDecode(stored, u"密码"_qs);
    EXPECT_EQ(stored, rtf);
}
