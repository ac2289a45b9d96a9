/*
 * Runs notebooks on SQLCipher-keyed SQLite. Connection opens or creates a keyed file. Transaction
 * nests an outer BEGIN IMMEDIATE with numbered savepoints. CompactDatabase exports a database into
 * a fresh keyed file, and DataSet gives a row cursor over one table. A DataSet takes a snapshot of
 * a query's rowids on opening, then reads and writes the current row by rowid with fresh
 * statements; edits collect in m_pending until Post writes them in one transaction. Connection
 * keeps m_transactionDepth so Transaction and Execute can tell when the engine has ended a
 * transaction by itself.
 */
#include "Engine.h"

#include "Errors.h"
#include "Statement.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

namespace qbk {

namespace {

// Runs every statement in sql. The engine's own message is preferred, and the extended code goes
// into EngineError so FailureOf can sort it.
void Exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        throw EngineError(message, sqlite3_extended_errcode(db));
    }
}

// Column and table names are spliced into statements, so only plain identifiers pass.
const QString& Identifier(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!pattern.match(name).hasMatch())
        throw EngineError(QStringLiteral("Invalid name: %1").arg(name));
    return name;
}

int CipherMajorVersion(sqlite3* db)
{
    Statement version(db, QStringLiteral("PRAGMA cipher_version"));
    if (!version.Step())
        return 0;
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(version.Get(), 0));
    return text ? QString::fromUtf8(text).section(u'.', 0, 0).toInt() : 0;
}

} // namespace

Connection::~Connection()
{
    Close();
}

// An outermost transaction starts with BEGIN IMMEDIATE and leaves m_level untouched, so it reads
// as 0. A nested one opens SAVEPOINT qbk<depth+1>; e.g. the first level inside one outer
// transaction is qbk2.
Transaction::Transaction(Connection& connection)
    : m_connection(connection)
{
    sqlite3* db = connection.Handle();
    if (!db)
        throw EngineError(QStringLiteral("The connection is closed"));
    const bool engineInTransaction = sqlite3_get_autocommit(db) == 0;
    // The engine ends a transaction by itself after some failures (a full disk, an I/O error).
    // Changes made after that would each commit alone: refuse them instead.
    if (connection.m_transactionDepth > 0 && !engineInTransaction)
        throw EngineError(QStringLiteral("The change was undone after an earlier failure"), SQLITE_ABORT);
    if (engineInTransaction) {
        m_level = connection.m_transactionDepth + 1;
        Exec(db, QStringLiteral("SAVEPOINT qbk%1").arg(m_level).toLatin1().constData());
    } else {
        // Take the write lock now: a change that cannot get it fails before any of its work.
        Exec(db, "BEGIN IMMEDIATE");
    }
    // Counted only after the statement succeeded, so a failed BEGIN or SAVEPOINT leaves the depth
    // unchanged, and no destructor runs for the half-built object.
    ++connection.m_transactionDepth;
}

// The depth drops even after Commit. An uncommitted outermost level rolls back. A savepoint is
// rolled back to and then released, since ROLLBACK TO alone leaves it open. Errors are ignored
// here.
Transaction::~Transaction()
{
    --m_connection.m_transactionDepth;
    if (m_done)
        return;
    sqlite3* db = m_connection.Handle();
    if (!db || sqlite3_get_autocommit(db) != 0)
        return;   // already ended by the engine
    if (m_level == 0) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        const QByteArray name = QStringLiteral("qbk%1").arg(m_level).toLatin1();
        sqlite3_exec(db, ("ROLLBACK TO " + name).constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, ("RELEASE " + name).constData(), nullptr, nullptr, nullptr);
    }
}

// m_done is set only after COMMIT or RELEASE succeeded, so after a failed commit the destructor
// still undoes the work.
void Transaction::Commit()
{
    if (m_done)
        throw EngineError(QStringLiteral("The transaction has ended already"));
    sqlite3* db = m_connection.Handle();
    if (!db || sqlite3_get_autocommit(db) != 0)
        throw EngineError(QStringLiteral("The change was undone after an earlier failure"), SQLITE_ABORT);
    if (m_level == 0)
        Exec(db, "COMMIT");
    else
        Exec(db, QStringLiteral("RELEASE qbk%1").arg(m_level).toLatin1().constData());
    m_done = true;
}

// The source is left with a null handle and depth 0, so its destructor's Close does nothing.
Connection::Connection(Connection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_path(std::move(other.m_path))
    , m_transactionDepth(std::exchange(other.m_transactionDepth, 0))
{
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        Close();
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
        m_transactionDepth = std::exchange(other.m_transactionDepth, 0);
    }
    return *this;
}

void Connection::Key(const QString& dbPassword)
{
    const QByteArray key = dbPassword.toUtf8();
    if (sqlite3_key(m_db, key.constData(), int(key.size())) != SQLITE_OK)
        throw LastError(m_db);
    // Notebooks keep SQLCipher 3's settings, so one file opens in every build.
    if (CipherMajorVersion(m_db) >= 4)
        Exec(m_db, "PRAGMA cipher_compatibility = 3");
    // A wrong key shows only at the first read.
    Exec(m_db, "SELECT count(*) FROM sqlite_master");
}

// Closes any earlier handle first. A ReadOnly connection is still opened for writing and is barred
// from changes only by query_only; a writing one gets a rollback journal and full syncs. The busy
// timeout makes a locked file wait up to 5000 ms before failing. m_path is set only when every
// step succeeded.
void Connection::Open(const QString& path, const QString& dbPassword, Mode mode)
{
    Close();
    const QFileInfo info(path);
    // SQLite takes an empty file for an empty database under any key; it holds no notebook.
    if (info.isFile() && info.size() == 0)
        throw EngineError(QStringLiteral("file is not a database"), SQLITE_NOTADB);
    const QByteArray file = info.absoluteFilePath().toUtf8();
    // Always asked for writing, so that a journal left by a crash can be played back at the
    // first read; SQLite opens a write-protected file for reading all the same.
    const int rc = sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    try {
        if (rc != SQLITE_OK)
            throw LastError(m_db);
        sqlite3_busy_timeout(m_db, 5000);
        Key(dbPassword);
        if (mode == Mode::ReadOnly) {
            Exec(m_db, "PRAGMA query_only = 1");
        } else {
            Exec(m_db, "PRAGMA journal_mode = DELETE");
            Exec(m_db, "PRAGMA synchronous = FULL");
        }
    } catch (...) {
        // Closes the handle, which sqlite3_open_v2 may return even on failure, so a failed Open
        // leaves the Connection closed with an empty path.
        Close();
        throw;
    }
    m_path = path;
}

// sqlite3_close_v2 holds off the real close until unfinalised statements and blob handles are done
// with.
void Connection::Close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_path.clear();
}

// Refuses to run when the engine has ended a transaction that this connection still counts as
// open. Otherwise it steps the statement to its last row, after MapJetTypes has rewritten any
// CREATE TABLE.
void Connection::Execute(const QString& sql)
{
    if (!m_db)
        throw EngineError(QStringLiteral("The connection is closed"));
    if (m_transactionDepth > 0 && sqlite3_get_autocommit(m_db) != 0)
        throw EngineError(QStringLiteral("The change was undone after an earlier failure"), SQLITE_ABORT);
    Statement statement(m_db, MapJetTypes(sql));
    while (statement.Step()) {
    }
}

// Fails with SQLITE_CANTOPEN if anything exists at path. On a failure after the open, the local
// Connection's destructor closes the handle. Unlike Open, it sets no busy timeout.
Connection Connection::Create(const QString& path, const QString& dbPassword)
{
    if (QFileInfo::exists(path))
        throw EngineError(QStringLiteral("Database already exists: %1").arg(path), SQLITE_CANTOPEN);
    Connection connection;
    const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(file.constData(), &connection.m_db, flags, nullptr) != SQLITE_OK)
        throw LastError(connection.m_db);
    connection.Key(dbPassword);
    Exec(connection.m_db, "PRAGMA journal_mode = DELETE");
    Exec(connection.m_db, "PRAGMA synchronous = FULL");
    connection.m_path = path;
    return connection;
}

void Connection::CreateFile(const QString& path, const QString& dbPassword)
{
    Connection connection = Create(path, dbPassword);
    // SQLite writes nothing until the first change; an empty file would open under any key.
    Exec(connection.m_db, "PRAGMA user_version = 0");
}

// The two read-only codes need a writer to replay a journal, so they are matched in full. The rest
// are reduced to their primary code by the low byte, e.g. SQLITE_IOERR_WRITE (778) & 0xff is 10,
// SQLITE_IOERR, giving Io.
EngineFailure FailureOf(const EngineError& error)
{
    switch (error.code()) {
    case SQLITE_READONLY_ROLLBACK:
    case SQLITE_READONLY_RECOVERY:
        return EngineFailure::NeedsWriting;
    default:
        break;
    }
    switch (error.code() & 0xff) {
    case SQLITE_NOTADB: return EngineFailure::NotADatabase;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return EngineFailure::Busy;
    case SQLITE_FULL: return EngineFailure::Full;
    case SQLITE_IOERR: return EngineFailure::Io;
    case SQLITE_CORRUPT: return EngineFailure::Corrupt;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return EngineFailure::CannotOpen;
    default: return EngineFailure::Other;
    }
}

// Refuses an existing target before opening the source. The source is opened in Open's default
// mode and closes on return.
void CompactDatabase(const QString& sourcePath, const QString& sourcePassword,
                     const QString& targetPath, const QString& targetPassword)
{
    if (QFileInfo::exists(targetPath))
        throw EngineError(QStringLiteral("Database already exists: %1").arg(targetPath));
    Connection source;
    source.Open(sourcePath, sourcePassword);
    CompactDatabase(source, targetPath, targetPassword);
}

void CompactDatabase(Connection& source, const QString& targetPath, const QString& targetPassword)
{
    if (QFileInfo::exists(targetPath))
        throw EngineError(QStringLiteral("Database already exists: %1").arg(targetPath));
    // The target is made keyed first: the source connection may not create files.
    Connection::CreateFile(targetPath, targetPassword);
    sqlite3* db = source.Handle();
    {
        Statement attach(db, QStringLiteral("ATTACH DATABASE ?1 AS compacted KEY ?2"));
        attach.BindText(1, QFileInfo(targetPath).absoluteFilePath());
        attach.BindText(2, targetPassword);
        attach.Step();
    }
    try {
        // Gives the attached file SQLCipher 3's settings too, as Key does for the main database.
        if (CipherMajorVersion(db) >= 4)
            Exec(db, "PRAGMA compacted.cipher_compatibility = 3");
        // sqlcipher_export copies the schema and every row of main into compacted, leaving free
        // pages behind.
        Exec(db, "SELECT sqlcipher_export('compacted')");
        Exec(db, "DETACH DATABASE compacted");
    } catch (...) {
        // The detach's result is ignored so that the original failure is what propagates. The
        // half-written target stays for the caller to remove.
        sqlite3_exec(db, "DETACH DATABASE compacted", nullptr, nullptr, nullptr);
        throw;
    }
}

// Leaves any statement but CREATE TABLE as it is. Example: "CREATE TABLE T (ID counter PRIMARY
// KEY, Name varchar(50), Pic Image)" becomes "CREATE TABLE T (ID INTEGER PRIMARY KEY
// AUTOINCREMENT, Name TEXT CHECK(length(Name) <= 50), Pic BLOB)".
QString MapJetTypes(const QString& sql)
{
    static const QRegularExpression createTable(QStringLiteral("^\\s*create\\s+table\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (!createTable.match(sql).hasMatch())
        return sql;
    static const QRegularExpression counter(QStringLiteral("\\b(\\w+)\\s+counter\\s+PRIMARY\\s+KEY\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression varchar(QStringLiteral("\\b(\\w+)\\s+varchar\\s*\\(\\s*(\\d+)\\s*\\)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression image(QStringLiteral("\\b(\\w+)\\s+Image\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString mapped = sql;
    mapped.replace(counter, QStringLiteral("\\1 INTEGER PRIMARY KEY AUTOINCREMENT"));
    mapped.replace(varchar, QStringLiteral("\\1 TEXT CHECK(length(\\1) <= \\2)"));
    mapped.replace(image, QStringLiteral("\\1 BLOB"));
    return mapped;
}

DataSet::DataSet(Connection& connection)
    : m_connection(connection)
{
}

DataSet::~DataSet() = default;

void DataSet::OpenTable(const QString& table)
{
    OpenQuery(QStringLiteral("SELECT * FROM ") + table);
}

// Only "SELECT * FROM name" with an optional tail is accepted. The tail is kept, but only rowids
// are fetched, in rowid order unless the tail orders them: "SELECT * FROM T WHERE k = 1" runs as
// "SELECT rowid FROM T WHERE k = 1 ORDER BY rowid". Rows added later by others are not seen, and
// every read goes back to the table by rowid.
void DataSet::OpenQuery(const QString& select)
{
    // Closing first means a throw below leaves the set closed.
    Close();
    if (!m_connection.IsOpen())
        throw EngineError(QStringLiteral("The connection is closed"));
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*SELECT\\s+\\*\\s+FROM\\s+([A-Za-z_][A-Za-z0-9_]*)(\\s.*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto match = pattern.match(select);
    if (!match.hasMatch())
        throw EngineError(QStringLiteral("Unsupported query: %1").arg(select));
    m_table = match.captured(1);
    const QString rest = match.captured(2);
    static const QRegularExpression orderBy(QStringLiteral("\\border\\s+by\\b"), QRegularExpression::CaseInsensitiveOption);
    QString sql = QStringLiteral("SELECT rowid FROM ") + m_table + rest;
    if (!orderBy.match(rest).hasMatch())
        sql += QStringLiteral(" ORDER BY rowid");
    Statement statement(m_connection.Handle(), sql);
    QList<qint64> ids;
    while (statement.Step())
        ids.append(sqlite3_column_int64(statement.Get(), 0));
    m_rowIds = std::move(ids);
    m_index = 0;
    m_state = State::Browse;
    m_pending.clear();
    m_open = true;
}

void DataSet::Close()
{
    m_open = false;
    m_rowIds.clear();
    m_index = 0;
    m_state = State::Browse;
    m_pending.clear();
}

void DataSet::RequireOpen() const
{
    if (!m_open)
        throw EngineError(QStringLiteral("The data set is closed"));
}

void DataSet::First()
{
    RequireOpen();
    m_index = 0;
}

// Stops at one past the last row, so Eof stays true however often Next is called.
void DataSet::Next()
{
    RequireOpen();
    if (m_index < m_rowIds.size())
        ++m_index;
}

bool DataSet::Eof() const
{
    return m_index >= m_rowIds.size();
}

int DataSet::RecNo() const
{
    return Eof() ? 0 : int(m_index + 1);
}

qint64 DataSet::CurrentRowId() const
{
    RequireOpen();
    if (Eof())
        throw EngineError(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted"));
    return m_rowIds[m_index];
}

// Reads the value afresh by rowid, so a row deleted since the snapshot makes it throw.
bool DataSet::IsNull(const QString& column) const
{
    Statement statement(m_connection.Handle(),
                        QStringLiteral("SELECT %1 IS NULL FROM %2 WHERE rowid = ?1").arg(Identifier(column), m_table));
    statement.BindInt64(1, CurrentRowId());
    if (!statement.Step())
        throw EngineError(QStringLiteral("The current row no longer exists"));
    return sqlite3_column_int(statement.Get(), 0) != 0;
}

bool DataSet::IsText(const QString& column) const
{
    Statement statement(m_connection.Handle(),
                        QStringLiteral("SELECT typeof(%1) = 'text' FROM %2 WHERE rowid = ?1").arg(Identifier(column), m_table));
    statement.BindInt64(1, CurrentRowId());
    if (!statement.Step())
        throw EngineError(QStringLiteral("The current row no longer exists"));
    return sqlite3_column_int(statement.Get(), 0) != 0;
}

// Opens SQLite incremental I/O on the current row's value in the main schema. Such a handle cannot
// change the value's size, so writes must fit within Size.
std::unique_ptr<ValueHandle> DataSet::OpenValue(const QString& column, bool forWriting) const
{
    const qint64 rowId = CurrentRowId();
    const QByteArray table = m_table.toUtf8();
    const QByteArray col = Identifier(column).toUtf8();
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(m_connection.Handle(), "main", table.constData(), col.constData(), rowId,
                          forWriting ? 1 : 0, &blob)
        != SQLITE_OK)
        throw LastError(m_connection.Handle());
    return std::unique_ptr<ValueHandle>(new ValueHandle(m_connection.Handle(), blob));
}

ValueHandle::~ValueHandle()
{
    sqlite3_blob_close(m_blob);
}

qint64 ValueHandle::Size() const
{
    return sqlite3_blob_bytes(m_blob);
}

// A range past the value's end makes sqlite3_blob_read fail, and then this throws.
void ValueHandle::Read(qint64 offset, char* data, qsizetype size) const
{
    if (sqlite3_blob_read(m_blob, data, int(size), int(offset)) != SQLITE_OK)
        throw LastError(m_db);
}

void ValueHandle::Write(qint64 offset, const char* data, qsizetype size)
{
    if (sqlite3_blob_write(m_blob, data, int(size), int(offset)) != SQLITE_OK)
        throw LastError(m_db);
}

// SQLite converts numbers to text here. A NULL gives a null pointer and zero bytes, hence an empty
// string.
QString DataSet::AsText(const QString& column) const
{
    Statement statement(m_connection.Handle(),
                        QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1").arg(Identifier(column), m_table));
    statement.BindInt64(1, CurrentRowId());
    if (!statement.Step())
        throw EngineError(QStringLiteral("The current row no longer exists"));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.Get(), 0));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement.Get(), 0));
}

// A first query learns the type and byte length; NULL and zero-length values return empty. Text
// and numbers are cast to a blob in SQL. A real blob is read through incremental I/O into a buffer
// of the known length.
QByteArray DataSet::AsBlob(const QString& column) const
{
    const qint64 rowId = CurrentRowId();
    qint64 length = 0;
    bool isBlob = false;
    {
        Statement statement(m_connection.Handle(),
                            QStringLiteral("SELECT typeof(%1), length(CAST(%1 AS BLOB)) FROM %2 WHERE rowid = ?1")
                                .arg(Identifier(column), m_table));
        statement.BindInt64(1, rowId);
        if (!statement.Step())
            throw EngineError(QStringLiteral("The current row no longer exists"));
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(statement.Get(), 0));
        if (!type || qstrcmp(type, "null") == 0)
            return {};
        isBlob = qstrcmp(type, "blob") == 0;
        length = sqlite3_column_int64(statement.Get(), 1);
    }
    if (length == 0)
        return {};
    if (!isBlob) {
        Statement statement(m_connection.Handle(),
                            QStringLiteral("SELECT CAST(%1 AS BLOB) FROM %2 WHERE rowid = ?1").arg(column, m_table));
        statement.BindInt64(1, rowId);
        statement.Step();
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement.Get(), 0)),
                          sqlite3_column_bytes(statement.Get(), 0));
    }
    // Read straight into the result: a large blob is held once, not twice.
    sqlite3_blob* blob = nullptr;
    const QByteArray table = m_table.toUtf8();
    const QByteArray col = column.toUtf8();
    if (sqlite3_blob_open(m_connection.Handle(), "main", table.constData(), col.constData(), rowId, 0, &blob)
        != SQLITE_OK)
        throw LastError(m_connection.Handle());
    QByteArray data(length, Qt::Uninitialized);
    const int rc = sqlite3_blob_read(blob, data.data(), int(length), 0);
    sqlite3_blob_close(blob);
    if (rc != SQLITE_OK)
        throw LastError(m_connection.Handle());
    return data;
}

// At the end there is no row to edit, so it starts an insert instead.
void DataSet::Edit()
{
    RequireOpen();
    if (Eof()) {
        Append();
        return;
    }
    m_state = State::Edit;
    m_pending.clear();
}

void DataSet::Append()
{
    RequireOpen();
    m_state = State::Insert;
    m_pending.clear();
}

// Setting a column again, in any letter case, replaces the earlier value at its first position.
// The name is checked here because Post splices it into SQL.
void DataSet::SetText(const QString& column, const QString& value)
{
    if (m_state == State::Browse)
        throw EngineError(QStringLiteral("The data set is not in edit or insert mode"));
    Identifier(column);
    for (auto& entry : m_pending) {
        if (entry.first.compare(column, Qt::CaseInsensitive) == 0) {
            entry.second = Pending{false, value, {}};
            return;
        }
    }
    m_pending.append({column, Pending{false, value, {}}});
}

void DataSet::SetBlob(const QString& column, const QByteArray& value)
{
    if (m_state == State::Browse)
        throw EngineError(QStringLiteral("The data set is not in edit or insert mode"));
    Identifier(column);
    for (auto& entry : m_pending) {
        if (entry.first.compare(column, Qt::CaseInsensitive) == 0) {
            entry.second = Pending{true, {}, value};
            return;
        }
    }
    m_pending.append({column, Pending{true, {}, value}});
}

// Fills the zero-filled space that Post reserved for each blob. Empty values need no write, as
// their zero-length space is already the whole value.
void DataSet::WriteBlobs(qint64 rowId, const QList<QPair<QString, QByteArray>>& blobs)
{
    const QByteArray table = m_table.toUtf8();
    for (const auto& [column, data] : blobs) {
        if (data.isEmpty())
            continue;
        const QByteArray col = column.toUtf8();
        sqlite3_blob* blob = nullptr;
        if (sqlite3_blob_open(m_connection.Handle(), "main", table.constData(), col.constData(), rowId, 1, &blob)
            != SQLITE_OK)
            throw LastError(m_connection.Handle());
        const int rc = sqlite3_blob_write(blob, data.constData(), int(data.size()), 0);
        sqlite3_blob_close(blob);
        if (rc != SQLITE_OK)
            throw LastError(m_connection.Handle());
    }
}

// Does nothing outside Edit or Insert. Columns bind as ?1 to ?n in m_pending's order, and an
// update binds the rowid last: pending Name and Data give "UPDATE T SET Name = ?1,Data = ?2 WHERE
// rowid = ?3". An Edit with nothing pending runs no statement. If anything throws, the Transaction
// destructor undoes the work, and the pending values stay for another Post or a Cancel.
void DataSet::Post()
{
    RequireOpen();
    if (m_state == State::Browse)
        return;
    sqlite3* db = m_connection.Handle();
    Transaction transaction(m_connection);
    QList<QPair<QString, QByteArray>> blobs;
    // Blobs go in as zero-filled space that is then written in place, so the engine never
    // builds a second copy of a large value in memory.
    auto bind = [&blobs](Statement& statement, int index, const QString& column, const Pending& value) {
        if (value.isBlob) {
            statement.BindZeroBlob(index, value.blob.size());
            blobs.append({column, value.blob});
        } else {
            statement.BindText(index, value.text);
        }
    };
    qint64 rowId = 0;
    if (m_state == State::Insert) {
        QStringList columns;
        QStringList places;
        for (int i = 0; i < m_pending.size(); ++i) {
            columns << m_pending[i].first;
            places << QStringLiteral("?%1").arg(i + 1);
        }
        const QString sql = m_pending.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table)
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_table, columns.join(u','), places.join(u','));
        Statement statement(db, sql);
        for (int i = 0; i < m_pending.size(); ++i)
            bind(statement, i + 1, m_pending[i].first, m_pending[i].second);
        statement.Step();
        rowId = sqlite3_last_insert_rowid(db);
    } else {
        rowId = CurrentRowId();
        if (!m_pending.isEmpty()) {
            QStringList sets;
            for (int i = 0; i < m_pending.size(); ++i)
                sets << QStringLiteral("%1 = ?%2").arg(m_pending[i].first).arg(i + 1);
            Statement statement(db, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                                        .arg(m_table, sets.join(u',')).arg(m_pending.size() + 1));
            for (int i = 0; i < m_pending.size(); ++i)
                bind(statement, i + 1, m_pending[i].first, m_pending[i].second);
            statement.BindInt64(int(m_pending.size()) + 1, rowId);
            statement.Step();
            // No change means the row was deleted since the snapshot; throwing rolls the
            // transaction back.
            if (sqlite3_changes(db) == 0)
                throw EngineError(QStringLiteral("The current row no longer exists"));
        }
    }
    WriteBlobs(rowId, blobs);
    transaction.Commit();
    // The new row joins the snapshot at its end and becomes current, whatever order the query
    // used.
    if (m_state == State::Insert) {
        m_rowIds.append(rowId);
        m_index = m_rowIds.size() - 1;
    }
    m_state = State::Browse;
    m_pending.clear();
}

void DataSet::Cancel()
{
    m_state = State::Browse;
    m_pending.clear();
}

// Deletes the current row in its own transaction and drops it from the snapshot, so the index now
// points at the following row, or at the end. Any pending edit is discarded.
void DataSet::Delete()
{
    const qint64 rowId = CurrentRowId();
    Transaction transaction(m_connection);
    Statement statement(m_connection.Handle(), QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(m_table));
    statement.BindInt64(1, rowId);
    statement.Step();
    transaction.Commit();
    m_rowIds.removeAt(m_index);
    m_state = State::Browse;
    m_pending.clear();
}

} // namespace qbk
