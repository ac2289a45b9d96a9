#pragma once

#include "Notebook.h"

#include "storage/Errors.h"
#include "storage/FuncUnit.h"

#include <QByteArray>
#include <QString>

class QTextDocument;

// A page's document between the notebook, the editor's QTextDocument and files on the disk.
namespace qbk {

// What loading a page found.
enum class PageLoad {
    Whole,
    // The stored document ends early: the document holds what could be read. It must not be
    // stored back unless the user changes it.
    Damaged,
};

// Replaces document by the page's stored document (RTF, or plain text when it is not RTF);
// an empty document when the page has none. Damaged, with the reason in damage, when the
// stored bytes end early. Other failures throw, leaving document empty.
PageLoad LoadPage(Notebook& notebook, const QString& name, QTextDocument* document, QString* damage = nullptr);

// Stores document as the page's, as RTF. Throws when it cannot be stored.
void StorePage(Notebook& notebook, const QString& name, const QTextDocument* document);

// A file that could not be read whole: its path, and the system's words for why.
class FileReadError : public Error {
public:
    FileReadError(const QString& path, const QString& reason)
        : Error(QStringLiteral("无法读取文件“%1”：%2").arg(path, reason))
        , m_path(path)
        , m_reason(reason)
    {
    }
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};

// The whole content of a file; FileReadError when it cannot be read or is larger than limit.
QByteArray ReadWholeFile(const QString& path, qsizetype limit = kMaxDocumentSize);

// Replaces document by a file: plain text for a ".txt" name, else RTF, or plain text when the
// bytes are not RTF (UTF-8 without its byte order mark, else GB18030).
void ReadDocumentFile(const QString& path, QTextDocument* document);

// Writes document to a file: its text (UTF-8) for a ".txt" name, else RTF; through a new file
// renamed into place, so a failure leaves the old file as it was.
void WriteDocumentFile(const QTextDocument* document, const QString& path);

} // namespace qbk
