#pragma once

#include "notebook/Export.h"
#include "notebook/Import.h"
#include "notebook/PageTreeModel.h"

#include "AttachmentFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

// A notebook with its page tree, a folder "in" to import from and a folder "out" to export to.
class TransferTest : public AttachmentTest {
protected:
    void SetUp() override
    {
        AttachmentTest::SetUp();
        QDir(m_dir.path()).mkdir(u"out"_qs);
    }

    QString In(const QString& relative = {}) const { return PathOf(u"in/"_qs + relative); }
    QString Out(const QString& relative = {}) const { return PathOf(u"out/"_qs + relative); }

    // A file at a path below "in" (its folders made as needed).
    QString MakeFile(const QString& relative, const QByteArray& bytes)
    {
        const QString path = In(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        return path;
    }
    QString MakeFolder(const QString& relative)
    {
        QDir().mkpath(In(relative));
        return In(relative);
    }

    // The tree given as lines, stored with a row for each page.
    void SetTree(const qbk::TreeLines& lines)
    {
        m_book.SaveTree(lines);
        for (const qbk::TreeLine& line : lines)
            m_book.EnsurePageRow(line.name);
        m_tree = qbk::PageTreeModel(lines);
    }

    qbk::ImportResult Import(const QStringList& paths, const QString& under = {},
                             const qbk::TransferProgressFn& progress = {})
    {
        return qbk::ImportPaths(m_book, m_tree, under.isEmpty() ? -1 : m_tree.IndexOf(under), paths, progress);
    }

    qbk::ExportResult Export(const QStringList& pages, qbk::ExportKind kind, const qbk::TransferProgressFn& progress = {})
    {
        QList<int> indexes;
        for (const QString& page : pages)
            indexes << m_tree.IndexOf(page);
        return qbk::ExportPages(m_book, m_tree, indexes, Out(), kind, progress);
    }

    qbk::TreeLines StoredTree()
    {
        qbk::TreeLines lines;
        m_book.LoadTree(lines);
        return lines;
    }

    // The tree as "name" lines indented by one TAB per level, for readable comparisons.
    static QStringList Outline(const qbk::TreeLines& lines)
    {
        QStringList outline;
        for (const qbk::TreeLine& line : lines)
            outline << QString(line.level, u'\t') + line.name;
        return outline;
    }

    // Every file and folder below root ("folder/", "folder/file"), sorted, with the bytes of
    // each file.
    static QMap<QString, QByteArray> Contents(const QString& root)
    {
        QMap<QString, QByteArray> contents;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        const QDir base(root);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = base.relativeFilePath(path);
            if (it.fileInfo().isDir()) {
                contents.insert(relative + u'/', {});
            } else {
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
                contents.insert(relative, file.readAll());
            }
        }
        return contents;
    }
    static QStringList Listing(const QString& root) { return Contents(root).keys(); }

    qbk::PageTreeModel m_tree;
};
