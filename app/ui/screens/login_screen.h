#pragma once

#include <QCoro/QCoroTask>

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QAction;

namespace lumora {

class BusyIndicator;
class TitleBar;

// Signs in with the maker's account or an account of the app, or creates one of the latter;
// closes itself once signed in.
class LoginScreen : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { Velmar, Lumora, Register };

    explicit LoginScreen(QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    bool isBusy() const { return m_busy; }
    QString errorText() const;

    // Ignored while a request runs.
    void submit();

signals:
    // Emitted after a successful sign-in, just before the screen closes.
    void signedIn();

private:
    QCoro::Task<> run();
    void retranslate();
    void refresh();
    void setBusy(bool busy);
    void showError(const QString &text);
    void dismiss();

    Mode m_mode = Mode::Velmar;
    bool m_busy = false;
    bool m_passwordHidden = true;

    TitleBar *m_title;
    QPushButton *m_back;
    QLabel *m_intro;
    QPushButton *m_velmar;
    QPushButton *m_lumora;
    QLabel *m_note;
    QLabel *m_nameLabel;
    QLineEdit *m_name;
    QLabel *m_emailLabel;
    QLineEdit *m_email;
    QLabel *m_passwordLabel;
    QLineEdit *m_password;
    QAction *m_reveal;
    QLabel *m_rule;
    QLabel *m_error;
    QPushButton *m_submit;
    BusyIndicator *m_spinner;
    QPushButton *m_switch;
};

} // namespace lumora
