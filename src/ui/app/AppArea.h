#pragma once

class QAction;
class QLabel;

namespace qbk {

class TFormQuillbrook;

// The frame around the areas: the main menu (File and Help) and the status bar with the
// shown page and the links.
class AppArea {
public:
    explicit AppArea(TFormQuillbrook& window);

    QLabel* ActivePage() const { return m_activePage; }
    QLabel* Author() const { return m_author; }
    // Save As, Compact and Set password: enabled while a notebook is open.
    QAction* SaveAs() const { return m_saveAs; }
    QAction* Compact() const { return m_compact; }
    QAction* SetPassword() const { return m_setPassword; }

private:
    void BuildMenus();
    void BuildStatusBar();

    TFormQuillbrook& m_window;
    QLabel* m_activePage = nullptr;   // Activc_Page
    QLabel* m_author = nullptr;       // Soft_Author
    QAction* m_saveAs = nullptr;      // Menu_SaveAs
    QAction* m_compact = nullptr;     // Menu_Comp
    QAction* m_setPassword = nullptr; // Menu_SetPass
};

} // namespace qbk
