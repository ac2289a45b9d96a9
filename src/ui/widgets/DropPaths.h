#pragma once

#include <QMetaObject>
#include <QMimeData>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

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

// Hands the paths of a drop to handler once the drop has ended. The program the files come
// from waits until dropEvent returns, so nothing modal (a password prompt, an error box) may
// run inside it. Nothing is handed on when receiver is gone by then.
inline void HandOnDrop(QObject* receiver, const std::function<void(const QStringList&)>& handler,
                       const QStringList& paths)
{
    if (!handler)
        return;
    QMetaObject::invokeMethod(receiver, [handler, paths] { handler(paths); }, Qt::QueuedConnection);
}

} // namespace qbk
