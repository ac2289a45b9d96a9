/*
 * A frameless QTextEdit that wraps at widget width, paints black on white, and hands right clicks
 * to onContextMenu when one is set, falling back to Qt's own menu otherwise.
 */
#include "RichEditor.h"

#include <QContextMenuEvent>

namespace qbk {

RichEditor::RichEditor(QWidget* parent)
    : QTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
}

void RichEditor::contextMenuEvent(QContextMenuEvent* event)
{
    if (onContextMenu)
        onContextMenu(event->globalPos());
    else
        QTextEdit::contextMenuEvent(event);
}

} // namespace qbk
