#include "CliError.h"
#include "ConvertCommand.h"
#include "NotebookCommands.h"

#include "storage/Errors.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

namespace {

const char kUsage[] =
    "usage: qbk COMMAND ...\n"
    "  create FILE                  make a new, empty notebook\n"
    "  tree FILE                    print the page tree, TAB-indented\n"
    "  set-tree FILE TREEFILE       replace the page tree by a TAB-indented UTF-8 list\n"
    "  put FILE PAGE DOCUMENT       store a file as the page's document\n"
    "  cat FILE PAGE [--rtf|--text] print a page's document: stored RTF, or its text (default)\n"
    "  convert IN --to rtf|text|html [-o OUT]   read RTF (or plain text), write it out\n"
    "The password comes from --password-file F, the variable QBK_PASSWORD, or a prompt.\n";

using Command = std::function<int(QStringList)>;

const std::map<QString, Command>& Commands()
{
    static const std::map<QString, Command> commands = {
        {QStringLiteral("create"), RunCreate},
        {QStringLiteral("tree"), RunTree},
        {QStringLiteral("set-tree"), RunSetTree},
        {QStringLiteral("put"), RunPut},
        {QStringLiteral("cat"), RunCat},
        {QStringLiteral("convert"), [](const QStringList& args) { return qbk::RunConvert(args); }},
    };
    return commands;
}

void PrintError(const QString& message)
{
    std::fprintf(stderr, "qbk: %s\n", message.simplified().toUtf8().constData());
}

// Commands that lay out documents need a GUI application (fonts, pictures), not a screen.
bool NeedsGui(const char* command)
{
    return std::strcmp(command, "convert") == 0 || std::strcmp(command, "cat") == 0;
}

int Run(QCoreApplication& app)
{
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || !Commands().contains(args.first())) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const Command& command = Commands().at(args.takeFirst());
    try {
        return command(args);
    } catch (const CliError& error) {
        PrintError(QString::fromStdString(error.what()));
        return error.exitCode();
    } catch (const qbk::Error& error) {
        PrintError(error.message());
        return 1;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && NeedsGui(argv[1])) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return Run(app);
    }
    QCoreApplication app(argc, argv);
    return Run(app);
}
