#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QAction;
class QComboBox;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class QWidget;

namespace qbk {

class RichEditor;
class TFormQuillbrook;

// What a colour of the colour lists stands for: a colour, or one of the editor's automatic ones.
enum class ColourKind { Plain, WindowText, Window, Default };

struct NamedColour {
    QString name;
    QColor colour;
    ColourKind kind = ColourKind::Plain;
};

// The colours of the text and background colour lists, in their order.
const QList<NamedColour>& NamedColours();

// The editor's area: the editor with its formatting tool bar and its pop-up menu. It wires
// the editor's events to the window's handlers.
class EditorArea {
public:
    EditorArea(TFormQuillbrook& window, QSplitter* parent);

    QWidget* Panel() const { return m_panel; }
    RichEditor* Editor() const { return m_editor; }
    QMenu* Menu() const { return m_menu; }
    QAction* WrapItem() const { return m_wrapItem; }
    QAction* WrapButton() const { return m_wrapButton; }
    QComboBox* SizeList() const { return m_size; }
    QComboBox* ColourList() const { return m_colour; }
    QComboBox* BackColourList() const { return m_backColour; }
    QComboBox* FontList() const { return m_font; }
    // Runs out when the editor has been idle for a while after a change.
    QTimer* IdleTimer() const { return m_idle; }

private:
    void BuildToolBar();
    void BuildMenu();

    TFormQuillbrook& m_window;
    QWidget* m_panel = nullptr;       // RichPanel
    QToolBar* m_toolBar = nullptr;    // MenuToolBar
    RichEditor* m_editor = nullptr;   // RichEdit
    QMenu* m_menu = nullptr;          // EditMenu
    QAction* m_wrapItem = nullptr;    // PMenu_Wrap
    QAction* m_wrapButton = nullptr;  // Tool_Wrap
    QComboBox* m_size = nullptr;      // Tool_Size
    QComboBox* m_colour = nullptr;    // Tool_Color
    QComboBox* m_backColour = nullptr;  // Tool_BackColor
    QComboBox* m_font = nullptr;      // Tool_Font
    QTimer* m_idle = nullptr;
};

} // namespace qbk
