#pragma once

#include <QStringList>

namespace qbk {

// qbk convert IN --to rtf|text|html [-o OUT]
// Reads IN as RTF (as plain text when it is not RTF) and writes it as our RTF,
// as plain text (UTF-8, one line per paragraph) or as Qt's HTML, to OUT or to
// standard output. args are the words after "convert". Needs a
// QGuiApplication (pictures and fonts). Returns the process exit code.
int RunConvert(const QStringList& args);

} // namespace qbk
