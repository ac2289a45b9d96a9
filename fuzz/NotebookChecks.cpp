/*
 * Runs one fuzz input through the notebook's opening and reading paths. NotebookFileOf turns the
 * input into file bytes, and CheckNotebookOpen writes them, opens the file read-only, loads the
 * page tree and hands each distinct page name, up to kPagesRead, to ReadPage. ReadPage loads the
 * page's document and parses it when it is small enough, then reads the attachment records and,
 * under a size cap, their data. A fault is an error or refusal without a message, or a
 * wrong-password refusal of a file built from plain pages; any other error counts as handled.
 */
#include "NotebookChecks.h"

#include "NotebookPages.h"

#include "document/Rtf.h"
#include "notebook/Attachments.h"
#include "notebook/Opening.h"
#include "storage/Derivations.h"
#include "storage/Errors.h"

#include <QFile>
#include <QSet>
#include <QTextDocument>

namespace qbk::fuzz {

namespace {

// Enough to reach every kind of row a small file can hold, few enough to keep each run short.
constexpr int kPagesRead = 64;
constexpr int kAttachmentsRead = 16;
// The RTF reader has a fuzzer of its own; here only documents of an ordinary size are shown.
constexpr qsizetype kDocumentShown = qsizetype(256) << 10;
constexpr qint64 kAttachmentRead = qint64(1) << 20;

// An empty result means the error is acceptable: only a missing message counts as a fault.
std::string MessageFault(const Error& error)
{
    return error.message().isEmpty() ? "an error without a message" : "";
}

std::string ReadPage(Notebook& notebook, const QString& name)
{
    QByteArray document;
    try {
        document = notebook.LoadPageDocument(name);
    } catch (const TruncatedDataError& error) {
        if (error.message().isEmpty())
            return "a cut document without a message";
        document = error.partial();
    } catch (const Error& error) {
        return MessageFault(error);
    }
    if (document.size() <= kDocumentShown) {
        QTextDocument shown;
        ReadRtfOrText(document, &shown);
    }

    try {
        // An error from listing the ids ends this page's check, while an error on one attachment
        // only fails it when it has no message.
        const QList<qint64> ids = AttachmentIds(notebook.connection(), name);
        for (qint64 id : ids.mid(0, kAttachmentsRead)) {
            try {
                (void)ReadAttachmentItem(notebook.connection(), notebook.Password(), id);
                // The size is asked for first, so data above 1 MiB (1 << 20 bytes) is never read.
                if (AttachmentSize(notebook, name, id) <= kAttachmentRead)
                    (void)ReadAttachmentData(notebook, name, id);
            } catch (const Error& error) {
                if (const std::string fault = MessageFault(error); !fault.empty())
                    return fault;
            }
        }
    } catch (const Error& error) {
        return MessageFault(error);
    }
    return {};
}

} // namespace

QByteArray NotebookFileOf(const QByteArray& input)
{
    if (input.isEmpty())
        return {};
    const QByteArray rest = input.mid(1);
    // Only the lowest bit counts: a first byte of 0x03 picks plain pages, and 0x02 picks the raw
    // bytes.
    if ((uchar(input[0]) & 1) == int(FuzzFile::PlainPages))
        return EncipherPages(rest, DbPassword(kFuzzPassword));
    return rest;
}

std::string CheckNotebookOpen(const QByteArray& input, const QString& path)
{
    if (input.isEmpty())
        return {};
    // A journal left beside the path by an earlier input is removed before the new bytes are
    // written.
    QFile::remove(path + QStringLiteral("-journal"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(NotebookFileOf(input)) < 0)
        return "cannot write the fuzzed file";
    file.close();

    OpenResult opened = OpenNotebook(path, kFuzzPassword, Access::ReadOnly);
    if (opened.outcome != OpenResult::Outcome::Opened) {
        if (opened.message.isEmpty())
            return "a refusal without a message";
        // Plain pages are enciphered here under the fuzz password, so only for them is a
        // wrong-password refusal a fault.
        if (opened.outcome == OpenResult::Outcome::Refused && opened.refusal == OpenRefusal::WrongPassword
            && (uchar(input[0]) & 1) == int(FuzzFile::PlainPages))
            return "a file under the right key was called a wrong password";
        return {};
    }

    Notebook& notebook = opened.notebook;
    TreeLines lines;
    try {
        notebook.LoadTree(lines);
    } catch (const Error& error) {
        // The pages read before the fault are shown; they are read like the others.
        if (const std::string fault = MessageFault(error); !fault.empty())
            return fault;
    }
    // Each name is read once, so a tree that names a page twice does not use up kPagesRead.
    QSet<QString> read;
    for (const TreeLine& line : lines) {
        if (read.size() == kPagesRead)
            break;
        if (read.contains(line.name))
            continue;
        read.insert(line.name);
        if (const std::string fault = ReadPage(notebook, line.name); !fault.empty())
            return fault;
    }
    return {};
}

} // namespace qbk::fuzz
