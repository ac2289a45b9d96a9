#pragma once

#include "ScriptedPrompts.h"
#include "TestSupport.h"

#include "ui/window/QuillbrookMain.h"
#include "ui/widgets/PageTree.h"
#include "ui/widgets/RichEditor.h"
#include "ui/widgets/RollUpPanel.h"

#include "storage/Derivations.h"
#include "storage/Layout.h"
#include "notebook/Notebook.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Files dropped onto a view from another program, delivered as the window system delivers
// them: enter, move, drop at one point of the viewport. The drop must be accepted.
inline void SendDrop(QAbstractScrollArea* view, const QStringList& paths, QPoint at = QPoint(10, 10))
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
}

// A real main window on notebooks in a temporary folder, with scripted dialogs.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { MakeWindow(); }

    void MakeWindow()
    {
        qbk::WindowOptions options;
        options.programPath = PathOf(u"bin/quillbrook"_qs);
        options.helpNotebookPath = PathOf(u"bin/qbkhelp.qbk"_qs);
        options.tempFolder = PathOf(u"~TEST"_qs);
        options.dataHome = PathOf(u"share"_qs);
        options.autosaveIdleMs = m_autosaveIdleMs;
        m_window = std::make_unique<qbk::TFormQuillbrook>(m_prompts, options);
    }

    QString PathOf(const QString& name) const { return m_dir.filePath(name); }

    // The window's parts, found by their object names.
    template <typename T = QWidget>
    T* Widget(const char* name) const
    {
        T* widget = m_window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    qbk::PageTree* Tree() const { return Widget<qbk::PageTree>("TreeView"); }
    qbk::RichEditor* Editor() const { return Widget<qbk::RichEditor>("RichEdit"); }
    QAction* Action(const char* name) const { return Widget<QAction>(name); }

    // A notebook with the given tree (level, name) and documents, written through the core.
    QString MakeNotebook(const QString& name, const QString& password, const qbk::TreeLines& tree,
                         const QMap<QString, QByteArray>& documents = {})
    {
        const QString path = PathOf(name);
        qbk::CreateNotebookFile(path, qbk::DbPassword(password));
        qbk::Notebook book;
        book.Open(path, password);
        book.SaveTree(tree);
        for (const auto& line : tree)
            book.EnsurePageRow(line.name);
        for (auto it = documents.cbegin(); it != documents.cend(); ++it)
            book.SavePageDocument(it.key(), it.value());
        return path;
    }

    // Opens a notebook as the File menu would, answering its password prompt.
    void Open(const QString& path, const std::optional<QString>& password = std::nullopt)
    {
        m_prompts.openNames.enqueue({path});
        if (password)
            m_prompts.passwords.enqueue(*password);
        Trigger("Menu_Open");
    }

    void Trigger(const char* actionName)
    {
        auto* action = m_window->findChild<QAction*>(QString::fromLatin1(actionName));
        ASSERT_NE(action, nullptr) << actionName;
        action->trigger();
    }

    QTreeWidgetItem* Node(const QString& name) const
    {
        for (QTreeWidgetItem* item : m_window->TreeOrder()) {
            if (item->text(0) == name)
                return item;
        }
        return nullptr;
    }

    QStringList TreeShape() const
    {
        QStringList shape;
        for (QTreeWidgetItem* item : m_window->TreeOrder()) {
            int depth = 0;
            for (auto* p = item->parent(); p; p = p->parent())
                ++depth;
            shape << QString(depth, u'.') + item->text(0);
        }
        return shape;
    }

    QTemporaryDir m_dir;
    // Tests that time nothing keep the idle store out of the way; those of the store shorten it.
    int m_autosaveIdleMs = 3600 * 1000;
    ScriptedPrompts m_prompts;
    std::unique_ptr<qbk::TFormQuillbrook> m_window;
};
