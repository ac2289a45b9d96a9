#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_blob;

namespace qbk {

class EngineError;

// One connection to a keyed database file. Failures throw EngineError with the engine's
// message. Not copyable; each thread uses its own connection.
class Connection {
public:
    enum class Mode { ReadWrite, ReadOnly };

    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;

    // Opens an existing file with its database password. A wrong password, a file that is
    // not a database or a missing file all throw. A rollback journal left beside the file by
    // a crash is played back whatever the mode: a read-only connection only refuses changes
    // of its own.
    void Open(const QString& path, const QString& dbPassword, Mode mode = Mode::ReadWrite);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    const QString& Path() const { return m_path; }

    // Runs one statement that returns no rows. Jet column types in CREATE TABLE are mapped
    // to their equivalents here (see MapJetTypes).
    void Execute(const QString& sql);

    // Creates a new, empty database file that opens with the given password. Refuses a path
    // where a file exists already.
    static void CreateFile(const QString& path, const QString& dbPassword);
    // The same, keeping the new file open for reading and writing; the file holds nothing
    // until the first change.
    static Connection Create(const QString& path, const QString& dbPassword);

    sqlite3* Handle() const { return m_db; }

    // Whether a Transaction of this program is open on the connection.
    bool InTransaction() const { return m_transactionDepth > 0; }

private:
    friend class Transaction;

    void Key(const QString& dbPassword);

    sqlite3* m_db = nullptr;
    QString m_path;
    int m_transactionDepth = 0;
};

// All or nothing: the changes made on the connection while it lives are committed together
// by Commit(), with one sync, and rolled back when it goes out of scope uncommitted (an
// exception on the way). Opened while another is open, it becomes a savepoint inside that
// one: its changes are undone alone on failure and committed only with the outer one. Every
// post of a DataSet runs in one, so a post joins whatever transaction its caller has opened.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();

private:
    Connection& m_connection;
    // 0 for the outermost transaction; the savepoint's number inside it otherwise.
    int m_level = 0;
    bool m_done = false;
};

// What kind of refusal an engine error is, for telling the user what happened.
enum class EngineFailure {
    NotADatabase,   // a wrong key, or a file that is no database of this kind
    Busy,           // another connection or program holds a lock on the file
    Full,           // the disk (or the file size limit) is full
    Io,             // reading or writing the file failed
    Corrupt,        // the file's structure is damaged
    NeedsWriting,   // a journal left by a crash must be played back, and the file is read-only
    CannotOpen,     // the file cannot be opened (permissions, a folder)
    Other,
};
EngineFailure FailureOf(const EngineError& error);

// Writes a compacted copy of the database at sourcePath into the new file targetPath, keyed
// with targetPassword. targetPath must not exist.
void CompactDatabase(const QString& sourcePath, const QString& sourcePassword,
                     const QString& targetPath, const QString& targetPassword);
// The same from a connection that is open already: the database as it reads it, even when its
// file has been removed from its folder since.
void CompactDatabase(Connection& source, const QString& targetPath, const QString& targetPassword);

// "INUM counter PRIMARY KEY" -> "INUM INTEGER PRIMARY KEY AUTOINCREMENT",
// "X varchar(n)" -> "X TEXT CHECK(length(X) <= n)", "X Image" -> "X BLOB".
// Statements other than CREATE TABLE are returned unchanged.
QString MapJetTypes(const QString& sql);

// One stored value read or written in place, a piece at a time, without loading it whole
// (see DataSet::OpenValue). Writing cannot change the value's length.
class ValueHandle {
public:
    ~ValueHandle();
    ValueHandle(const ValueHandle&) = delete;
    ValueHandle& operator=(const ValueHandle&) = delete;

    qint64 Size() const;
    void Read(qint64 offset, char* data, qsizetype size) const;
    void Write(qint64 offset, const char* data, qsizetype size);

private:
    friend class DataSet;
    ValueHandle(sqlite3* db, sqlite3_blob* blob)
        : m_db(db)
        , m_blob(blob)
    {
    }
    sqlite3* m_db;
    sqlite3_blob* m_blob;
};

// The rows of a table, or of a "SELECT * FROM table [WHERE ...]" text, with a current row.
// Only the row ids are fetched when it opens; fields are read from the file when asked
// for, so a data set over large blobs costs no memory until a blob is read.
class DataSet {
public:
    explicit DataSet(Connection& connection);
    ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    void OpenTable(const QString& table);
    void OpenQuery(const QString& select);
    void Close();
    bool IsOpen() const { return m_open; }

    void First();
    void Next();
    bool Eof() const;
    int RecordCount() const { return int(m_rowIds.size()); }
    // The current row's number counted from 1; 0 when there is no current row.
    int RecNo() const;

    bool IsNull(const QString& column) const;
    // Whether the value is stored as text (not NULL, a number or a blob).
    bool IsText(const QString& column) const;
    // The current row's text or blob value of column, for reading (or writing) in place; a
    // NULL value cannot be opened. Changes made through it join the open transaction.
    std::unique_ptr<ValueHandle> OpenValue(const QString& column, bool forWriting) const;
    QString AsText(const QString& column) const;      // NULL reads as empty text
    QByteArray AsBlob(const QString& column) const;   // NULL reads as zero bytes

    // Edit the current row; without a current row a new row is started instead.
    void Edit();
    void Append();
    void SetText(const QString& column, const QString& value);
    void SetBlob(const QString& column, const QByteArray& value);
    void Post();
    void Cancel();
    // Removes the current row; the next row becomes current. Throws when there is none.
    void Delete();

private:
    enum class State { Browse, Edit, Insert };
    struct Pending {
        bool isBlob = false;
        QString text;
        QByteArray blob;
    };

    qint64 CurrentRowId() const;
    void RequireOpen() const;
    void WriteBlobs(qint64 rowId, const QList<QPair<QString, QByteArray>>& blobs);

    Connection& m_connection;
    bool m_open = false;
    QString m_table;
    QList<qint64> m_rowIds;
    qsizetype m_index = 0;
    State m_state = State::Browse;
    QList<QPair<QString, Pending>> m_pending;
};

} // namespace qbk
