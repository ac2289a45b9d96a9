#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qbk {

struct ContentMatch;

// The modeless search in page documents: a text, the pages found with a line of context as
// they arrive, and a line that says how far the search is.
class ContentSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit ContentSearchDialog(QWidget* parent);

    QString Text() const;
    void SetText(const QString& text);
    // Whether a notebook is there to search.
    void SetSearchable(bool searchable);
    // A search under way: Find starts another, Stop ends it.
    void SetRunning(bool running);

    void ClearResults();
    void AddResult(const ContentMatch& match);
    int ResultCount() const;
    void SetStatus(const QString& text, const QString& details = {});

    std::function<void(const QString& text)> onFind;
    std::function<void()> onStop;
    // A result chosen: the page, and where its first match was found.
    std::function<void(const QString& page, int position)> onChoose;

private:
    void Choose(QTreeWidgetItem* item);

    QLineEdit* m_text;
    QPushButton* m_find;
    QPushButton* m_stop;
    QTreeWidget* m_results;
    QLabel* m_status;
};

} // namespace qbk
