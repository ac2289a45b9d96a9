#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qbk {

class TFormQuillbrook;

// The password setting ("数据安全设置"): the old password, the new one twice. It sets a first
// password, changes it, or removes it when both new fields are left empty. Made once with the
// window; each showing starts with empty fields.
class TFormSetPass : public QDialog {
    Q_OBJECT
public:
    explicit TFormSetPass(TFormQuillbrook& window);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    // Enter and Backspace in the fields; true when the key was taken.
    bool Password_OldKeyPress(int key);
    bool Password_New1KeyPress(int key);
    bool Password_New2KeyPress(int key);
    void bsSkinButton3Click();
    void bsSkinButton1Click();

    TFormQuillbrook& m_window;
    QLineEdit* m_old = nullptr;    // Password_Old
    QLineEdit* m_new1 = nullptr;   // Password_New1
    QLineEdit* m_new2 = nullptr;   // Password_New2
    QLabel* m_passInfo = nullptr;  // PassInfo
};

} // namespace qbk
