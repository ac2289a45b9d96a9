#pragma once

#include "notebook/ContentSearcher.h"

#include <QObject>
#include <QString>

namespace qbk {

class ContentSearchDialog;
class TFormQuillbrook;

// Finding text inside the pages: the tree menu's content search, its modeless dialog, and the
// searcher that reads the page documents on a worker of its own. Choosing a found page shows it
// through the ordinary page switch, with the match selected in the editor.
class SearchArea : public QObject {
    Q_OBJECT
public:
    explicit SearchArea(TFormQuillbrook& window);
    ~SearchArea() override;

    // Shows the dialog (made when first shown).
    void ShowDialog();
    // Whether a notebook is there to search: the menu item and the dialog follow it.
    void SetSearchable(bool searchable);
    // The notebook is closing or changing: a running search stops, its connection closes, and
    // what was found in it goes.
    void NotebookClosed();

private:
    void StartSearch(const QString& text);
    void StopSearch();
    void ShowMatch(const QString& page, int position);
    void OnFound(const QList<ContentMatch>& matches);
    void OnProgress(int searched, int total);
    void OnFinished(const SearchSummary& summary);

    TFormQuillbrook& m_window;
    ContentSearcher m_searcher;
    ContentSearchDialog* m_dialog = nullptr;
    bool m_searchable = false;
    // The notebook the searcher reads; empty when it has none.
    QString m_path;
    QString m_password;
    // What the listed results were found for.
    QString m_pattern;
    int m_matched = 0;
};

} // namespace qbk
