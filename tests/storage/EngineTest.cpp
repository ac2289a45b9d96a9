/*
 * Tests the storage engine wrapper: the mapping of legacy column types to SQLite, keyed database
 * files, DataSet browsing and editing, compaction under a new password, nested transactions, and
 * reading and writing values in place. Each fixture test gets a fresh file in a temporary
 * directory, keyed with "PW", and a table T whose NAME column holds at most four characters. Rows
 * are added through DataSet with Append, SetText, SetBlob and Post. Most tests read the file back
 * through a second DataSet or Connection to check what was stored.
 */
#include "storage/Engine.h"
#include "storage/Errors.h"

#include "TestSupport.h"

#include <QFile>

using namespace qbk;

TEST(MapJetTypes, CreationStatementsMapToSqliteTypes)
{
    // The mapping is counter to an autoincrement integer key, varchar(n) to TEXT with a length
    // check, and Image to BLOB.
    const std::pair<QString, QString> cases[] = {
        {u"Create table QBK3DATA(INUM counter PRIMARY KEY,VER varchar(5),LOAD Image)"_qs,
         u"Create table QBK3DATA(INUM INTEGER PRIMARY KEY AUTOINCREMENT,VER TEXT CHECK(length(VER) <= 5),LOAD BLOB)"_qs},
        {u"Create table FILEDATA(INUM counter PRIMARY KEY,UNIT varchar(32),FNAME varchar(255),FINFO varchar(255),"
         "FDATA Image,VDATA Image)"_qs,
         u"Create table FILEDATA(INUM INTEGER PRIMARY KEY AUTOINCREMENT,UNIT TEXT CHECK(length(UNIT) <= 32),"
         "FNAME TEXT CHECK(length(FNAME) <= 255),FINFO TEXT CHECK(length(FINFO) <= 255),FDATA BLOB,VDATA BLOB)"_qs},
        // Only CREATE TABLE is mapped: values that look like types stay as written.
        {u"INSERT INTO QBK3DATA (VER) VALUES ('x Image')"_qs, u"INSERT INTO QBK3DATA (VER) VALUES ('x Image')"_qs},
    };
    for (const auto& [jet, mapped] : cases)
        EXPECT_EQ(MapJetTypes(jet), mapped);
}

class EngineTest : public TempDirTest {
protected:
    // varchar(4) lets the tests below be refused with "toolong" and accepted with four-letter
    // names such as "abcd".
    void SetUp() override
    {
        m_path = PathOf(u"db.qbk"_qs);
        Connection::CreateFile(m_path, u"PW"_qs);
        m_db.Open(m_path, u"PW"_qs);
        m_db.Execute(u"Create table T(INUM counter PRIMARY KEY,NAME varchar(4),DATA Image)"_qs);
    }

    // Each call uses its own DataSet and posts one row straight away.
    void AddRow(const QString& name, const QByteArray& data)
    {
        DataSet rows(m_db);
        rows.OpenTable(u"T"_qs);
        rows.Append();
        rows.SetText(u"NAME"_qs, name);
        rows.SetBlob(u"DATA"_qs, data);
        rows.Post();
    }

    QString m_path;
    Connection m_db;
};

TEST_F(EngineTest, KeyedFileOpensOnlyWithItsPassword)
{
    m_db.Close();
    Connection other;
    EXPECT_NO_THROW(other.Open(m_path, u"PW"_qs));
    other.Close();
    // The password is case-sensitive.
    EXPECT_THROW(other.Open(m_path, u"pw"_qs), EngineError);
    // A missing file is not created by Open.
    EXPECT_THROW(other.Open(PathOf(u"missing.qbk"_qs), u"PW"_qs), EngineError);
    EXPECT_FALSE(QFile::exists(PathOf(u"missing.qbk"_qs)));
    EXPECT_THROW(Connection::CreateFile(m_path, u"PW"_qs), EngineError);   // never over an existing file
}

TEST_F(EngineTest, FilesThatAreNotDatabasesAreRefused)
{
    // Plain text, a page of zeros and an empty file must all be refused.
    const QByteArray junk[] = {QByteArray("plain text, not a database"), QByteArray(4096, '\0'), QByteArray()};
    for (const QByteArray& content : junk) {
        QFile file(PathOf(u"junk.qbk"_qs));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        Connection connection;
        EXPECT_THROW(connection.Open(file.fileName(), u"PW"_qs), EngineError) << content.size();
        QFile back(file.fileName());
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), content) << "a file that was only read is never written";
    }
}

TEST_F(EngineTest, TruncatedDatabaseGivesAnError)
{
    // Twenty rows of 3000 bytes spread the data over many pages, so halving the file removes some
    // of them.
    for (int i = 0; i < 20; ++i)
        AddRow(u"r"_qs, QByteArray(3000, char('a' + i)));
    m_db.Close();
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.resize(file.size() / 2);
    file.close();
    // The failure may come at open, at table open or while reading a value, so any throw passes.
    EXPECT_ANY_THROW({
        Connection connection;
        connection.Open(m_path, u"PW"_qs);
        DataSet rows(connection);
        rows.OpenTable(u"T"_qs);
        for (rows.First(); !rows.Eof(); rows.Next())
            rows.AsBlob(u"DATA"_qs);
    });
}

TEST_F(EngineTest, BrowsingCountsAndReadsFields)
{
    AddRow(u"one"_qs, QByteArray("first"));
    // An empty blob is set on "two", while the "null" row never sets DATA and so leaves it NULL.
    AddRow(u"two"_qs, QByteArray());
    {
        DataSet rows(m_db);
        rows.OpenTable(u"T"_qs);
        rows.Append();
        rows.SetText(u"NAME"_qs, u"null"_qs);
        rows.Post();
    }
    DataSet rows(m_db);
    rows.OpenQuery(u"SELECT * FROM T WHERE NAME<>'one'"_qs);
    EXPECT_EQ(rows.RecordCount(), 2);
    // Record numbers count from 1.
    EXPECT_EQ(rows.RecNo(), 1);
    EXPECT_EQ(rows.AsText(u"NAME"_qs), u"two"_qs);
    EXPECT_FALSE(rows.IsNull(u"DATA"_qs));      // an empty blob is stored as empty, not NULL
    EXPECT_TRUE(rows.AsBlob(u"DATA"_qs).isEmpty());
    rows.Next();
    EXPECT_EQ(rows.RecNo(), 2);
    EXPECT_TRUE(rows.IsNull(u"DATA"_qs));
    // A NULL blob reads back as empty, so IsNull is the only way to tell it from an empty one.
    EXPECT_TRUE(rows.AsBlob(u"DATA"_qs).isEmpty());
    rows.Next();
    EXPECT_TRUE(rows.Eof());
    // Past the last row, RecNo is 0 and field reads throw.
    EXPECT_EQ(rows.RecNo(), 0);
    EXPECT_THROW(rows.AsText(u"NAME"_qs), EngineError);
}

TEST_F(EngineTest, EditWithoutRowsStartsANewRow)
{
    DataSet rows(m_db);
    rows.OpenQuery(u"SELECT * FROM T WHERE NAME='none'"_qs);
    ASSERT_TRUE(rows.Eof());
    // With no current row, Edit starts a new row, and Post inserts it.
    rows.Edit();
    rows.SetText(u"NAME"_qs, u"made"_qs);
    rows.Post();
    // After Post the set counts the new row and stands on it.
    EXPECT_EQ(rows.RecordCount(), 1);
    EXPECT_EQ(rows.AsText(u"NAME"_qs), u"made"_qs);

    // A second Edit on the row now present updates it, as the single row in the check shows.
    rows.Edit();
    rows.SetBlob(u"DATA"_qs, QByteArray("changed"));
    rows.Post();
    DataSet check(m_db);
    check.OpenTable(u"T"_qs);
    EXPECT_EQ(check.RecordCount(), 1);
    EXPECT_EQ(check.AsBlob(u"DATA"_qs), QByteArray("changed"));
}

TEST_F(EngineTest, OverlongTextIsRefusedAtPost)
{
    DataSet rows(m_db);
    rows.OpenTable(u"T"_qs);
    rows.Append();
    rows.SetText(u"NAME"_qs, u"toolong"_qs);
    // Seven characters exceed varchar(4), and the length check refuses the row when it is posted.
    EXPECT_THROW(rows.Post(), EngineError);
    // Cancel drops the pending row, so nothing reaches the table.
    rows.Cancel();
    DataSet check(m_db);
    check.OpenTable(u"T"_qs);
    EXPECT_EQ(check.RecordCount(), 0);
}

TEST_F(EngineTest, DeleteMovesToTheNextRowUntilEmpty)
{
    for (const QString& name : {u"a"_qs, u"b"_qs, u"c"_qs})
        AddRow(name, name.toUtf8());
    DataSet rows(m_db);
    rows.OpenTable(u"T"_qs);
    // The set opens on "a"; Next moves to "b".
    rows.Next();
    // After a delete, the next row becomes current.
    rows.Delete();
    EXPECT_EQ(rows.AsText(u"NAME"_qs), u"c"_qs);
    rows.First();
    while (!rows.Eof())
        rows.Delete();
    EXPECT_EQ(rows.RecordCount(), 0);
    // Delete on an empty set throws.
    EXPECT_THROW(rows.Delete(), EngineError);
    DataSet check(m_db);
    check.OpenTable(u"T"_qs);
    EXPECT_EQ(check.RecordCount(), 0);
}

TEST_F(EngineTest, QuotesInValuesAreData)
{
    // A quote and a semicolon in a value are stored as written.
    AddRow(u"'; x"_qs, QByteArray("it's"));
    DataSet rows(m_db);
    rows.OpenTable(u"T"_qs);
    EXPECT_EQ(rows.AsText(u"NAME"_qs), u"'; x"_qs);
    // OpenQuery accepts only a query, so a statement that changes data is refused.
    EXPECT_THROW(rows.OpenQuery(u"DELETE FROM T"_qs), EngineError);
    // Field names are checked, so SQL text in a field name throws.
    EXPECT_THROW(rows.AsText(u"NAME; DROP TABLE T"_qs), EngineError);
}

TEST_F(EngineTest, CompactCopiesEverythingUnderTheNewPassword)
{
    const QByteArray big(300000, 'z');
    AddRow(u"keep"_qs, big);
    // The deleted row leaves free space, which is why the compacted copy is expected to be
    // smaller.
    AddRow(u"gone"_qs, QByteArray(100000, 'y'));
    {
        DataSet rows(m_db);
        rows.OpenQuery(u"SELECT * FROM T WHERE NAME='gone'"_qs);
        rows.Delete();
    }
    m_db.Close();
    const QString target = PathOf(u"compacted.qbk"_qs);
    CompactDatabase(m_path, u"PW"_qs, target, u"NEW"_qs);
    EXPECT_LT(QFileInfo(target).size(), QFileInfo(m_path).size());

    Connection copy;
    // The copy is keyed only with the new password.
    EXPECT_THROW(copy.Open(target, u"PW"_qs), EngineError);
    copy.Open(target, u"NEW"_qs);
    DataSet rows(copy);
    rows.OpenTable(u"T"_qs);
    ASSERT_EQ(rows.RecordCount(), 1);
    EXPECT_EQ(rows.AsBlob(u"DATA"_qs), big);
    // The counter carries on after the rows that were there.
    rows.Append();
    rows.SetText(u"NAME"_qs, u"new"_qs);
    rows.Post();
    DataSet check(copy);
    check.OpenQuery(u"SELECT * FROM T WHERE NAME='new'"_qs);
    // Rows 1 and 2 were used before compaction, so the new INUM must be past 2 rather than reusing
    // the deleted row's number.
    EXPECT_GT(check.AsText(u"INUM"_qs).toInt(), 2);
    // The varchar limit survives.
    check.Edit();
    check.SetText(u"NAME"_qs, u"toolong"_qs);
    EXPECT_THROW(check.Post(), EngineError);

    // CompactDatabase never writes over an existing target.
    EXPECT_THROW(CompactDatabase(m_path, u"PW"_qs, target, u"NEW"_qs), EngineError);   // target exists
}

class TransactionTest : public EngineTest {
protected:
    // Reads every NAME in table order, through its own DataSet.
    QStringList Names()
    {
        QStringList names;
        DataSet rows(m_db);
        rows.OpenTable(u"T"_qs);
        for (rows.First(); !rows.Eof(); rows.Next())
            names << rows.AsText(u"NAME"_qs);
        return names;
    }
};

TEST_F(TransactionTest, CommitKeepsEveryChangeAndLeavingUncommittedUndoesThemAll)
{
    {
        Transaction transaction(m_db);
        AddRow(u"a"_qs, "1");
        AddRow(u"b"_qs, "2");
        transaction.Commit();
    }
    EXPECT_EQ(Names(), (QStringList{u"a"_qs, u"b"_qs}));
    try {
        Transaction transaction(m_db);
        AddRow(u"c"_qs, "3");
        // The second row is refused at Post, so the exception skips Commit and the transaction is
        // destroyed uncommitted.
        AddRow(u"toolong"_qs, "refused by the column");
        transaction.Commit();
        ADD_FAILURE() << "the second row must be refused";
    } catch (const EngineError&) {
    }
    // Destroying the transaction uncommitted undoes row "c" as well.
    EXPECT_EQ(Names(), (QStringList{u"a"_qs, u"b"_qs})) << "the first row of the failed change is gone too";
    EXPECT_FALSE(m_db.InTransaction());
}

TEST_F(TransactionTest, AnInnerTransactionIsPartOfTheOuterOne)
{
    {
        Transaction outer(m_db);
        AddRow(u"a"_qs, "1");
        {
            // An inner Transaction on the same connection is nested inside the outer one.
            Transaction inner(m_db);
            AddRow(u"b"_qs, "2");
            // Left without commit: only its own row goes.
        }
        {
            Transaction inner(m_db);
            AddRow(u"c"_qs, "3");
            inner.Commit();
        }
        // Only the uncommitted inner row "b" is gone, while the outer transaction is still open.
        EXPECT_EQ(Names(), (QStringList{u"a"_qs, u"c"_qs}));
        // The outer one is left without commit: the committed inner row goes with it.
    }
    EXPECT_TRUE(Names().isEmpty());

    // What is committed inside reaches the file only with the outer commit.
    {
        Transaction outer(m_db);
        AddRow(u"d"_qs, "4");
        Connection reader;
        // The read-only connection sees the file only as committed by the outer transaction.
        reader.Open(m_path, u"PW"_qs, Connection::Mode::ReadOnly);
        DataSet rows(reader);
        rows.OpenTable(u"T"_qs);
        EXPECT_EQ(rows.RecordCount(), 0);
        outer.Commit();
        // The table is reopened so that the reader queries again after the commit.
        rows.OpenTable(u"T"_qs);
        EXPECT_EQ(rows.RecordCount(), 1);
    }
}

TEST_F(TransactionTest, ChangesAfterTheEngineEndedTheTransactionAreRefused)
{
    // The engine rolls a transaction back by itself after a full disk or an I/O error; a
    // caller that goes on must not have its further changes committed one by one.
    Transaction transaction(m_db);
    AddRow(u"a"_qs, "1");
    // ROLLBACK run directly ends the transaction behind the Transaction object, as the engine does
    // after such errors.
    m_db.Execute(u"ROLLBACK"_qs);
    // Each later change must fail, so that none of them is committed on its own outside the
    // transaction.
    EXPECT_THROW(AddRow(u"b"_qs, "2"), EngineError);
    EXPECT_THROW(m_db.Execute(u"DELETE FROM T"_qs), EngineError);
    EXPECT_THROW(transaction.Commit(), EngineError);
    EXPECT_TRUE(Names().isEmpty());
}

TEST_F(TransactionTest, EngineErrorsCarryTheirCode)
{
    Connection other;
    try {
        other.Open(m_path, u"wrong"_qs);
        ADD_FAILURE() << "a wrong key opens nothing";
    } catch (const EngineError& error) {
        // SQLite extended codes keep the primary result code in the low eight bits.
        EXPECT_EQ(error.code() & 0xff, 26) << "SQLITE_NOTADB";
    }
}

TEST_F(EngineTest, AValueIsReadAndWrittenInPlaceInPieces)
{
    QByteArray data(300000, Qt::Uninitialized);
    // Bytes i * 7, cut to char, give a pattern in which a misplaced read shows up.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    AddRow(u"abcd"_qs, data);
    AddRow(u"next"_qs, QByteArray("second row"));
    DataSet rows(m_db);
    rows.OpenTable(u"T"_qs);
    {
        // The handle is used for writing below, and it is released at the end of this block before
        // the row is read back.
        const auto value = rows.OpenValue(u"DATA"_qs, true);
        ASSERT_EQ(value->Size(), data.size());
        QByteArray piece(1000, Qt::Uninitialized);
        value->Read(250000, piece.data(), piece.size());
        EXPECT_EQ(piece, data.mid(250000, 1000));
        // 299990 plus 10 reaches exactly the end of the 300000 bytes, so this write keeps the
        // length.
        value->Write(299990, "0123456789", 10);
        // Five of these ten bytes would fall past the end.
        EXPECT_THROW(value->Write(299995, "0123456789", 10), EngineError) << "a value keeps its length";
        EXPECT_THROW(value->Read(299995, piece.data(), 10), EngineError);
    }
    {
        // Text is written in place as well.
        const auto name = rows.OpenValue(u"NAME"_qs, true);
        // Writes "BC" over bytes 1 and 2 of "abcd", giving "aBCd".
        name->Write(1, "BC", 2);
    }
    EXPECT_EQ(rows.AsText(u"NAME"_qs), u"aBCd"_qs);
    EXPECT_EQ(rows.AsBlob(u"DATA"_qs), data.left(299990) + "0123456789");
    rows.Next();
    // The next row is not touched by writes to the first one.
    EXPECT_EQ(rows.AsBlob(u"DATA"_qs), QByteArray("second row"));
}

TEST_F(EngineTest, ValueTypesAreToldApart)
{
    m_db.Execute(u"INSERT INTO T (NAME, DATA) VALUES ('text', NULL)"_qs);
    m_db.Execute(u"INSERT INTO T (NAME, DATA) VALUES (NULL, X'00')"_qs);
    DataSet rows(m_db);
    rows.OpenTable(u"T"_qs);
    EXPECT_TRUE(rows.IsText(u"NAME"_qs));
    EXPECT_FALSE(rows.IsText(u"DATA"_qs));
    // Both NULL and blob values report false from IsText, and only a value that is present can be
    // opened.
    EXPECT_THROW(rows.OpenValue(u"DATA"_qs, false), EngineError) << "a NULL value cannot be opened";
    rows.Next();
    EXPECT_FALSE(rows.IsText(u"NAME"_qs));
    EXPECT_FALSE(rows.IsText(u"DATA"_qs));
    EXPECT_THROW(rows.IsText(u"DATA; DROP TABLE T"_qs), EngineError);
}
