#pragma once

#include <QString>
#include <QStringList>

// Where the command-line tool takes the notebook password from, never from a plain argument:
// the option "--password-file F" (removed from args), else the environment variable
// QBK_PASSWORD, else a prompt without echo when stdin is a terminal, else empty.
QString TakePassword(QStringList& args);

// The new password of "qbk passwd", never from a plain argument either: the option
// "--new-password-file F" (removed from args), else the variable QBK_NEW_PASSWORD, else asked
// twice without echo on a terminal. An empty one means no password. Throws CliError when there
// is no source, or when the two typed ones differ.
QString TakeNewPassword(QStringList& args);
