/*
 * Implements the qbk commands that work on a notebook. Most Run functions take the password off
 * their argument list first, check the count of the remaining words, and open the notebook through
 * OpenForCommand read-only or read-write as they need. They then read or change pages, the tree or
 * attachments. Failures meant for the user are thrown as CliError, with exit code 2 for usage
 * mistakes and 1 otherwise, and RefusalText turns OpenResult refusals into one-line messages.
 * Results go to standard output, while notes about single pages or attachments go to standard
 * error through PrintError as the command carries on.
 */
#include "NotebookCommands.h"

#include "CliError.h"
#include "Password.h"
#include "TreeOutput.h"

#include "document/Rtf.h"
#include "notebook/Attachments.h"
#include "notebook/ContentSearch.h"
#include "notebook/NotebookFiles.h"
#include "notebook/Opening.h"
#include "notebook/PageDocuments.h"
#include "notebook/Pages.h"
#include "notebook/PasswordChange.h"
#include "notebook/Upgrade.h"
#include "storage/Errors.h"
#include "storage/TextCodec.h"

#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QTextDocument>

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

// Any other count of remaining words is a usage error with exit code 2, and the message shows the
// command's synopsis.
void ExpectArguments(const QStringList& args, int count, const char* usage)
{
    if (args.size() != count)
        throw CliError(QStringLiteral("usage: qbk %1").arg(QString::fromUtf8(usage)), 2);
}

// What stands in the way of opening, in the tool's words.
QString RefusalText(const qbk::OpenResult& result, const QString& path)
{
    if (result.outcome == qbk::OpenResult::Outcome::OlderLayout)
        return QStringLiteral("%1 is a notebook of the older 2.x format; open it in the program to upgrade it").arg(path);
    switch (result.refusal) {
    case qbk::OpenRefusal::Missing: return QStringLiteral("no notebook at %1").arg(path);
    case qbk::OpenRefusal::WrongPassword: return QStringLiteral("wrong password for %1").arg(path);
    case qbk::OpenRefusal::NotANotebook: return QStringLiteral("%1 is not a notebook, or is damaged").arg(path);
    case qbk::OpenRefusal::Locked: return QStringLiteral("%1 is in use by another program; try again later").arg(path);
    case qbk::OpenRefusal::DiskFull: return QStringLiteral("the disk is full: cannot open %1").arg(path);
    case qbk::OpenRefusal::Damaged: return QStringLiteral("%1 is damaged: %2").arg(path, result.detail);
    // IoError, and any value not listed, falls through to the generic "cannot read" message with
    // the detail text.
    case qbk::OpenRefusal::IoError: break;
    }
    return QStringLiteral("cannot read %1: %2").arg(path, result.detail);
}

// Asks a yes-or-no question on the terminal; no when there is none.
bool AskYes(const QString& question)
{
    // Without a terminal on standard input nobody can answer, so the answer is no; the question
    // goes to standard error, keeping standard output for results.
    if (!isatty(STDIN_FILENO))
        return false;
    std::fputs(question.toUtf8().constData(), stderr);
    std::fflush(stderr);
    std::string answer;
    std::getline(std::cin, answer);
    // Only "y", "Y" and "yes" count; an empty line, end of input or "YES" is a no.
    return answer == "y" || answer == "Y" || answer == "yes";
}

QByteArray ReadInput(const QString& path)
{
    try {
        return qbk::ReadWholeFile(path);
    } catch (const qbk::FileReadError& error) {
        // The read error becomes a CliError that keeps its reason, so the command ends with exit
        // code 1.
        throw CliError(QStringLiteral("cannot read %1: %2").arg(path, error.reason()));
    }
}

// Whether the stored tree holds the page (of a damaged tree, the part read before the damage).
bool IsInTree(qbk::Notebook& book, const QString& name)
{
    qbk::TreeLines lines;
    try {
        // Any notebook error while loading is ignored and lines keeps what was read before it, so
        // a page ahead of the damage is still found.
        book.LoadTree(lines);
    } catch (const qbk::Error&) {
    }
    return qbk::PageTreeModel(std::move(lines)).IsNameTaken(name);
}

void RequirePage(qbk::Notebook& book, const QString& name)
{
    if (!IsInTree(book, name))
        throw CliError(QStringLiteral("no page named \"%1\"").arg(name));
}

void PrintError(const QString& message)
{
    // simplified() folds line breaks and runs of spaces, so every message stays on one line.
    std::fputs(qPrintable(QStringLiteral("qbk: %1\n").arg(message.simplified())), stderr);
}

void WriteOut(const QByteArray& bytes)
{
    // A short write to standard output throws a CliError and so ends the command.
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()))
        throw CliError(QStringLiteral("cannot write to standard output"));
}

} // namespace

// Opens the notebook, or fails saying what is wrong with the file or the password.
qbk::Notebook OpenForCommand(const QString& path, const QString& password, qbk::Access access)
{
    // Any outcome but Opened throws, so the caller only ever gets an open notebook, moved out of
    // the result.
    qbk::OpenResult result = qbk::OpenNotebook(path, password, access);
    if (result.outcome != qbk::OpenResult::Outcome::Opened)
        throw CliError(RefusalText(result, path));
    return std::move(result.notebook);
}

int RunCreate(QStringList args)
{
    const QString password = TakePassword(args);
    ExpectArguments(args, 1, "create FILE");
    const QString path = args[0];
    // CreateNotebook is reached only for a new path; an existing file, even one that is not a
    // notebook, is refused.
    if (QFileInfo::exists(path))
        throw CliError(QStringLiteral("%1 exists already").arg(path));
    qbk::CreateNotebook(path, password);
    return 0;
}

int RunTree(QStringList args)
{
    const QString password = TakePassword(args);
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    ExpectArguments(args, 1, "tree FILE [--json]");
    qbk::Notebook book = OpenForCommand(args[0], password, qbk::Access::ReadOnly);
    qbk::TreeLines lines;
    auto print = [&lines, json] {
        const QByteArray out = json ? TreeAsJson(lines) : TreeAsText(lines);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    };
    // Only a tree text error still prints the pages read before the damage, then rethrows so the
    // command fails; other errors print nothing.
    try {
        book.LoadTree(lines);
    } catch (const qbk::TreeTextError&) {
        print();
        throw;
    }
    print();
    return 0;
}

int RunSetTree(QStringList args)
{
    const QString password = TakePassword(args);
    const bool dropContent = args.removeAll(QStringLiteral("--drop-content")) > 0;
    ExpectArguments(args, 2, "set-tree FILE TREEFILE [--drop-content]");
    qbk::Notebook book = OpenForCommand(args[0], password, qbk::Access::ReadWrite);
    // The input is UTF-8; the stored tree text is in the notebook's encoding.
    const QString text = QString::fromUtf8(ReadInput(args[1]));
    // The UTF-8 text is turned into the stored encoding before parsing, so it goes through the
    // same parser as the notebook's own tree text.
    qbk::TreeLines lines;
    qbk::LoadTreeText(qbk::ToStored(text), lines);
    const qbk::TreeReplacement result = qbk::ReplaceTree(book, lines, dropContent);
    using Outcome = qbk::TreeReplacement::Outcome;
    switch (result.outcome) {
    case Outcome::Replaced:
        return 0;
    // For these two outcomes the first name in result.names is the one at fault; value(0) gives an
    // empty name when the list is empty.
    case Outcome::NotStorable:
        throw CliError(QStringLiteral("a page name cannot be stored: \"%1\"").arg(result.names.value(0)));
    case Outcome::NameTwice:
        throw CliError(QStringLiteral("the page name \"%1\" occurs twice").arg(result.names.value(0)));
    case Outcome::WouldLoseContent:
        break;
    }
    // At most five names are quoted: with seven, the list shows five names and then "2 more".
    QStringList quoted;
    for (const QString& name : result.names.mid(0, 5))
        quoted << QStringLiteral("\"%1\"").arg(name);
    if (result.names.size() > 5)
        quoted << QStringLiteral("%1 more").arg(result.names.size() - 5);
    throw CliError(QStringLiteral("the new tree leaves out pages that hold content (%1); nothing was changed. "
                                  "Use --drop-content to delete them")
                       .arg(quoted.join(QStringLiteral(", "))));
}

int RunPut(QStringList args)
{
    const QString password = TakePassword(args);
    ExpectArguments(args, 3, "put FILE PAGE DOCUMENT");
    qbk::Notebook book = OpenForCommand(args[0], password, qbk::Access::ReadWrite);
    const QByteArray document = ReadInput(args[2]);
    if (!IsInTree(book, args[1]))
        throw CliError(QStringLiteral("no page named \"%1\"").arg(args[1]));
    book.SavePageDocument(args[1], document);
    return 0;
}

int RunCat(QStringList args)
{
    const QString password = TakePassword(args);
    bool rtf = false;
    for (const QString& option : {QStringLiteral("--rtf"), QStringLiteral("--text")}) {
        if (args.removeAll(option) > 0)
            rtf = option == QStringLiteral("--rtf");
    }
    ExpectArguments(args, 2, "cat FILE PAGE [--rtf|--text]");
    qbk::Notebook book = OpenForCommand(args[0], password, qbk::Access::ReadOnly);
    // A page that has a stored row but is not in the tree can still be printed; only a name found
    // in neither is refused.
    if (!book.HasPageRow(args[1]) && !IsInTree(book, args[1]))
        throw CliError(QStringLiteral("no page named \"%1\"").arg(args[1]));
    const QByteArray document = book.LoadPageDocument(args[1]);
    QByteArray out;
    if (rtf) {
        out = document;
    } else {
        QTextDocument text;
        qbk::ReadRtfOrText(document, &text);
        out = qbk::DocumentText(&text).toUtf8();
        // A newline is added only when the text does not already end in one, so an empty document
        // prints nothing.
        if (!out.isEmpty() && !out.endsWith('\n'))
            out.append('\n');
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

int RunGrep(QStringList args)
{
    // Words after "--" are the pattern's, whatever they look like.
    const qsizetype end = args.indexOf(QStringLiteral("--"));
    // The words after the first "--" are set aside before the options are taken, so a pattern such
    // as "-l" is not read as an option; they are appended back before the count check.
    QStringList literal;
    if (end >= 0) {
        literal = args.mid(end + 1);
        args.resize(end);
    }
    const QString password = TakePassword(args);
    const bool namesOnly = args.removeAll(QStringLiteral("-l")) > 0;
    args += literal;
    ExpectArguments(args, 2, "grep FILE PATTERN [-l]");
    const qbk::ContentPattern pattern(args[1]);
    if (pattern.IsEmpty())
        throw CliError(QStringLiteral("the pattern is empty"), 2);
    qbk::Notebook book = OpenForCommand(args[0], password, qbk::Access::ReadOnly);

    qbk::TreeLines lines;
    QString treeDamage;
    // Only tree text and decompression errors are caught here; the pages parsed so far are
    // searched, and the damage is reported after the search.
    try {
        book.LoadTree(lines);
    } catch (const qbk::TreeTextError& error) {
        // The pages before the damage are searched all the same.
        treeDamage = error.message();
    } catch (const qbk::DecompressionError& error) {
        treeDamage = error.message();
    }
    QStringList pages;
    for (const qbk::TreeLine& line : lines)
        pages << line.name;

    // The two counters decide the exit code: 0 only with at least one match and no unreadable
    // document, else 1.
    int matched = 0;
    int unreadable = 0;
    qbk::SearchReport report;
    report.onMatch = [&](const qbk::ContentMatch& found) {
        ++matched;
        const QString line = namesOnly ? found.page : found.page + u':' + found.match.context;
        WriteOut((line + u'\n').toUtf8());
    };
    report.onUnreadable = [&](int, const QString& page, const QString& reason) {
        ++unreadable;
        PrintError(QStringLiteral("the document of \"%1\" cannot be read: %2").arg(page, reason));
    };
    qbk::SearchPages(book.connection(), book.Password(), pages, pattern, report);
    // The damage error is thrown only after the search has run and printed its matches, and it
    // ends the command with exit code 1 whatever matched.
    if (!treeDamage.isEmpty())
        throw CliError(QStringLiteral("the page tree is damaged; only the pages before the damage were searched: %1")
                           .arg(treeDamage));
    return matched > 0 && unreadable == 0 ? 0 : 1;
}

int RunLs(QStringList args)
{
    const QString password = TakePassword(args);
    ExpectArguments(args, 2, "ls FILE PAGE");
    qbk::Notebook book = OpenForCommand(args[0], password, qbk::Access::ReadOnly);
    const QString& page = args[1];
    RequirePage(book, page);
    bool damaged = false;
    // A decompression error in an attachment's size does not stop the listing: its size shows "?",
    // the error goes to standard error, and the command exits with 1 at the end.
    for (const qint64 id : qbk::AttachmentIds(book.connection(), page)) {
        const qbk::AttachmentItem item = qbk::ReadAttachmentItem(book.connection(), password, id);
        QString size;
        try {
            size = QString::number(qbk::AttachmentSize(book, page, id));
        } catch (const qbk::DecompressionError& error) {
            damaged = true;
            size = QStringLiteral("?");
            PrintError(QStringLiteral("the attachment \"%1\" is damaged: %2").arg(item.name, error.message()));
        }
        WriteOut(QStringLiteral("%1\t%2\t%3\n").arg(item.name, size, item.info).toUtf8());
    }
    return damaged ? 1 : 0;
}

int RunGet(QStringList args)
{
    const QString password = TakePassword(args);
    QString output;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // Only the first -o is taken, in either the "-o=OUT" or the "-o OUT" form; its words are
        // removed so that three arguments remain.
        if (args[i].startsWith(QLatin1String("-o="))) {
            output = args.takeAt(i).mid(3);
            break;
        }
        if (args[i] == QLatin1String("-o")) {
            if (i + 1 >= args.size())
                throw CliError(QStringLiteral("option -o needs a value"), 2);
            output = args[i + 1];
            args.remove(i, 2);
            break;
        }
    }
    ExpectArguments(args, 3, "get FILE PAGE NAME [-o OUT]");
    qbk::Notebook book = OpenForCommand(args[0], password, qbk::Access::ReadOnly);
    const QString& page = args[1];
    RequirePage(book, page);
    const std::optional<qint64> id = qbk::FindAttachment(book, page, args[2]);
    if (!id)
        throw CliError(QStringLiteral("the page \"%1\" has no attachment named \"%2\"").arg(page, args[2]));
    const QByteArray data = qbk::ReadAttachmentData(book, page, *id);
    // No -o, or "-o -", writes to standard output; the flush catches write errors that fwrite left
    // in the buffer.
    if (output.isEmpty() || output == QLatin1String("-")) {
        WriteOut(data);
        if (std::fflush(stdout) != 0)
            throw CliError(QStringLiteral("cannot write to standard output"));
        return 0;
    }
    // QSaveFile writes under a temporary name and renames into place on commit, so a failed write
    // leaves OUT as it was.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw CliError(QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
    return 0;
}

int RunAttach(QStringList args)
{
    const QString password = TakePassword(args);
    if (args.size() < 3)
        throw CliError(QStringLiteral("usage: qbk attach FILE PAGE PATH..."), 2);
    qbk::Notebook book = OpenForCommand(args[0], password, qbk::Access::ReadWrite);
    const QString& page = args[1];
    RequirePage(book, page);
    bool failed = false;
    // Both the CliError for a path that is not a file and a notebook Error from storing are caught
    // for each path; either one sets the exit code to 1 at the end.
    for (const QString& path : args.mid(2)) {
        // One file that cannot be stored does not keep the others out.
        try {
            if (!QFileInfo(path).isFile())
                throw CliError(QFileInfo::exists(path) ? QStringLiteral("%1 is not a file").arg(path)
                                                       : QStringLiteral("no file %1").arg(path));
            qbk::AddAttachment(book, page, path);
        } catch (const CliError& error) {
            failed = true;
            PrintError(QString::fromStdString(error.what()));
        } catch (const qbk::Error& error) {
            failed = true;
            PrintError(error.message());
        }
    }
    return failed ? 1 : 0;
}

int RunUpgrade(QStringList args)
{
    const QString password = TakePassword(args);
    const bool replace = args.removeAll(QStringLiteral("--replace")) > 0;
    ExpectArguments(args, 1, "upgrade FILE [--replace]");
    const QString path = args[0];
    // When the file does not open as a 2.x notebook, it is opened read-only only to say why:
    // already current, wrong password, or the usual refusal.
    if (!qbk::OpensAsOlderNotebook(path, password)) {
        const qbk::OpenResult result = qbk::OpenNotebook(path, password, qbk::Access::ReadOnly);
        if (result.outcome == qbk::OpenResult::Outcome::Opened)
            throw CliError(QStringLiteral("%1 is a notebook of the current format already").arg(path));
        if (result.outcome == qbk::OpenResult::Outcome::Refused && result.refusal == qbk::OpenRefusal::WrongPassword)
            throw CliError(QStringLiteral("wrong password for %1").arg(path));
        throw CliError(RefusalText(result, path));
    }
    qbk::ExistingTarget existing = replace ? qbk::ExistingTarget::Replace : qbk::ExistingTarget::Keep;
    const QString target = qbk::UpgradedFileName(path);
    // An existing target is replaced only with --replace or a yes on the terminal; without a
    // terminal AskYes says no and the command refuses.
    if (existing == qbk::ExistingTarget::Keep && QFileInfo::exists(target)) {
        if (!AskYes(QStringLiteral("%1 exists already. Replace it? [y/N] ").arg(target)))
            throw CliError(QStringLiteral("%1 exists already; give --replace to replace it").arg(target));
        existing = qbk::ExistingTarget::Replace;
    }
    WriteOut(qbk::QbkUpdata(path, password, existing).toUtf8() + '\n');
    return 0;
}

int RunPasswd(QStringList args)
{
    const QString password = TakePassword(args);
    // The new password's options are taken off after the current password's, so both sets are gone
    // before the count check.
    const QString newPassword = TakeNewPassword(args);
    ExpectArguments(args, 1, "passwd FILE [--new-password-file F]");
    qbk::Notebook book = OpenForCommand(args[0], password, qbk::Access::ReadWrite);
    qbk::ChangeNotebookPassword(book, newPassword);
    return 0;
}
