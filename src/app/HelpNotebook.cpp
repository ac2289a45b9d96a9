/*
 * Finds the help notebook by trying the program's folder, then the data folder relative to it,
 * then "quillbrook" under each data folder in turn; the first existing file wins, else the path
 * beside the program.
 */
#include "HelpNotebook.h"

#include <QDir>
#include <QFileInfo>

namespace qbk {

QString FindHelpNotebook(const QString& programDir, const QString& dataFromProgram, const QStringList& dataDirs)
{
    const QString name = QStringLiteral("qbkhelp.qbk");
    const QString beside = QDir(programDir).filePath(name);
    // cleanPath folds the relative part: programDir "/opt/q/bin" with "../share/quillbrook" gives
    // "/opt/q/share/quillbrook/qbkhelp.qbk".
    QStringList candidates{beside, QDir::cleanPath(QDir(programDir).filePath(dataFromProgram) + u'/' + name)};
    for (const QString& dir : dataDirs)
        candidates << QDir(dir).filePath(QStringLiteral("quillbrook/") + name);
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return beside;
}

} // namespace qbk
