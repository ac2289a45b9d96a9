/*
 * Takes the notebook password, or the new password for "qbk passwd", from a file named by an
 * option, then an environment variable, then a terminal prompt, in that order. PromptWithoutEcho
 * turns terminal echo off around a single getline and then puts back the saved settings.
 * TakePasswordFile reads only the first line of the named file and removes the option and the file
 * name from args.
 */
#include "Password.h"

#include "CliError.h"

#include <QFile>

#include <cstdio>
#include <optional>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

// The prompt goes to standard error, leaving standard output for the command's data. Echo is
// switched off only when the terminal settings could be read, and those same saved settings are
// restored afterwards.
QString PromptWithoutEcho(const char* prompt)
{
    std::fputs(prompt, stderr);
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
    // The Enter the user typed was not echoed, so a newline is written here; later output then
    // starts on a fresh line.
    std::fputs("\n", stderr);
    return QString::fromStdString(line);
}

// The first line of the file named after option in args, both taken out of args; nothing when
// the option is not there.
std::optional<QString> TakePasswordFile(QStringList& args, const QString& option)
{
    const qsizetype at = args.indexOf(option);
    if (at < 0)
        return std::nullopt;
    if (at + 1 >= args.size())
        throw CliError(QStringLiteral("%1 needs a file name").arg(option), 2);
    QFile file(args[at + 1]);
    if (!file.open(QIODevice::ReadOnly))
        throw CliError(QStringLiteral("cannot read the password file %1: %2").arg(file.fileName(), file.errorString()));
    QByteArray line = file.readLine();
    // Strips every trailing CR and LF, so a file with CRLF line ends gives the same password. An
    // empty file gives an empty password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // Only the first occurrence found by indexOf is removed, and only after the file was read
    // successfully.
    args.remove(at, 2);
    return QString::fromUtf8(line);
}

} // namespace

QString TakePassword(QStringList& args)
{
    if (const auto fromFile = TakePasswordFile(args, QStringLiteral("--password-file")))
        return *fromFile;
    // A variable that is set but empty still counts as a source, so it gives an empty password
    // instead of a prompt.
    if (qEnvironmentVariableIsSet("QBK_PASSWORD"))
        return qEnvironmentVariable("QBK_PASSWORD");
    if (isatty(STDIN_FILENO))
        return PromptWithoutEcho("密码: ");
    return {};
}

QString TakeNewPassword(QStringList& args)
{
    if (const auto fromFile = TakePasswordFile(args, QStringLiteral("--new-password-file")))
        return *fromFile;
    if (qEnvironmentVariableIsSet("QBK_NEW_PASSWORD"))
        return qEnvironmentVariable("QBK_NEW_PASSWORD");
    // Unlike TakePassword, this never falls back to an empty result: with no file, no variable and
    // no terminal, the command fails.
    if (!isatty(STDIN_FILENO))
        throw CliError(QStringLiteral("no new password: give it in QBK_NEW_PASSWORD or with --new-password-file F"));
    const QString typed = PromptWithoutEcho("新密码: ");
    // Both prompts must match exactly, including trailing spaces, before the typed password is
    // returned.
    if (PromptWithoutEcho("确认新密码: ") != typed)
        throw CliError(QStringLiteral("the two new passwords differ; nothing was changed"));
    return typed;
}
