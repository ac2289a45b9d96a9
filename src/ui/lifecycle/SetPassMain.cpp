/*
 * Builds the password dialog by hand at fixed positions and steers Enter and Backspace in its
 * three masked fields through an event filter: Enter walks old, new, confirm and then saves, and
 * Backspace in an empty field steps back. Each showing clears the fields and disables the
 * old-password field when the notebook has none. Saving checks the old password against the
 * window's, then that both new entries match, and runs the change through the window's Guarded;
 * the dialog closes only when ChangePassword returned.
 */
#include "SetPassMain.h"

#include "ui/window/QuillbrookMain.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qbk {

namespace {

// The font falls back through the listed families at 12 pixels; the text is blue.
QLabel* MakeLabel(const QString& name, const QString& text, const QRect& place, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")});
    font.setPixelSize(12);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    return label;
}

QLineEdit* MakeField(const QString& name, const QRect& place, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setGeometry(place);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

QPushButton* MakeButton(const QString& name, const QString& text, const QRect& place, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    // Enter belongs to the fields (it moves on, or saves in the last one).
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Title bar without the system buttons, so the dialog is left through Save, Cancel, or Escape,
// which QDialog turns into reject.
TFormSetPass::TFormSetPass(TFormQuillbrook& window)
    : QDialog(&window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_window(window)
{
    setObjectName(QStringLiteral("TFormSetPass"));
    setWindowTitle(QStringLiteral("数据安全设置"));
    setFixedSize(278, 187);

    MakeLabel(QStringLiteral("Label1"), QStringLiteral("  原密码："), QRect(18, 24, 72, 22), this);
    MakeLabel(QStringLiteral("Label2"), QStringLiteral("  新密码："), QRect(18, 58, 72, 22), this);
    MakeLabel(QStringLiteral("Label3"), QStringLiteral("确认密码："), QRect(18, 92, 72, 22), this);
    m_old = MakeField(QStringLiteral("Password_Old"), QRect(92, 24, 164, 22), this);
    m_new1 = MakeField(QStringLiteral("Password_New1"), QRect(92, 58, 164, 22), this);
    m_new2 = MakeField(QStringLiteral("Password_New2"), QRect(92, 92, 164, 22), this);
    // Each field's keys pass through eventFilter first.
    for (QLineEdit* field : {m_old, m_new1, m_new2})
        field->installEventFilter(this);

    m_passInfo = new QLabel(this);
    m_passInfo->setObjectName(QStringLiteral("PassInfo"));
    m_passInfo->setGeometry(92, 118, 164, 18);
    QPalette palette = m_passInfo->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    m_passInfo->setPalette(palette);

    auto* save = MakeButton(QStringLiteral("bsSkinButton3"), QStringLiteral("保存(&S)"), QRect(62, 146, 75, 25), this);
    auto* cancel = MakeButton(QStringLiteral("bsSkinButton1"), QStringLiteral("取消(&C)"), QRect(150, 146, 75, 25), this);
    connect(save, &QPushButton::clicked, this, &TFormSetPass::bsSkinButton3Click);
    connect(cancel, &QPushButton::clicked, this, &TFormSetPass::bsSkinButton1Click);
}

void TFormSetPass::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TFormSetPass::FormShow()
{
    // With no current password the old field is disabled and empty, which matches the empty
    // password checked on save.
    m_old->setEnabled(!m_window.NotebookPassword().isEmpty());
    m_old->clear();
    m_new1->clear();
    m_new2->clear();
    m_passInfo->clear();
    (m_old->isEnabled() ? m_old : m_new1)->setFocus();
}

// Returning true swallows the key so the field never sees it; other keys and events go on to the
// base class.
bool TFormSetPass::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == m_old)
            return Password_OldKeyPress(key);
        if (watched == m_new1)
            return Password_New1KeyPress(key);
        if (watched == m_new2)
            return Password_New2KeyPress(key);
    }
    return QDialog::eventFilter(watched, event);
}

namespace {
bool IsEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

bool TFormSetPass::Password_OldKeyPress(int key)
{
    if (!IsEnter(key))
        return false;
    m_new1->setFocus();
    return true;
}

bool TFormSetPass::Password_New1KeyPress(int key)
{
    if (IsEnter(key)) {
        m_new2->setFocus();
        return true;
    }
    // Backspace in an empty field is always taken, but focus moves back only to an enabled old
    // field.
    if (key == Qt::Key_Backspace && m_new1->text().isEmpty()) {
        if (m_old->isEnabled())
            m_old->setFocus();
        return true;
    }
    return false;
}

bool TFormSetPass::Password_New2KeyPress(int key)
{
    if (IsEnter(key)) {
        bsSkinButton3Click();
        return true;
    }
    if (key == Qt::Key_Backspace && m_new2->text().isEmpty()) {
        m_new1->setFocus();
        return true;
    }
    return false;
}

// Three empty fields close the dialog with nothing changed. With a password set, the right old
// password and two empty new fields call ChangePassword with an empty string; for example old "a",
// new "" and "" pass both checks.
void TFormSetPass::bsSkinButton3Click()
{
    const QString old = m_old->text();
    const QString new1 = m_new1->text();
    const QString new2 = m_new2->text();
    if (old.isEmpty() && new1.isEmpty() && new2.isEmpty()) {
        accept();
        return;
    }
    if (old != m_window.NotebookPassword()) {
        m_passInfo->setText(QStringLiteral("原密码不正确"));
        return;
    }
    if (new1 != new2) {
        m_passInfo->setText(QStringLiteral("密码输入不一致"));
        return;
    }
    m_passInfo->clear();
    // A change that fails leaves the notebook as it was; its message is shown over the dialog,
    // which stays open.
    bool changed = false;
    m_window.Guarded([&] {
        m_window.ChangePassword(new2);
        changed = true;
    });
    // changed is set only after ChangePassword returns, so a thrown error leaves the dialog open.
    if (changed)
        accept();
}

void TFormSetPass::bsSkinButton1Click()
{
    reject();
}

} // namespace qbk
