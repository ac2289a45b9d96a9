/*
 * Runs "qbk import" and "qbk export". Each command first takes its options out of args (the
 * password, --under or --to, and the export kind), opens the notebook and loads its page tree. It
 * then runs the transfer with a progress callback while InterruptStops is active. Ctrl+C only sets
 * a flag, and the callback turns that flag into a request to stop. Skipped paths are printed per
 * path, and an interrupted run ends in a CliError that reports how much was kept.
 */
#include "TransferCommands.h"

#include "CliError.h"
#include "NotebookCommands.h"
#include "Password.h"

#include "notebook/Export.h"
#include "notebook/Import.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

// The exit code for usage errors, passed to CliError.
constexpr int kUsage = 2;

// Writes the raw UTF-8 bytes with no newline added, so the progress line can redraw itself in
// place after a carriage return.
void PrintError(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// Takes "--name VALUE" or "--name=VALUE" out of args; nothing when it is not there.
std::optional<QString> TakeValue(QStringList& args, const QString& name)
{
    // Scans all of args, so every occurrence is removed and the last one wins. For example, "--to
    // a --to=b" gives "b" and leaves neither word in args.
    std::optional<QString> value;
    for (qsizetype i = 0; i < args.size();) {
        if (args[i] == name) {
            if (i + 1 >= args.size())
                throw CliError(QStringLiteral("option %1 needs a value").arg(name), kUsage);
            value = args[i + 1];
            args.remove(i, 2);
        } else if (args[i].startsWith(name + u'=')) {
            // "--to=" yields an empty string, not nothing.
            value = args[i].mid(name.size() + 1);
            args.remove(i);
        } else {
            ++i;
        }
    }
    return value;
}

// Set only by the SIGINT handler, using the type the language allows a signal handler to write.
volatile std::sig_atomic_t g_interrupted = 0;

// Ctrl+C stops the work between two files, keeping what was done, instead of ending the
// process in the middle of it.
class InterruptStops {
public:
    // The captureless lambda converts to the plain function pointer that std::signal needs. The
    // handler only sets the flag; the work checks it through the progress callback.
    InterruptStops() { m_previous = std::signal(SIGINT, [](int) { g_interrupted = 1; }); }
    // Puts the previous handler back when the command's scope ends, also when an exception leaves
    // it.
    ~InterruptStops() { std::signal(SIGINT, m_previous); }
    InterruptStops(const InterruptStops&) = delete;
    InterruptStops& operator=(const InterruptStops&) = delete;

private:
    // The handler that was installed before, restored by the destructor.
    void (*m_previous)(int) = SIG_DFL;
};

// "done/total files" on one line of a terminal's standard error, redrawn at most ten times a
// second; nothing when standard error is not a terminal.
class ProgressLine {
public:
    // Whether standard error is a terminal is decided once, at construction.
    explicit ProgressLine(const char* verb)
        : m_verb(verb)
        , m_shown(isatty(STDERR_FILENO) == 1)
    {
    }
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Draws the line, and asks the work to stop once Ctrl+C was pressed.
    qbk::TransferProgressFn Callback()
    {
        return [this](const qbk::TransferProgress& progress) {
            // The interrupt is checked before the throttle, so a stop is requested at the very
            // next callback even when nothing would be redrawn.
            if (g_interrupted)
                return false;
            // The timer is invalid until the first draw, so the first callback always draws. After
            // that, a redraw happens only when at least 100 ms have passed.
            if (!m_shown || (m_timer.isValid() && m_timer.elapsed() < 100))
                return true;
            m_timer.start();
            // The carriage return goes back to the start of the line and ESC [K erases to its end,
            // so the new text fully replaces the old. A total of 0 is shown as still counting.
            const QString text = progress.total == 0
                                     ? QStringLiteral("\r\033[K%1: counting files…").arg(QLatin1String(m_verb))
                                     : QStringLiteral("\r\033[K%1: %2/%3 files").arg(QLatin1String(m_verb)).arg(progress.done).arg(progress.total);
            PrintError(text);
            m_drawn = true;
            return true;
        };
    }

    // Erases the line only when something was drawn, so a standard error that is not a terminal
    // never gets escape codes. Callers clear it before printing skipped paths or errors; the
    // destructor's second call then does nothing.
    void Clear()
    {
        if (m_drawn)
            PrintError(QStringLiteral("\r\033[K"));
        m_drawn = false;
    }

private:
    const char* m_verb;
    bool m_shown;
    bool m_drawn = false;
    QElapsedTimer m_timer;
};

// Maps each skip reason to the text printed after the path. A value outside the enum gives an
// empty text.
QString SkipReason(qbk::SkippedPath::Reason reason)
{
    using Reason = qbk::SkippedPath::Reason;
    switch (reason) {
    case Reason::NameTaken: return QStringLiteral("a page of that name exists");
    case Reason::NameNotStorable: return QStringLiteral("the name cannot be a page name");
    case Reason::HeldByOldRows: return QStringLiteral("rows left by an earlier page of that name hold content");
    case Reason::FolderLink: return QStringLiteral("a symbolic link to a folder is not followed");
    case Reason::NotAFile: return QStringLiteral("not a file or a folder");
    }
    return {};
}

void PrintSkipped(const QList<qbk::SkippedPath>& skipped)
{
    for (const qbk::SkippedPath& skip : skipped)
        PrintError(QStringLiteral("qbk: skipped %1: %2\n").arg(skip.path, SkipReason(skip.reason)));
}

qbk::PageTreeModel LoadTree(qbk::Notebook& book)
{
    qbk::TreeLines lines;
    book.LoadTree(lines);
    return qbk::PageTreeModel(std::move(lines));
}

// Resolves a page name to its row in the tree. An unknown name is a plain failure, not a usage
// error.
int PageIndex(const qbk::PageTreeModel& tree, const QString& name)
{
    const int index = tree.IndexOf(name);
    if (index < 0)
        throw CliError(QStringLiteral("no page named \"%1\"").arg(name));
    return index;
}

} // namespace

int RunImport(QStringList args)
{
    // The password and --under are taken out first, so their words are not counted as FILE or
    // PATH. After that, args must still hold the notebook file and at least one path.
    const QString password = TakePassword(args);
    const std::optional<QString> under = TakeValue(args, QStringLiteral("--under"));
    if (args.size() < 2)
        throw CliError(QStringLiteral("usage: qbk import FILE [--under PAGE] PATH..."), kUsage);
    qbk::Notebook book = OpenForCommand(args.takeFirst(), password, qbk::Access::ReadWrite);
    qbk::PageTreeModel tree = LoadTree(book);
    // -1 stands for no --under page.
    const int parent = under ? PageIndex(tree, *under) : -1;

    InterruptStops interrupts;
    ProgressLine line("importing");
    qbk::ImportResult result;
    // On an ImportError, the paths skipped before the failure are still reported, then the error
    // is rethrown for main's RunCommand to print.
    try {
        result = qbk::ImportPaths(book, tree, parent, args, line.Callback());
    } catch (const qbk::ImportError& error) {
        line.Clear();
        PrintSkipped(error.done().skipped);
        throw;
    }
    line.Clear();
    PrintSkipped(result.skipped);
    // An interrupted run exits with a failure, after the skipped paths were printed.
    if (result.cancelled)
        throw CliError(QStringLiteral("interrupted; the %1 pages and %2 files imported before were kept")
                           .arg(result.pages)
                           .arg(result.files));
    return 0;
}

int RunExport(QStringList args)
{
    const QString password = TakePassword(args);
    const std::optional<QString> to = TakeValue(args, QStringLiteral("--to"));
    std::optional<qbk::ExportKind> kind;
    // Each kind flag is removed wherever it appears. Repeating the same flag is allowed, but two
    // different ones are a usage error: "--all --all" gives All, while "--documents --all" fails.
    const std::pair<const char*, qbk::ExportKind> kinds[] = {{"--documents", qbk::ExportKind::Documents},
                                                             {"--attachments", qbk::ExportKind::Attachments},
                                                             {"--all", qbk::ExportKind::All}};
    for (const auto& [option, value] : kinds) {
        if (args.removeAll(QLatin1String(option)) == 0)
            continue;
        if (kind && *kind != value)
            throw CliError(QStringLiteral("choose one of --documents, --attachments and --all"), kUsage);
        kind = value;
    }
    // Checked after every option was taken out, so args now holds FILE and then any page names.
    if (args.isEmpty() || !to)
        throw CliError(QStringLiteral("usage: qbk export FILE [PAGE...] --to DIR [--documents|--attachments|--all]"), kUsage);
    qbk::Notebook book = OpenForCommand(args.takeFirst(), password, qbk::Access::ReadOnly);
    const qbk::PageTreeModel tree = LoadTree(book);
    QList<int> pages;
    // Every named page is resolved before any file is written, so one wrong name fails the run
    // without writing anything.
    for (const QString& name : args)
        pages << PageIndex(tree, name);
    // With no page names given, the export starts from every page at level 0.
    if (args.isEmpty()) {
        for (int i = 0; i < tree.Count(); ++i) {
            if (tree.LevelAt(i) == 0)
                pages << i;
        }
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(*to))
        throw CliError(QStringLiteral("cannot make the folder %1").arg(*to));

    InterruptStops interrupts;
    ProgressLine line("exporting");
    // With no kind flag, All is used.
    const qbk::ExportResult result = qbk::ExportPages(book, tree, pages, *to, kind.value_or(qbk::ExportKind::All), line.Callback());
    line.Clear();
    if (result.cancelled)
        throw CliError(QStringLiteral("interrupted; the %1 files written before were kept").arg(result.files));
    return 0;
}
