#pragma once

#include <QTextEdit>

#include <functional>

class QSyntaxHighlighter;

namespace qbk {

// The page editor: a rich-text editor whose document is stored as RTF. Link text is shown
// as links without being marked in the document; a click on a link is reported with the
// state of the Ctrl key.
class RichEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit RichEditor(QWidget* parent = nullptr);

    // The context menu is about to open.
    std::function<void(const QPoint&)> onContextMenu;
    // A mouse button was pressed and released on the same link.
    std::function<void(const QString& link, bool ctrlDown)> onLinkClick;
    // Files dropped from outside, handed on once the drop has ended.
    std::function<void(const QStringList&)> onFilesDropped;
    // A picture to be inserted from the clipboard.
    std::function<void(const QImage&)> onPasteImage;

    // The link under a position of the viewport: a hyperlink of the document, or link text.
    QString LinkAt(const QPoint& viewportPosition) const;

    // The default font: 微软雅黑 13 px where installed, else the nearest installed CJK sans.
    static QFont DefaultFont();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    QSyntaxHighlighter* m_links = nullptr;
    QString m_pressedLink;
};

// Text that looks like a link: http, https, ftp, file and mailto addresses, and www. names.
QString LinkTextAt(const QString& blockText, int position);

} // namespace qbk
