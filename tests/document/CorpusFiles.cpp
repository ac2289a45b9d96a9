/*
 * Builds the list of RTF cases from two sources. Each folder under the shared corpus's "rtfjs"
 * folder that holds "source.rtf" is paired with its expected text under "rtfjs-text" in the
 * fixtures. Each ".rtf" fixture is paired with the ".txt" of the same base name. ComparableText
 * then normalizes both sides before they are compared.
 */
#include "CorpusFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace qbk::test {

std::vector<CorpusFile> CorpusFiles()
{
    std::vector<CorpusFile> files;
    const QDir fixtures(QStringLiteral(QBK_RTF_FIXTURES_DIR));
    const QDir corpus(QStringLiteral(QBK_RTF_CORPUS_DIR "/rtfjs"));
    for (const QString& name : corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString rtf = corpus.filePath(name + QStringLiteral("/source.rtf"));
        // Folders without "source.rtf" are skipped; names get the "rtfjs_" prefix so they cannot
        // clash with fixture names.
        if (QFile::exists(rtf))
            files.push_back({QStringLiteral("rtfjs_") + name, rtf, fixtures.filePath(QStringLiteral("rtfjs-text/") + name + QStringLiteral(".txt"))});
    }
    for (const QString& file : fixtures.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name)) {
        // Drops ".rtf", so "wordpad-gbk-1252.rtf" gives the base "wordpad-gbk-1252".
        const QString base = file.chopped(4);
        files.push_back({base, fixtures.filePath(file), fixtures.filePath(base + QStringLiteral(".txt"))});
    }
    // Hyphens become underscores, e.g. "wordpad_gbk_1252", because gtest accepts only letters,
    // digits and underscores in parameter names.
    for (CorpusFile& f : files)
        f.name.replace(u'-', u'_');
    return files;
}

bool SharedCorpusPresent()
{
    return QDir(QStringLiteral(QBK_RTF_CORPUS_DIR "/rtfjs")).exists();
}

// Steps run in order: drop the BOM, map the listed spaces and tabs to spaces, remove soft hyphens,
// turn CRLF into LF, then collapse and trim each line and drop trailing empty lines. For example,
// "a", two no-break spaces, "b \r\n\r\n" gives "a b".
QString ComparableText(const QString& text)
{
    QString t = text;
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    t.replace(QChar(0x2006), u' ').replace(QChar(0x00A0), u' ').replace(u'\t', u' ').remove(QChar(0x00AD));
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    QStringList lines = t.split(u'\n');
    for (QString& line : lines)
        line = line.replace(spaces, QStringLiteral(" ")).trimmed();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(u'\n');
}

QString ReadUtf8File(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<cannot read %1>").arg(path);
    return QString::fromUtf8(file.readAll());
}

} // namespace qbk::test
