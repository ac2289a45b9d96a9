#pragma once

#include "notebook/Notebook.h"
#include "storage/Engine.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

// Copies a notebook as a crash in the middle of a write leaves it: the file changed in part
// (the tree replaced by newTree, a large document written into the page newTree names first),
// and beside it the journal that holds the old pages. The source itself stays as it was.
inline void MakeCrashedCopy(const QString& source, const QString& password, const qbk::TreeLines& newTree,
                            const QString& crashed)
{
    qbk::Notebook writer;
    writer.Open(source, password);
    qbk::Transaction transaction(writer.connection());
    // A tiny page cache makes the engine write changed pages into the file before the commit.
    writer.connection().Execute(QStringLiteral("PRAGMA cache_size = 2"));
    writer.SaveTree(newTree);
    QByteArray large(200000, Qt::Uninitialized);
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(large.data()), large.size() / 4);
    writer.EnsurePageRow(newTree.first().name);
    writer.SavePageDocument(newTree.first().name, large);
    ASSERT_TRUE(QFile::exists(source + QStringLiteral("-journal")));
    QFile::remove(crashed);
    QFile::remove(crashed + QStringLiteral("-journal"));
    ASSERT_TRUE(QFile::copy(source, crashed));
    ASSERT_TRUE(QFile::copy(source + QStringLiteral("-journal"), crashed + QStringLiteral("-journal")));
    // The transaction is rolled back here; the copy keeps the crash.
}
