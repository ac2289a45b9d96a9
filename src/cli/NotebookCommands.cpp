#include "NotebookCommands.h"

#include "CliError.h"
#include "Password.h"
#include "TreeOutput.h"

#include "document/Rtf.h"
#include "notebook/NotebookFiles.h"
#include "notebook/Opening.h"
#include "notebook/PageDocuments.h"
#include "notebook/Pages.h"
#include "storage/Errors.h"
#include "storage/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QTextDocument>

#include <cstdio>

namespace {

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
    case qbk::OpenRefusal::IoError: break;
    }
    return QStringLiteral("cannot read %1: %2").arg(path, result.detail);
}

// Opens the notebook, or fails saying what is wrong with the file or the password.
qbk::Notebook OpenForCommand(const QString& path, const QString& password, qbk::Access access)
{
    qbk::OpenResult result = qbk::OpenNotebook(path, password, access);
    if (result.outcome != qbk::OpenResult::Outcome::Opened)
        throw CliError(RefusalText(result, path));
    return std::move(result.notebook);
}

QByteArray ReadInput(const QString& path)
{
    try {
        return qbk::ReadWholeFile(path);
    } catch (const qbk::FileReadError& error) {
        throw CliError(QStringLiteral("cannot read %1: %2").arg(path, error.reason()));
    }
}

// Whether the stored tree holds the page (of a damaged tree, the part read before the damage).
bool IsInTree(qbk::Notebook& book, const QString& name)
{
    qbk::TreeLines lines;
    try {
        book.LoadTree(lines);
    } catch (const qbk::Error&) {
    }
    return qbk::PageTreeModel(std::move(lines)).IsNameTaken(name);
}

} // namespace

int RunCreate(QStringList args)
{
    const QString password = TakePassword(args);
    ExpectArguments(args, 1, "create FILE");
    const QString path = args[0];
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
    qbk::TreeLines lines;
    qbk::LoadTreeText(qbk::ToStored(text), lines);
    const qbk::TreeReplacement result = qbk::ReplaceTree(book, lines, dropContent);
    using Outcome = qbk::TreeReplacement::Outcome;
    switch (result.outcome) {
    case Outcome::Replaced:
        return 0;
    case Outcome::NotStorable:
        throw CliError(QStringLiteral("a page name cannot be stored: \"%1\"").arg(result.names.value(0)));
    case Outcome::NameTwice:
        throw CliError(QStringLiteral("the page name \"%1\" occurs twice").arg(result.names.value(0)));
    case Outcome::WouldLoseContent:
        break;
    }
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
        if (!out.isEmpty() && !out.endsWith('\n'))
            out.append('\n');
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}
