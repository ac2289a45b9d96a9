#include "FileAssociation.h"

#include "ui/widgets/Icons.h"

#include "document/RtfPictures.h"

#include "storage/Compaction.h"
#include "storage/Errors.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

namespace qbk {

namespace {

QString MimeType(const QString& extension)
{
    return QStringLiteral("application/x-%1-notebook").arg(extension);
}

QString XmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// A desktop-entry Exec argument: quoted, with the characters the format reserves escaped.
QString ExecQuoted(const QString& path)
{
    QString escaped;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        if (c == u'%')
            escaped += u'%';
        escaped += c;
    }
    return u'"' + escaped + u'"';
}

// The first argument of an Exec line when it is quoted as ExecQuoted quotes it, and where the
// text after it begins; empty when the line does not begin with such an argument.
QString ExecUnquoted(QStringView quoted, qsizetype* end)
{
    if (!quoted.startsWith(u'"'))
        return {};
    QString path;
    for (qsizetype i = 1; i < quoted.size(); ++i) {
        QChar c = quoted[i];
        if (c == u'"') {
            *end = i + 1;
            return path;
        }
        if (c == u'\\' || (c == u'%' && i + 1 < quoted.size() && quoted[i + 1] == u'%')) {
            if (++i == quoted.size())
                return {};
            c = quoted[i];
        }
        path += c;
    }
    return {};
}

// The keys of a desktop entry's main group.
QHash<QString, QString> EntryKeys(const QByteArray& entry)
{
    QHash<QString, QString> keys;
    bool main = false;
    for (const QByteArray& raw : entry.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            main = line == u"[Desktop Entry]";
        else if (main && line.contains(u'='))
            keys.insert(line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
    }
    return keys;
}

// The program file an entry starts: its Exec line's first word, found on the PATH when it is a
// bare name, with links resolved; empty when there is none.
QString EntryProgram(const QHash<QString, QString>& keys)
{
    const QString exec = keys.value(QStringLiteral("Exec"));
    qsizetype end = 0;
    QString program = exec.startsWith(u'"') ? ExecUnquoted(exec, &end) : exec.section(u' ', 0, 0);
    if (!program.isEmpty() && !program.contains(u'/'))
        program = QStandardPaths::findExecutable(program);
    return program.isEmpty() ? QString() : QFileInfo(program).canonicalFilePath();
}

// Whether the user's entry is one a registration wrote: this program's name and file type, and
// a program file given by its full path, as every registration writes it.
bool IsRegisteredEntry(const QHash<QString, QString>& keys, const QString& mime)
{
    const QString exec = keys.value(QStringLiteral("Exec"));
    qsizetype end = 0;
    const QString program = ExecUnquoted(exec, &end);
    return QDir::isAbsolutePath(program) && QStringView(exec).mid(end) == u" %f" &&
           keys.value(QStringLiteral("Name")) == u"岚石墨笺录" && keys.value(QStringLiteral("MimeType")) == mime + u';';
}

// Whether the entry that the system's data folders give the desktop (the first one found)
// starts the program file at programPath.
bool SystemEntryStarts(const QStringList& systemDataDirs, const QString& dataHome, const QString& programPath)
{
    const QString program = QFileInfo(programPath).canonicalFilePath();
    if (program.isEmpty())
        return false;
    for (const QString& dir : systemDataDirs) {
        if (QDir(dir) == QDir(dataHome))
            continue;
        QFile entry(dir + QStringLiteral("/applications/quillbrook.desktop"));
        if (entry.open(QIODevice::ReadOnly))
            return EntryProgram(EntryKeys(entry.readAll())) == program;
    }
    return false;
}

// Writes the file when its content differs; true when it wrote.
bool WriteIfDifferent(const QString& path, const QByteArray& content)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return false;
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw Error(QStringLiteral("无法创建文件夹 %1").arg(QFileInfo(path).absolutePath()));
    WriteFileSafely(path, content);
    return true;
}

void RunIfInstalled(const QString& program, const QStringList& arguments)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return;
    QProcess process;
    process.start(found, arguments);
    process.waitForFinished(10000);
}

} // namespace

QStringList DefaultSystemDataDirs()
{
    const QStringList dirs = qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts);
    if (!dirs.isEmpty())
        return dirs;
    return {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
}

QString DefaultDataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty())
        return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

int RegisterFileType(const QString& dataHome, const QString& programPath, const QString& extension,
                     const QString& description, const QStringList& systemDataDirs)
{
    const QString mime = MimeType(extension);
    const QString entryPath = dataHome + QStringLiteral("/applications/quillbrook.desktop");

    if (SystemEntryStarts(systemDataDirs, dataHome, programPath)) {
        // The installed program is registered by its package. An entry of the user's from an
        // earlier registration would hide the package's and start whatever program wrote it.
        QFile entry(entryPath);
        if (!entry.open(QIODevice::ReadOnly) || !IsRegisteredEntry(EntryKeys(entry.readAll()), mime))
            return 0;
        entry.close();
        if (!entry.remove())
            throw Error(QStringLiteral("无法删除 %1：%2").arg(entryPath, entry.errorString()));
        RunIfInstalled(QStringLiteral("update-desktop-database"), {dataHome + QStringLiteral("/applications")});
        return 1;
    }

    const QString iconName = QStringLiteral("quillbrook");
    const QString mimeIconName = QString(mime).replace(u'/', u'-');

    const QByteArray package = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"%1\">\n"
        "    <comment>%2</comment>\n"
        "    <icon name=\"%3\"/>\n"
        "    <glob pattern=\"*.%4\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n")
        .arg(mime, XmlEscaped(description), mimeIconName, extension).toUtf8();

    // The same entry as the package's dist/quillbrook.desktop, but for this program file.
    const QString exec = ExecQuoted(programPath) + QStringLiteral(" %f");
    const QByteArray entry = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=岚石墨笺录\n"
        "Comment=用密码保护的树状笔记本\n"
        "Keywords=笔记;笔记本;日记;notes;notebook;\n"
        "Exec=%1\n"
        "Icon=%2\n"
        "MimeType=%3;\n"
        "Terminal=false\n"
        "Categories=Office;\n"
        "Actions=edit;\n"
        "\n"
        "[Desktop Action edit]\n"
        "Name=编辑\n"
        "Exec=%1\n")
        .arg(exec, iconName, mime).toUtf8();

    const QByteArray icon = rtf::EncodePng(ProgramIconImage(128));

    int written = 0;
    bool mimeChanged = false;
    bool entryChanged = false;
    if (WriteIfDifferent(dataHome + QStringLiteral("/mime/packages/%1.xml").arg(mimeIconName), package)) {
        ++written;
        mimeChanged = true;
    }
    if (WriteIfDifferent(entryPath, entry)) {
        ++written;
        entryChanged = true;
    }
    written += WriteIfDifferent(dataHome + QStringLiteral("/icons/hicolor/128x128/apps/%1.png").arg(iconName), icon);
    written += WriteIfDifferent(
        dataHome + QStringLiteral("/icons/hicolor/128x128/mimetypes/%1.png").arg(mimeIconName), icon);

    if (mimeChanged)
        RunIfInstalled(QStringLiteral("update-mime-database"), {dataHome + QStringLiteral("/mime")});
    if (entryChanged)
        RunIfInstalled(QStringLiteral("update-desktop-database"), {dataHome + QStringLiteral("/applications")});
    return written;
}

} // namespace qbk
