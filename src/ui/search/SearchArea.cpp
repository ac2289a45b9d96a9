// The content search: its dialog, the searcher's worker, and showing a found page.
#include "SearchArea.h"

#include "ui/search/ContentSearchDialog.h"

#include "ui/widgets/PageTree.h"
#include "ui/widgets/RichEditor.h"
#include "ui/window/QuillbrookMain.h"

#include "notebook/ContentSearch.h"

#include <QAction>
#include <QTextCursor>
#include <QTreeWidgetItem>

namespace qbk {

SearchArea::SearchArea(TFormQuillbrook& window)
    : QObject(&window)
    , m_window(window)
{
    setObjectName(QStringLiteral("SearchArea"));
    connect(&m_searcher, &ContentSearcher::Found, this, &SearchArea::OnFound);
    connect(&m_searcher, &ContentSearcher::Progress, this, &SearchArea::OnProgress);
    connect(&m_searcher, &ContentSearcher::Finished, this, &SearchArea::OnFinished);
}

SearchArea::~SearchArea()
{
    m_searcher.Stop();
}

void SearchArea::ShowDialog()
{
    if (!m_searchable)
        return;
    if (!m_dialog) {
        m_dialog = new ContentSearchDialog(&m_window);
        m_dialog->SetSearchable(m_searchable);
        m_dialog->onFind = [this](const QString& text) { StartSearch(text); };
        m_dialog->onStop = [this] { StopSearch(); };
        m_dialog->onChoose = [this](const QString& page, int position) { ShowMatch(page, position); };
        // Closing the dialog ends what it was showing.
        connect(m_dialog, &QDialog::finished, this, [this] {
            if (m_searcher.IsRunning())
                StopSearch();
        });
    }
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void SearchArea::SetSearchable(bool searchable)
{
    m_searchable = searchable;
    if (auto* action = m_window.findChild<QAction*>(QStringLiteral("TreeMenu_FindText")))
        action->setEnabled(searchable);
    if (m_dialog)
        m_dialog->SetSearchable(searchable);
}

void SearchArea::NotebookClosed()
{
    m_searcher.SetNotebook({}, {});
    m_path.clear();
    m_password.clear();
    m_pattern.clear();
    m_matched = 0;
    if (m_dialog) {
        m_dialog->SetRunning(false);
        m_dialog->ClearResults();
        m_dialog->SetStatus({});
    }
}

void SearchArea::StartSearch(const QString& text)
{
    m_window.Guarded([&] {
        if (!m_searchable || !m_window.m_notebook.IsOpen())
            return;
        if (ContentPattern(text).IsEmpty()) {
            m_dialog->SetStatus(QStringLiteral("请输入要查找的文字。"));
            return;
        }
        // The search reads the stored documents: the shown page is stored first, so that what
        // the editor shows is what is searched.
        m_window.RichDataSave(m_window.CurrentPageName);
        const QString path = m_window.NotebookPath();
        const QString password = m_window.NotebookPassword();
        if (path != m_path || password != m_password) {
            m_searcher.SetNotebook(path, password);
            m_path = path;
            m_password = password;
        }
        QStringList pages;
        for (const QTreeWidgetItem* item : m_window.TreeOrder())
            pages << item->text(0);
        // A new search replaces what the last one found, and the last one if it still runs.
        m_searcher.Start(pages, text);
        m_pattern = text;
        m_matched = 0;
        m_dialog->ClearResults();
        m_dialog->SetRunning(true);
        m_dialog->SetStatus(QStringLiteral("正在查找……"));
    });
}

void SearchArea::StopSearch()
{
    m_searcher.Stop();
    if (m_dialog) {
        m_dialog->SetRunning(false);
        m_dialog->SetStatus(QStringLiteral("已停止。找到 %1 个页面。").arg(m_matched));
    }
}

void SearchArea::OnFound(const QList<ContentMatch>& matches)
{
    for (const ContentMatch& match : matches)
        m_dialog->AddResult(match);
    m_matched += int(matches.size());
}

void SearchArea::OnProgress(int searched, int total)
{
    m_dialog->SetStatus(QStringLiteral("正在查找…… 已查找 %1 / %2 页，找到 %3 个页面。").arg(searched).arg(total).arg(m_matched));
}

void SearchArea::OnFinished(const SearchSummary& summary)
{
    m_dialog->SetRunning(false);
    QString status;
    if (!summary.error.isEmpty())
        status = QStringLiteral("查找没有完成：%1 ").arg(summary.error);
    if (summary.matched == 0)
        status += QStringLiteral("没有页面含有“%1”。").arg(m_pattern);
    else
        status += QStringLiteral("找到 %1 个页面。").arg(summary.matched);
    if (!summary.unreadable.isEmpty())
        status += QStringLiteral("另有 %1 个页面的内容无法读出。").arg(summary.unreadable.size());
    m_dialog->SetStatus(status, summary.unreadable.join(u'\n'));
}

void SearchArea::ShowMatch(const QString& page, int position)
{
    m_window.Guarded([&] {
        QTreeWidgetItem* node = nullptr;
        for (QTreeWidgetItem* item : m_window.TreeOrder()) {
            if (item->text(0) == page) {
                node = item;
                break;
            }
        }
        if (!node) {
            m_dialog->SetStatus(QStringLiteral("页面“%1”已不在页面树中。").arg(page));
            return;
        }
        // The ordinary page switch: the shown page is stored before the found one is loaded.
        m_window.m_treeView->setCurrentItem(node);
        m_window.m_treeView->scrollToItem(node);
        if (m_window.CurrentPageName != page)
            return;   // the shown page could not be stored and stays; the switch said why
        RichEditor* editor = m_window.m_richEdit;
        const ContentPattern pattern(m_pattern);
        // The page may have changed since the search: the match is looked for where it is now.
        const qsizetype at = LocateMatch(SearchableText(*editor->document()), pattern, position);
        if (at < 0) {
            m_dialog->SetStatus(QStringLiteral("页面“%1”中已经没有“%2”。").arg(page, m_pattern));
            return;
        }
        QTextCursor cursor(editor->document());
        cursor.setPosition(int(at));
        cursor.setPosition(int(at) + pattern.Length(), QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        editor->ensureCursorVisible();
    });
}

} // namespace qbk
