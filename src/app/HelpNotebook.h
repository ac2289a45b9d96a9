#pragma once

#include <QString>
#include <QStringList>

namespace qbk {

// Where the help notebook "qbkhelp.qbk" is: beside the program; else in the folder where the
// installed layout puts it, dataFromProgram relative to the program's folder
// ("../share/quillbrook"); else in "quillbrook" under the first of dataDirs (the user's, then
// the system's data folders) that has it. When it is nowhere, the path beside the program,
// where the window then finds no file.
QString FindHelpNotebook(const QString& programDir, const QString& dataFromProgram, const QStringList& dataDirs);

} // namespace qbk
