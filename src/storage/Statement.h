#pragma once

// The engine's own statements, for the storage code only (the engine's header is not on the
// include path of the layers above).

#include "Errors.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace qbk {

inline QString Message(sqlite3* db)
{
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
}

// The engine's last refusal on db, with its message and result code.
inline EngineError LastError(sqlite3* db)
{
    return EngineError(Message(db), db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM);
}

// A prepared statement that is finalised when it goes out of scope.
// Binds are 1-based, columns 0-based, as in SQLite.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql)
        : m_db(db)
    {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw LastError(db);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void BindText(int index, const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        Check(sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    }
    void BindInt64(int index, qint64 value) { Check(sqlite3_bind_int64(m_stmt, index, value)); }
    void BindZeroBlob(int index, qint64 size) { Check(sqlite3_bind_zeroblob64(m_stmt, index, sqlite3_uint64(size))); }

    // True while a row is available.
    bool Step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw LastError(m_db);
    }
    // Makes the statement ready to run again, with new binds.
    void Reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

    QString ColumnText(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
    }
    qint64 ColumnInt64(int column) const { return sqlite3_column_int64(m_stmt, column); }

    sqlite3_stmt* Get() const { return m_stmt; }

private:
    void Check(int rc)
    {
        if (rc != SQLITE_OK)
            throw LastError(m_db);
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace qbk
