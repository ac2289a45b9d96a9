#pragma once

#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

namespace qbk::test {

// An RTF file written by another program, with the text LibreOffice exports
// for it.
struct CorpusFile
{
    QString name;
    QString rtfPath;
    QString textPath;
};

inline void PrintTo(const CorpusFile& file, std::ostream* os) { *os << file.name.toStdString(); }

// The files of the shared corpus (read in place; none when it is missing)
// and our own fixtures.
std::vector<CorpusFile> CorpusFiles();
bool SharedCorpusPresent();

// Text as both sides are compared: LibreOffice's text export lays out what
// we keep as characters differently, so these differences do not count:
// its byte order mark; the six-per-em spaces it writes into runs of spaces,
// no-break spaces and tabs (all taken as spaces); soft hyphens; how many
// spaces stand together; spaces at the ends of lines (list labels are
// "    • " there, "•\t" here); empty lines at the end.
QString ComparableText(const QString& text);

QString ReadUtf8File(const QString& path);

} // namespace qbk::test
