/*
 * Entry point of the command-line tool. Dispatch handles help, version and the option checks
 * without creating an application object. Only a command that passes those checks gets one:
 * QGuiApplication when the command sets needsGui (with the offscreen platform unless
 * QT_QPA_PLATFORM is already set), else QCoreApplication. RunCommand passes the words after the
 * command name to the command and turns whatever it throws into a one-line message and an exit
 * code.
 */
#include "CliError.h"
#include "CommandTable.h"

#include "storage/Errors.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <optional>

using namespace qbk::cli;

namespace {

// Accepted by every command that reads a password, so FindOption adds it instead of each command
// listing it.
constexpr Option kPasswordOption{"--password-file", true};

void Print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// For a command that reads a password, named "x" with synopsis "FILE", this gives "usage: qbk x
// [--password-file F] FILE".
QString Usage(const Command& command)
{
    return QStringLiteral("usage: qbk %1 %2%3\n")
        .arg(QLatin1String(command.name),
             command.readsPassword ? QStringLiteral("[--password-file F] ") : QString(),
             QLatin1String(command.synopsis));
}

QString CommandHelp(const Command& command)
{
    // Only the details are decoded as UTF-8; name, synopsis and summary are taken as Latin-1.
    return Usage(command) + QStringLiteral("\n%1\n").arg(QLatin1String(command.summary)) +
           QStringLiteral("\n%1\n").arg(QString::fromUtf8(command.details)) +
           (command.readsPassword
                ? QStringLiteral("\nThe password comes from --password-file F (its first line), else the\n"
                                 "variable QBK_PASSWORD, else a prompt without echo on a terminal.\n")
                : QString());
}

QString ProgramHelp()
{
    QString text = QStringLiteral(
        "usage: qbk COMMAND [OPTION...] [ARGUMENT...]\n"
        "       qbk help [COMMAND] | --help | --version\n"
        "\n"
        "Reads and writes 岚石墨笺录 (Quillbrook) notebooks, .qbk files, from scripts.\n"
        "\n"
        "Commands:\n");
    // One two-line entry per command in the table, built without the password option that Usage
    // adds.
    for (const Command& command : Commands()) {
        const QString call = QStringLiteral("%1 %2").arg(QLatin1String(command.name), QLatin1String(command.synopsis));
        text += QStringLiteral("  %1\n      %2\n").arg(call, QLatin1String(command.summary));
    }
    text += QStringLiteral(
        "  help [COMMAND]\n"
        "      show this help, or the help of COMMAND\n"
        "\n"
        "Options:\n"
        "  -h, --help           show the help; after a command, the command's help\n"
        "  --version            print the version\n"
        "  --password-file F    take the notebook password from the first line of the file F\n"
        "\n"
        "The password is never an argument: it comes from --password-file F, else the variable\n"
        "QBK_PASSWORD, else a prompt without echo when standard input is a terminal, else it is\n"
        "empty.\n"
        "\n"
        "Exit status:\n"
        "  0  success\n"
        "  1  failure: a notebook, page or file that cannot be found, read or written, or a\n"
        "     wrong password; for grep, also no page that contains the pattern\n"
        "  2  usage error: an unknown command or option, missing or extra arguments\n"
        "\n"
        "See qbk(1) for more.\n");
    return text;
}

// Returns kExitUsage, so Dispatch can return its result directly.
int UsageError(const QString& message, const Command* command)
{
    Print(stderr, QStringLiteral("qbk: %1\n").arg(message));
    if (command) {
        Print(stderr, Usage(*command));
        Print(stderr, QStringLiteral("Try 'qbk help %1' for more information.\n").arg(QLatin1String(command->name)));
    } else {
        Print(stderr, QStringLiteral("Try 'qbk --help' for more information.\n"));
    }
    return kExitUsage;
}

bool IsHelp(const QString& arg)
{
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// The shared password option is matched before the command's own options, and only for commands
// that read a password.
const Option* FindOption(const Command& command, const QString& word)
{
    if (command.readsPassword && word == QLatin1String(kPasswordOption.name))
        return &kPasswordOption;
    for (const Option& option : command.options) {
        if (word == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

// What the words after the command ask for before the command runs: its help, or a usage
// error for an option it does not know. Words starting with one dash that are not its options
// stay arguments (a page may be called "-1"); words starting with two dashes must be options.
enum class Check { Run, Help, Error };

// Only checks, never changes args. "--to=out" matches --to by the part before "=" and takes no
// next word. "--json=1" for an option without a value gives "takes no value". "-1" is not an
// option, so it stays an argument.
Check CheckArguments(const Command& command, const QStringList& args, QString* error)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // "--" ends the options: grep takes the word after it as its pattern, whatever it is.
        if (arg == QLatin1String("--"))
            break;
        if (IsHelp(arg))
            return Check::Help;
        const QString name = arg.section(u'=', 0, 0);
        const Option* option = FindOption(command, name);
        if (option && option->takesValue) {
            // The ++i also skips the value, so a value such as "--x" is not checked as an option.
            if (name == arg && ++i >= args.size()) {
                *error = QStringLiteral("option %1 needs a value").arg(name);
                return Check::Error;
            }
            continue;
        }
        if (option && name == arg)
            continue;
        if (arg.startsWith(QLatin1String("--"))) {
            *error = option ? QStringLiteral("option %1 takes no value").arg(name)
                            : QStringLiteral("unknown option %1").arg(arg);
            return Check::Error;
        }
    }
    return Check::Run;
}

void PrintFailure(const QString& message)
{
    // simplified() folds newlines and runs of spaces, so every failure prints as one line.
    Print(stderr, QStringLiteral("qbk: %1\n").arg(message.simplified()));
}

int RunCommand(const Command& command, QStringList args)
{
    // Stays at failure for qbk::Error and std::exception, which carry no exit code of their own.
    int exitCode = kExitFailure;
    try {
        exitCode = command.run(std::move(args));
    } catch (const CliError& error) {
        PrintFailure(QString::fromStdString(error.what()));
        exitCode = error.exitCode();
    } catch (const qbk::Error& error) {
        PrintFailure(error.message());
    } catch (const std::exception& error) {
        PrintFailure(QString::fromLocal8Bit(error.what()));
    }
    // A usage code thrown by the command itself, such as TransferCommands' kUsage, also gets the
    // help hint, the same as UsageError gives for Dispatch's checks.
    if (exitCode == kExitUsage)
        Print(stderr, QStringLiteral("Try 'qbk help %1' for more information.\n").arg(QLatin1String(command.name)));
    return exitCode;
}

// Everything that needs no application object: help, version and the checks. Returns the
// exit code when the run ends here, nothing when the command should run.
std::optional<int> Dispatch(const QStringList& args, const Command** chosen)
{
    // No arguments at all is a usage error with a short hint instead of the full help.
    if (args.isEmpty()) {
        Print(stderr, QStringLiteral("usage: qbk COMMAND [OPTION...] [ARGUMENT...]\n"
                                     "Try 'qbk --help' for the commands.\n"));
        return kExitUsage;
    }
    const QString& first = args.first();
    if (IsHelp(first)) {
        Print(stdout, ProgramHelp());
        return kExitSuccess;
    }
    if (first == QLatin1String("--version")) {
        Print(stdout, QStringLiteral("qbk (岚石墨笺录 Quillbrook) %1\n").arg(QLatin1String(QBK_VERSION)));
        return kExitSuccess;
    }
    if (first == QLatin1String("help")) {
        // "help", "help --help" and "help help" all print the program help.
        if (args.size() == 1 || IsHelp(args[1]) || args[1] == QLatin1String("help")) {
            Print(stdout, ProgramHelp());
            return kExitSuccess;
        }
        if (args.size() > 2)
            return UsageError(QStringLiteral("help takes one command name"), nullptr);
        const Command* command = FindCommand(args[1]);
        if (!command)
            return UsageError(QStringLiteral("unknown command '%1'").arg(args[1]), nullptr);
        Print(stdout, CommandHelp(*command));
        return kExitSuccess;
    }
    // Any other word starting with a dash before the command name is an unknown option.
    if (first.startsWith(u'-'))
        return UsageError(QStringLiteral("unknown option %1").arg(first), nullptr);
    const Command* command = FindCommand(first);
    if (!command)
        return UsageError(QStringLiteral("unknown command '%1'").arg(first), nullptr);
    QString error;
    switch (CheckArguments(*command, args.mid(1), &error)) {
    case Check::Help:
        Print(stdout, CommandHelp(*command));
        return kExitSuccess;
    case Check::Error:
        return UsageError(error, command);
    case Check::Run:
        break;
    }
    *chosen = command;
    // This is the only path that sets *chosen, and main dereferences it only in this case.
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList args;
    // Arguments are decoded with the locale's encoding.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const Command* command = nullptr;
    if (const std::optional<int> done = Dispatch(args, &command))
        return *done;
    if (command->needsGui) {
        // qEnvironmentVariableIsEmpty is true both for an unset and for an empty variable, so
        // either case falls back to offscreen and no display is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        // mid(2) drops the program name and the command name, leaving the command its own
        // arguments.
        return RunCommand(*command, QGuiApplication::arguments().mid(2));
    }
    QCoreApplication app(argc, argv);
    return RunCommand(*command, QCoreApplication::arguments().mid(2));
}
