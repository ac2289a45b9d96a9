/*
 * A non-modal dialog that runs no search itself: Find and Stop raise onFind with the typed text
 * and onStop, and the owner drives it back through setters that enable the buttons, fill or clear
 * the rows and set a status line. Each row holds the page, a count and a context line; the match
 * position rides on the page cell, and the match's offset and length inside the context on the
 * context cell, where ContextDelegate reads them to draw the match in bold. Clicking or activating
 * a row raises onChoose with the page and that position.
 */
#include "ContentSearchDialog.h"

#include "notebook/ContentSearch.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTreeWidget>

namespace qbk {

namespace {

enum Column { PageColumn, CountColumn, ContextColumn };
// Kept on the page column of each result.
constexpr int kPositionRole = Qt::UserRole;
// Kept on the context column: where the match is in the line, and its length.
constexpr int kOffsetRole = Qt::UserRole;
// The offset shares Qt::UserRole with the position role; they cannot clash, as each is stored and
// read on its own column only.
constexpr int kLengthRole = Qt::UserRole + 1;

// Draws a context line with the match in bold.
class ContextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base style draws background, selection and focus with the text removed, then the line is
    // laid out again as HTML in the same text rectangle. Each part is HTML-escaped so characters
    // like < stay literal, and white-space:pre keeps runs of spaces. Line "abcdef", offset 2,
    // length 3 gives "ab", bold "cde", "f".
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString line = item.text;
        item.text.clear();
        QStyle* style = item.widget ? item.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

        const int offset = index.data(kOffsetRole).toInt();
        const int length = index.data(kLengthRole).toInt();
        QTextDocument text;
        text.setDefaultFont(item.font);
        text.setDocumentMargin(0);
        // Selected rows use the highlighted text colour so the bold match stays readable on the
        // selection.
        const QColor colour = item.palette.color(
            item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
        text.setHtml(QStringLiteral("<span style=\"white-space:pre; color:%1\">%2<b>%3</b>%4</span>")
                         .arg(colour.name(), line.left(offset).toHtmlEscaped(), line.mid(offset, length).toHtmlEscaped(),
                              line.mid(offset + length).toHtmlEscaped()));
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
        painter->save();
        // Clipping keeps a long line inside its cell; the translation centres the laid-out text
        // vertically.
        painter->setClipRect(area);
        painter->translate(area.left(), area.top() + (area.height() - text.size().height()) / 2);
        text.documentLayout()->draw(painter, {});
        painter->restore();
    }
};

} // namespace

// Find starts disabled until the owner calls SetSearchable(true), and Stop until SetRunning(true).
// Find is the default button, so Enter in the text field starts a search.
ContentSearchDialog::ContentSearchDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ContentSearchDialog"));
    setWindowTitle(QStringLiteral("在页面内容中查找"));
    setModal(false);
    resize(560, 380);
    auto* layout = new QGridLayout(this);
    auto* label = new QLabel(QStringLiteral("查找内容(&N):"), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("ContentText"));
    m_text->setClearButtonEnabled(true);
    label->setBuddy(m_text);
    m_find = new QPushButton(QStringLiteral("查找(&F)"), this);
    m_find->setObjectName(QStringLiteral("ContentFind"));
    m_find->setDefault(true);
    m_stop = new QPushButton(QStringLiteral("停止(&S)"), this);
    m_stop->setObjectName(QStringLiteral("ContentStop"));
    m_stop->setEnabled(false);

    m_results = new QTreeWidget(this);
    m_results->setObjectName(QStringLiteral("ContentResults"));
    m_results->setHeaderLabels({QStringLiteral("页面"), QStringLiteral("处"), QStringLiteral("内容")});
    m_results->setRootIsDecorated(false);
    m_results->setUniformRowHeights(true);
    m_results->setAllColumnsShowFocus(true);
    m_results->setItemDelegateForColumn(ContextColumn, new ContextDelegate(m_results));
    m_results->header()->setStretchLastSection(true);
    m_results->setColumnWidth(PageColumn, 140);
    m_results->setColumnWidth(CountColumn, 36);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("ContentStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);

    layout->addWidget(label, 0, 0);
    layout->addWidget(m_text, 0, 1);
    layout->addWidget(m_find, 0, 2);
    layout->addWidget(m_stop, 0, 3);
    layout->addWidget(m_results, 1, 0, 1, 4);
    layout->addWidget(m_status, 2, 0, 1, 4);
    layout->setRowStretch(1, 1);

    connect(m_find, &QPushButton::clicked, this, [this] {
        if (onFind)
            onFind(m_text->text());
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (onStop)
            onStop();
    });
    // A click shows the page; so do Enter and a double click, for the keyboard's sake.
    connect(m_results, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { Choose(item); });
    connect(m_results, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { Choose(item); });
    SetSearchable(false);
}

QString ContentSearchDialog::Text() const
{
    return m_text->text();
}

// The text is selected so typing replaces it.
void ContentSearchDialog::SetText(const QString& text)
{
    m_text->setText(text);
    m_text->selectAll();
}

void ContentSearchDialog::SetSearchable(bool searchable)
{
    m_find->setEnabled(searchable);
}

void ContentSearchDialog::SetRunning(bool running)
{
    m_stop->setEnabled(running);
}

void ContentSearchDialog::ClearResults()
{
    m_results->clear();
}

// The tooltip shows the whole context when the column cuts it short.
void ContentSearchDialog::AddResult(const ContentMatch& match)
{
    auto* item = new QTreeWidgetItem(m_results);
    item->setText(PageColumn, match.page);
    item->setData(PageColumn, kPositionRole, match.match.position);
    item->setText(CountColumn, QString::number(match.match.count));
    item->setTextAlignment(CountColumn, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(ContextColumn, match.match.context);
    item->setToolTip(ContextColumn, match.match.context);
    item->setData(ContextColumn, kOffsetRole, match.match.contextOffset);
    item->setData(ContextColumn, kLengthRole, match.match.length);
}

int ContentSearchDialog::ResultCount() const
{
    return m_results->topLevelItemCount();
}

// The status is plain text; the details appear only as its tooltip.
void ContentSearchDialog::SetStatus(const QString& text, const QString& details)
{
    m_status->setText(text);
    m_status->setToolTip(details);
}

// Ignored with no item or no handler; the position comes back from the page cell's stored data.
void ContentSearchDialog::Choose(QTreeWidgetItem* item)
{
    if (item && onChoose)
        onChoose(item->text(PageColumn), item->data(PageColumn, kPositionRole).toInt());
}

} // namespace qbk
