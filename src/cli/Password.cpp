#include "Password.h"

#include "CliError.h"

#include <QFile>

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

QString PromptWithoutEcho()
{
    std::fputs("密码: ", stderr);
    std::fflush(stderr);
    termios saved{};
    const bool restore = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (restore)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
    return QString::fromStdString(line);
}

} // namespace

QString TakePassword(QStringList& args)
{
    const qsizetype option = args.indexOf(QStringLiteral("--password-file"));
    if (option >= 0) {
        if (option + 1 >= args.size())
            throw CliError(QStringLiteral("--password-file needs a file name"), 2);
        QFile file(args[option + 1]);
        if (!file.open(QIODevice::ReadOnly))
            throw CliError(QStringLiteral("cannot read the password file %1: %2").arg(file.fileName(), file.errorString()));
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        args.remove(option, 2);
        return QString::fromUtf8(line);
    }
    if (qEnvironmentVariableIsSet("QBK_PASSWORD"))
        return qEnvironmentVariable("QBK_PASSWORD");
    if (isatty(STDIN_FILENO))
        return PromptWithoutEcho();
    return {};
}
