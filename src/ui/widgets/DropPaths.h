#pragma once

#include <QMimeData>
#include <QStringList>
#include <QUrl>

namespace qbk {

// The local files and folders of a drop from another program, in the order it lists them.
inline QStringList LocalPaths(const QMimeData* data)
{
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

} // namespace qbk
