#pragma once

#include "Notebook.h"

#include "storage/Errors.h"

#include <QString>

namespace qbk {

// Why a notebook file could not be opened. Only WrongPassword is about the password.
enum class OpenRefusal {
    Missing,         // no file at the path
    WrongPassword,   // a notebook that neither this password nor the older layout's key opens
    NotANotebook,    // a file of another kind, or one damaged beyond recognition
    Locked,          // another program holds the file
    DiskFull,        // no room to play back the journal a crash left
    IoError,         // the file cannot be read or written (permissions, a failing disk)
    Damaged,         // the file opens, but its structure is broken
};

// What an attempt to open a notebook file found.
struct OpenResult {
    enum class Outcome { Opened, OlderLayout, Refused };
    Outcome outcome = Outcome::Refused;
    // Why it was refused; meaningful only then.
    OpenRefusal refusal = OpenRefusal::Missing;
    // What happened, for the user, naming the file; empty when opened.
    QString message;
    // The engine's or the system's own words about a refusal, where there are any.
    QString detail;
    // The open notebook, when opened.
    Notebook notebook;
};

// Opens the notebook at path under the user's password, deriving the file's key once. A
// journal left beside the file by a crash is played back first, whatever the access. A file
// that is refused, or has the older layout, is left as it was and nothing stays open on it.
OpenResult OpenNotebook(const QString& path, const QString& password, Access access = Access::ReadWrite);

// A refused opening, for callers that take refusal as an error.
class OpenError : public Error {
public:
    OpenError(OpenRefusal refusal, const QString& message)
        : Error(message)
        , m_refusal(refusal)
    {
    }
    OpenRefusal refusal() const { return m_refusal; }

private:
    OpenRefusal m_refusal;
};

} // namespace qbk
