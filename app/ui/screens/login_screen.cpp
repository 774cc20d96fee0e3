/*
 * Runs a form that signs in with one of two kinds of account or registers a new one. What the form
 * shows follows from m_mode, m_busy and m_passwordHidden: code that changes one of them calls
 * refresh(), which sets the widgets to match. retranslate() sets the texts and colours that do not
 * depend on the mode and ends in refresh(). submit() starts the coroutine run(), which copies the
 * input, awaits AuthService, and then either emits signedIn() and closes the screen or shows the
 * error.
 */
#include "login_screen.h"

#include "platform/async.h"
#include "platform/localization.h"
#include "platform/service_error.h"
#include "services/auth_service.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/busy_indicator.h"
#include "widgets/icons.h"
#include "widgets/title_bar.h"

#include <QAccessible>
#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Created without text; retranslate() fills it in, at the end of the constructor and again on a
// language change.
QLabel *fieldLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setProperty("role", QStringLiteral("label"));
    return label;
}

} // namespace

LoginScreen::LoginScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LoginScreen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_title = new TitleBar(this);
    m_back = new QPushButton(m_title);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setProperty("variant", QStringLiteral("text"));
    m_back->setFlat(true);
    m_title->setLeading(m_back);
    outer->addWidget(m_title);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto *body = new QWidget(scroll);
    scroll->setWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(8);

    // A narrow form reads better in a wide window.
    auto *form = new QWidget(body);
    // Together with the stretches of 1, 100 and 1 below, this sets the width. With 952 pixels to
    // share, the form stops at 480 and each side gets 236; with 312 the form takes about 306.
    form->setMaximumWidth(480);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Centred by stretches, not by alignment: an aligned widget gets only its size hint, and
    // its wrapped texts and fields are then cut.
    auto *centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(1);
    centred->addWidget(form, 100);
    centred->addStretch(1);
    column->addLayout(centred);
    column->addStretch(1);

    m_intro = new QLabel(form);
    m_intro->setProperty("role", QStringLiteral("body"));
    m_intro->setWordWrap(true);
    layout->addWidget(m_intro);
    layout->addSpacing(8);

    auto *choice = new QHBoxLayout;
    choice->setSpacing(0);
    m_velmar = new QPushButton(form);
    m_velmar->setObjectName(QStringLiteral("login_velmar"));
    m_lumora = new QPushButton(form);
    m_lumora->setObjectName(QStringLiteral("login_lumora"));
    // A button group is exclusive by default, so clicking the chosen button again does not uncheck
    // it.
    auto *group = new QButtonGroup(this);
    for (QPushButton *button : {m_velmar, m_lumora}) {
        button->setCheckable(true);
        button->setProperty("variant", QStringLiteral("tonal"));
        group->addButton(button);
        choice->addWidget(button, 1);
    }
    layout->addLayout(choice);
    // Connected to clicked and not to toggled: refresh() calls setChecked(), which does not emit
    // clicked, so setMode() is not entered again from there.
    connect(m_velmar, &QPushButton::clicked, this, [this] { setMode(Mode::Velmar); });
    connect(m_lumora, &QPushButton::clicked, this, [this] { setMode(Mode::Lumora); });

    m_note = new QLabel(form);
    m_note->setObjectName(QStringLiteral("login_note"));
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    layout->addSpacing(8);

    m_nameLabel = fieldLabel(form);
    m_name = new QLineEdit(form);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setProperty("autofill", QStringLiteral("name"));
    m_nameLabel->setBuddy(m_name);
    layout->addWidget(m_nameLabel);
    layout->addWidget(m_name);

    m_emailLabel = fieldLabel(form);
    m_email = new QLineEdit(form);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setProperty("autofill", QStringLiteral("email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase
                                 | Qt::ImhNoPredictiveText);
    m_emailLabel->setBuddy(m_email);
    layout->addWidget(m_emailLabel);
    layout->addWidget(m_email);

    m_passwordLabel = fieldLabel(form);
    m_password = new QLineEdit(form);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData
                                    | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_passwordLabel->setBuddy(m_password);
    // The icon is empty at first; refresh() sets icon and text to match m_passwordHidden.
    m_reveal = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_reveal->setObjectName(QStringLiteral("password_reveal"));
    connect(m_reveal, &QAction::triggered, this, [this] {
        m_passwordHidden = !m_passwordHidden;
        refresh();
    });
    // Return in the password field takes the same way as the button, so submit() has to check for
    // a running request itself.
    connect(m_password, &QLineEdit::returnPressed, this, &LoginScreen::submit);
    layout->addWidget(m_passwordLabel);
    layout->addWidget(m_password);

    m_rule = new QLabel(form);
    m_rule->setObjectName(QStringLiteral("password_rule"));
    m_rule->setWordWrap(true);
    layout->addWidget(m_rule);

    m_error = new QLabel(form);
    m_error->setObjectName(QStringLiteral("login_error"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden explicitly, because otherwise showing the form would show this empty label too.
    // errorText() and showError() also read the hidden flag.
    m_error->hide();
    layout->addWidget(m_error);
    layout->addSpacing(8);

    auto *submitRow = new QHBoxLayout;
    m_submit = new QPushButton(form);
    m_submit->setObjectName(QStringLiteral("login_submit"));
    m_submit->setDefault(true);
    m_submit->setMinimumHeight(40);
    // The button draws its own text; this inner layout just places the spinner at the right edge,
    // so the text does not move when the spinner appears.
    auto *inside = new QHBoxLayout(m_submit);
    inside->setContentsMargins(12, 0, 12, 0);
    m_spinner = new BusyIndicator(m_submit, 20);
    m_spinner->hide();
    inside->addWidget(m_spinner, 0, Qt::AlignRight | Qt::AlignVCenter);
    submitRow->addWidget(m_submit, 1);
    layout->addLayout(submitRow);
    connect(m_submit, &QPushButton::clicked, this, &LoginScreen::submit);

    m_switch = new QPushButton(form);
    m_switch->setObjectName(QStringLiteral("login_switch"));
    m_switch->setProperty("variant", QStringLiteral("text"));
    layout->addWidget(m_switch, 0, Qt::AlignHCenter);
    connect(m_switch, &QPushButton::clicked, this, [this] {
        // The button is hidden in Velmar mode, so in practice it switches between Lumora and
        // Register.
        setMode(m_mode == Mode::Register ? Mode::Lumora : Mode::Register);
    });

    connect(m_back, &QPushButton::clicked, this, &LoginScreen::dismiss);
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &LoginScreen::retranslate);
    connect(&Theme::instance(), &Theme::changed, this, &LoginScreen::retranslate);
    // Fills in all the texts for the first time, which needs every widget above to exist.
    retranslate();
}

// What was typed stays in the fields, but an error from the previous mode is cleared.
void LoginScreen::setMode(Mode mode)
{
    m_mode = mode;
    showError({});
    refresh();
}

// Uses isHidden() and not isVisible(), which would also be false while the screen itself is not on
// show.
QString LoginScreen::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

// Also the handler for a theme change, since icons and style sheets are made with the colours of
// the moment and have to be made again.
void LoginScreen::retranslate()
{
    m_title->setTitle(loc(QStringLiteral("account")));
    const QColor muted = themeColor(Theme::Role::OnSurfaceVariant);
    m_back->setIcon(Icons::icon(QStringLiteral("arrow_back"), themeColor(Theme::Role::OnSurface)));
    m_back->setToolTip(loc(QStringLiteral("back")));
    m_back->setAccessibleName(loc(QStringLiteral("back")));
    m_intro->setText(loc(QStringLiteral("account_intro")));
    m_velmar->setText(loc(QStringLiteral("login_velmar")));
    m_velmar->setAccessibleName(loc(QStringLiteral("login_velmar")));
    m_lumora->setText(loc(QStringLiteral("login_lumora")));
    m_lumora->setAccessibleName(loc(QStringLiteral("login_lumora")));
    m_nameLabel->setText(loc(QStringLiteral("name")));
    m_name->setAccessibleName(loc(QStringLiteral("name")));
    m_emailLabel->setText(loc(QStringLiteral("email")));
    m_email->setAccessibleName(loc(QStringLiteral("email")));
    m_passwordLabel->setText(loc(QStringLiteral("password")));
    m_password->setAccessibleName(loc(QStringLiteral("password")));
    m_rule->setText(loc(QStringLiteral("password_rule")));

    QFont small = Theme::instance().font(12);
    m_note->setFont(small);
    m_rule->setFont(small);
    m_note->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
    m_rule->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
    m_error->setStyleSheet(
        QStringLiteral("color: %1;").arg(themeColor(Theme::Role::Error).name()));
    refresh();
}

void LoginScreen::refresh()
{
    const bool registering = m_mode == Mode::Register;
    // In register mode the app's own kind of account stays the chosen one.
    m_velmar->setChecked(m_mode == Mode::Velmar);
    // The order does not matter for the result. Unchecking the chosen button of an exclusive group
    // has no effect, so on a move from Velmar to Lumora it is this call that releases the other
    // button.
    m_lumora->setChecked(m_mode != Mode::Velmar);
    m_note->setText(m_mode == Mode::Velmar   ? loc(QStringLiteral("login_velmar_note"))
                    : m_mode == Mode::Lumora ? loc(QStringLiteral("login_lumora_note"))
                                             : loc(QStringLiteral("register_note")));
    m_nameLabel->setVisible(registering);
    m_name->setVisible(registering);
    m_rule->setVisible(registering);
    m_password->setProperty("autofill", registering ? QStringLiteral("newPassword")
                                                    : QStringLiteral("password"));

    m_password->setEchoMode(m_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
    const QString revealText = m_passwordHidden ? loc(QStringLiteral("show_password"))
                                                : loc(QStringLiteral("hide_password"));
    // The icon and its text name what a press will do, not the present state: a hidden password
    // shows "visibility".
    m_reveal->setIcon(Icons::icon(m_passwordHidden ? QStringLiteral("visibility")
                                                   : QStringLiteral("visibility_off"),
                                  themeColor(Theme::Role::OnSurfaceVariant)));
    m_reveal->setToolTip(revealText);
    m_reveal->setText(revealText);

    const QString submitText = registering ? loc(QStringLiteral("register"))
                                           : loc(QStringLiteral("login"));
    m_submit->setText(submitText);
    m_submit->setAccessibleName(submitText);
    // Just the submit button is disabled during a request. The fields and the mode can still
    // change, which is why run() works on copies.
    m_submit->setEnabled(!m_busy);
    m_spinner->setVisible(m_busy);

    m_switch->setVisible(m_mode != Mode::Velmar);
    const QString switchText = registering ? loc(QStringLiteral("have_account"))
                                           : loc(QStringLiteral("create_account"));
    m_switch->setText(switchText);
    m_switch->setAccessibleName(switchText);
}

void LoginScreen::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void LoginScreen::showError(const QString &text)
{
    // Nothing to do when both the text and the visibility already match; this keeps a screen
    // reader from hearing the same alert twice in a row.
    if (m_error->text() == text && m_error->isHidden() == text.isEmpty())
        return;
    m_error->setText(text);
    m_error->setAccessibleName(text);
    m_error->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        // A label that changes its text is not announced by itself, so assistive tools are told of
        // the alert once the label is visible.
        QAccessibleEvent event(m_error, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

// run() sets m_busy before its first wait, so a second press or Return arriving during the request
// ends here.
void LoginScreen::submit()
{
    if (m_busy)
        return;
    fireAndForget(run(), "LoginScreen");
}

QCoro::Task<> LoginScreen::run()
{
    QPointer<LoginScreen> self(this);
    // Copied before the wait, so that the mode judged after the answer is the one the request was
    // sent with.
    const Mode mode = m_mode;
    const QString email = m_email->text();
    const QString password = m_password->text();
    const QString name = m_name->text();
    // The rule is known here: a password it refuses is not sent.
    if (mode == Mode::Register && password.size() < AuthService::kMinPasswordLength) {
        // Returns before setBusy(), so there is no busy state to undo, and the focus goes to the
        // field to correct.
        showError(loc(QStringLiteral("password_rule")));
        m_password->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    setBusy(true);
    // Clearing the old error first also means that the same refusal, coming a second time, is
    // announced again.
    showError({});
    auto &auth = AuthService::instance();
    bool done = false;
    QString error;
    try {
        if (mode == Mode::Register)
            co_await auth.registerAccount(email, password, name);
        else
            co_await auth.login(email, password,
                                mode == Mode::Lumora ? QStringLiteral("lumora")
                                                     : QStringLiteral("velmar"));
        done = true;
    } catch (const AuthException &failure) {
        // A code "x" is looked up as "auth_err_x"; a code without a text of its own falls back to
        // the general server error.
        const QString key = QStringLiteral("auth_err_") + failure.code();
        error = Localization::instance().hasKey(key) ? loc(key) : loc(QStringLiteral("auth_err_server"));
        // The maker's service explains its refusals itself.
        if (mode == Mode::Velmar && !failure.message().isEmpty())
            error = failure.message();
    } catch (...) {
        // Anything else is not a refusal to show; the user may simply try again.
    }
    // The user can leave by the back button during the request. If the screen has been destroyed,
    // no member may be touched.
    if (!self)
        co_return;
    setBusy(false);
    if (done) {
        // dismiss() still uses this object, so a slot connected to signedIn() must not delete the
        // screen directly.
        emit signedIn();
        dismiss();
        co_return;
    }
    // Stays empty after a failure that was not an AuthException; the form is then simply usable
    // again without a message.
    if (!error.isEmpty())
        showError(error);
}

void LoginScreen::dismiss()
{
    AppNavigator::pop(this);
}

} // namespace lumora
