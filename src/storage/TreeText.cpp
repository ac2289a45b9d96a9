#include "TreeText.h"

#include "Errors.h"
#include "TextCodec.h"

namespace qbk {

QByteArray SaveTreeText(const TreeLines& lines)
{
    QByteArray text;
    for (const TreeLine& line : lines) {
        text.append(line.level, '\t');
        text.append(ToStored(line.name));
        text.append("\r\n", 2);
    }
    return text;
}

void LoadTreeText(const QByteArray& text, TreeLines& lines)
{
    lines.clear();
    const qsizetype nul = text.indexOf('\0');
    // The line breaks, TABs and SPACEs are single bytes that no multi-byte character of the
    // encoding contains, so the text can be decoded whole and split afterwards.
    const QString decoded = FromStored(nul < 0 ? text : text.left(nul));
    const QChar* data = decoded.constData();
    const qsizetype end = decoded.size();
    qsizetype pos = 0;
    int previousDepth = -1;
    while (pos < end) {
        qsizetype lineEnd = pos;
        while (lineEnd < end && data[lineEnd] != u'\r' && data[lineEnd] != u'\n')
            ++lineEnd;
        qsizetype nameStart = pos;
        while (nameStart < lineEnd && (data[nameStart] == u'\t' || data[nameStart] == u' '))
            ++nameStart;
        const int level = int(nameStart - pos);
        const QString name = decoded.mid(nameStart, lineEnd - nameStart);
        // The first line is a top-level page whatever its indent; after that a page's depth is
        // its level, which may rise by one at most.
        if (previousDepth >= 0 && level > previousDepth + 1)
            throw TreeTextError(QStringLiteral("页面树数据无效：层级 %1 的页面“%2”没有上级页面").arg(level).arg(name));
        const int depth = previousDepth < 0 ? 0 : level;
        lines.append({depth, name});
        previousDepth = depth;

        pos = lineEnd;
        if (pos < end && data[pos] == u'\r')
            ++pos;
        if (pos < end && data[pos] == u'\n')
            ++pos;
    }
}

bool IsStorablePageName(const QString& name)
{
    if (name.isEmpty() || name.front() == u'\t' || name.front() == u' ')
        return false;
    for (const QChar c : name) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    }
    return true;
}

} // namespace qbk
