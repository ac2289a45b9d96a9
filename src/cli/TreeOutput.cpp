#include "TreeOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray TreeAsText(const qbk::TreeLines& lines)
{
    QByteArray out;
    for (const auto& line : lines) {
        out.append(line.level, '\t');
        out.append(line.name.toUtf8());
        out.append('\n');
    }
    return out;
}

namespace {

// The pages from lines[*next] on that sit at level, with their descendants; stops at the
// first line above that level.
QJsonArray Pages(const qbk::TreeLines& lines, qsizetype* next, int level)
{
    QJsonArray pages;
    while (*next < lines.size() && lines[*next].level == level) {
        const QString name = lines[*next].name;
        ++*next;
        QJsonArray children;
        if (*next < lines.size() && lines[*next].level > level)
            children = Pages(lines, next, level + 1);
        pages.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("children"), children}});
    }
    return pages;
}

} // namespace

QByteArray TreeAsJson(const qbk::TreeLines& lines)
{
    qsizetype next = 0;
    return QJsonDocument(Pages(lines, &next, 0)).toJson(QJsonDocument::Compact) + '\n';
}
