#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace qbk {

// Every failure of the program is an exception carrying a message the user can read.
// The window's general error handler shows message() in a box.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A refusal of the database engine; carries the engine's own message and, where the engine
// gave one, its extended result code (SQLITE_BUSY, SQLITE_FULL, ...), so callers can tell a
// locked file from a full disk without reading the text.
class EngineError : public Error {
public:
    explicit EngineError(const QString& message, int code = 0)
        : Error(message)
        , m_code(code)
    {
    }
    // The extended result code; 0 for a refusal of this program's own.
    int code() const { return m_code; }

private:
    int m_code;
};

// zlib refused the data of a blob ("Data error", "Buffer error", ...).
class DecompressionError : public Error {
public:
    using Error::Error;
};

// A blob whose zlib stream ends before it is complete. Every blob this program writes is a
// whole stream, so this is damage, not content: partial() holds what could be decoded, for
// showing, never for storing back.
class TruncatedDataError : public DecompressionError {
public:
    TruncatedDataError(const QString& message, QByteArray partial)
        : DecompressionError(message)
        , m_partial(std::move(partial))
    {
    }
    const QByteArray& partial() const { return m_partial; }

private:
    QByteArray m_partial;
};

class CompressionError : public Error {
public:
    using Error::Error;
};

// "Error: not a Hex String" and "Error: the last char is NULL char."
class CipherError : public Error {
public:
    using Error::Error;
};

// A stored page tree whose level rises by more than one from one line to the next.
class TreeTextError : public Error {
public:
    using Error::Error;
};

} // namespace qbk
