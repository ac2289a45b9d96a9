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
    const qsizetype end = nul < 0 ? text.size() : nul;
    const char* data = text.constData();
    qsizetype pos = 0;
    int previousDepth = -1;
    while (pos < end) {
        qsizetype lineEnd = pos;
        while (lineEnd < end && data[lineEnd] != '\r' && data[lineEnd] != '\n')
            ++lineEnd;
        qsizetype nameStart = pos;
        while (nameStart < lineEnd && (data[nameStart] == '\t' || data[nameStart] == ' '))
            ++nameStart;
        const int level = int(nameStart - pos);
        const QString name = FromStored(QByteArray(data + nameStart, lineEnd - nameStart));
        // The first line is a top-level page whatever its indent; after that a page's depth is
        // its level, which may rise by one at most.
        if (previousDepth >= 0 && level > previousDepth + 1)
            throw TreeTextError(QStringLiteral("页面树数据无效：层级 %1 的页面“%2”没有上级页面").arg(level).arg(name));
        const int depth = previousDepth < 0 ? 0 : level;
        lines.append({depth, name});
        previousDepth = depth;

        pos = lineEnd;
        if (pos < end && data[pos] == '\r')
            ++pos;
        if (pos < end && data[pos] == '\n')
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
