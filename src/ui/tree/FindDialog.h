/*
 * Declares the modeless page-find dialog. SetOptions and the four getters exchange its text and
 * options with the owner, and onFindNext receives them on each Find Next press.
 */
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace qbk {

// The modeless page search: a text, Down/Up, Match case, Whole word.
class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent);

    void SetOptions(const QString& text, bool down, bool matchCase, bool wholeWord);
    QString Text() const;
    bool Down() const;
    bool MatchCase() const;
    bool WholeWord() const;

    // Called with the controls' values as they stand when Find Next is pressed.
    std::function<void(const QString& text, bool down, bool matchCase, bool wholeWord)> onFindNext;

private:
    QLineEdit* m_text;
    QRadioButton* m_down;
    QRadioButton* m_up;
    QCheckBox* m_matchCase;
    QCheckBox* m_wholeWord;
};

} // namespace qbk
