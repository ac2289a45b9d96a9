#pragma once

#include <QString>
#include <QStringList>

// Where the command-line tool takes the notebook password from, never from a plain argument:
// the option "--password-file F" (removed from args), else the environment variable
// QBK_PASSWORD, else a prompt without echo when stdin is a terminal, else empty.
QString TakePassword(QStringList& args);
