#pragma once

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

// A refusal of the database engine; carries the engine's own message.
class EngineError : public Error {
public:
    using Error::Error;
};

// zlib refused the data of a blob ("Data error", "Buffer error", ...).
class DecompressionError : public Error {
public:
    using Error::Error;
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
