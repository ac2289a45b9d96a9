#include "FileAssociation.h"

#include "ui/widgets/Icons.h"

#include "document/RtfPictures.h"

#include "storage/Compaction.h"
#include "storage/Errors.h"

#include <QDir>
#include <QFile>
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

QString DefaultDataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty())
        return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

int RegisterFileType(const QString& dataHome, const QString& programPath, const QString& extension,
                     const QString& description)
{
    const QString mime = MimeType(extension);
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
    if (WriteIfDifferent(dataHome + QStringLiteral("/applications/quillbrook.desktop"), entry)) {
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
