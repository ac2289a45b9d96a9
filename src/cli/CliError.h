#pragma once

#include <stdexcept>
#include <QString>

// A failure of the command line itself (usage, unreadable input); printed as one line.
class CliError : public std::runtime_error {
public:
    explicit CliError(const QString& message, int exitCode = 1)
        : std::runtime_error(message.toStdString())
        , m_exitCode(exitCode)
    {
    }
    int exitCode() const { return m_exitCode; }

private:
    int m_exitCode;
};
