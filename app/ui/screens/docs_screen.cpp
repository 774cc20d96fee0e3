/*
 * Shows the signed-in user's uploaded documents as a list of cards, with a storage usage bar and a
 * floating upload button, or an invitation to sign in. rebuild() redraws the whole screen from
 * DocsApi, AuthService and three fields, m_loading, m_error and m_uploading, so the other methods
 * change that state and then call it or wait for a changed signal. _shown() decides whether a
 * first load is due and _load() performs it. Uploads run from the button through _pickAndUpload()
 * to uploadFile(), where refusal() checks the file before its bytes are read. The coroutines
 * outlive the call that starts them, so those that touch the screen after a wait first test a
 * QPointer to it.
 */
#include "docs_screen.h"

#include "components/ask_dialog.h"
#include "components/library_switch.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/service_error.h"
#include "screens/doc_reader_screen.h"
#include "screens/login_screen.h"
#include "services/auth_service.h"
#include "services/docs_api.h"
#include "services/library_mode.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/busy_indicator.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/snackbar.h"
#include "widgets/title_bar.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora {

namespace {

// Returns a reference to a function-local static, which is built on the first call and which
// setFilePicker() overwrites through the same reference. The default picker blocks in a file
// dialog and gives an empty string on cancel, which _pickAndUpload() takes as nothing to do.
DocsScreen::FilePicker &filePicker()
{
    static DocsScreen::FilePicker picker = [](QWidget *context) {
        return QFileDialog::getOpenFileName(context, loc(QStringLiteral("docs_upload")), QString(),
                                            QStringLiteral("PDF, DOCX (*.pdf *.docx)"));
    };
    return picker;
}

// The pointer form of dynamic_cast gives null for an exception of another type, so anything that
// is not a DocsError turns into the fallback code instead of throwing again.
QString codeOf(const std::exception &e, const QString &fallback)
{
    if (const auto *docs = dynamic_cast<const DocsError *>(&e))
        return docs->code();
    return fallback;
}

// The label starts without a picture. The screen's own icons are filled in by retranslate(), so
// that a theme change can colour them again.
QLabel *iconLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// One document: icon, title, facts, a menu; pressing it opens the document.
class DocCard : public QFrame
{
public:
    // Texts, icon and colours are fixed here and never updated. A card is thrown away and built
    // anew by rebuild(), which is also how a new theme or language reaches it.
    DocCard(const UserDoc &doc, std::function<void()> open, std::function<void(QPoint)> menu,
            QWidget *parent)
        : QFrame(parent)
        , m_open(std::move(open))
        , m_menu(std::move(menu))
    {
        setObjectName(QStringLiteral("doc_card"));
        setProperty("uid", doc.uid);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFrameShape(QFrame::NoFrame);
        // The #doc_card selector keeps the border and background on the card itself; a rule
        // without a selector would also apply to the labels and button inside. The border colour
        // on focus is what shows keyboard users which card they are on.
        setStyleSheet(QStringLiteral("#doc_card { background: %1; border: 1px solid %2; "
                                     "border-radius: 12px; } #doc_card:focus { border-color: %3; }")
                          .arg(themeColor(Theme::Role::SurfaceContainerLow).name(),
                               themeColor(Theme::Role::OutlineVariant).name(),
                               themeColor(Theme::Role::Primary).name()));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 6, 12);
        row->setSpacing(12);
        auto *icon = iconLabel(this);
        icon->setPixmap(Icons::pixmap(doc.kind == QLatin1String("pdf") ? QStringLiteral("picture_as_pdf")
                                                                    : QStringLiteral("description"),
                                      28, themeColor(Theme::Role::Primary)));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        auto *title = new ElidedLabel(doc.title, 2, this);
        title->setObjectName(QStringLiteral("doc_title"));
        title->setFont(Theme::instance().font(15, QFont::DemiBold));
        column->addWidget(title);
        // For a PDF the line has the form "pages · size · date", while a DOCX counts sections
        // instead. The date is taken after conversion to local time, so a document created at
        // 23:30 UTC on 1 May reads 2 May for a reader at UTC+2. Month names follow the app's
        // language, not the system's.
        QStringList facts;
        facts << locCount(doc.isDocx() ? QStringLiteral("docs_sections") : QStringLiteral("docs_pages"),
                          doc.pages)
              << formatBytes(doc.bytes)
              << QLocale(Localization::instance().language())
                     .toString(doc.created.toLocal().date(), QStringLiteral("d MMM yyyy"));
        if (!doc.hasText())
            facts << loc(QStringLiteral("docs_no_text_short"));
        auto *sub = new QLabel(facts.join(QStringLiteral(" · ")), this);
        sub->setObjectName(QStringLiteral("doc_facts"));
        sub->setWordWrap(true);
        sub->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
        column->addWidget(sub);
        row->addLayout(column, 1);
        auto *more = new QPushButton(this);
        more->setObjectName(QStringLiteral("doc_menu"));
        more->setFlat(true);
        more->setProperty("variant", QStringLiteral("text"));
        more->setIcon(Icons::icon(QStringLiteral("more_vert"), themeColor(Theme::Role::OnSurfaceVariant)));
        more->setToolTip(loc(QStringLiteral("more")));
        more->setAccessibleName(loc(QStringLiteral("more")));
        // Maps the button's bottom left corner to global coordinates, since the menu is a popup
        // placed on the desktop and not inside the card.
        connect(more, &QPushButton::clicked, this,
                [this, more] { m_menu(more->mapToGlobal(QPoint(0, more->height()))); });
        row->addWidget(more, 0, Qt::AlignTop);
        setAccessibleName(doc.title + QStringLiteral(", ") + sub->text());
    }

protected:
    // Opens on release, and only while the pointer is still over the card, so a user can press,
    // drag off and let go without opening anything.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_open();
    }
    // Gives the keyboard the same two actions as the mouse. Other keys must go on to QFrame, or
    // they would stop here and not reach the parent widgets.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space) {
            m_open();
            return;
        }
        if (event->key() == Qt::Key_Menu) {
            m_menu(mapToGlobal(rect().center()));
            return;
        }
        QFrame::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override { m_menu(event->globalPos()); }

private:
    std::function<void()> m_open;
    std::function<void(QPoint)> m_menu;
};

} // namespace

// The picker is one static shared by every DocsScreen, so a replacement holds for existing screens
// as well as for later ones.
void DocsScreen::setFilePicker(FilePicker picker)
{
    filePicker() = std::move(picker);
}

// Returns the code of the first rule broken, or nothing if the file may be sent; errorKey() turns
// the code into a text key. The order decides which reason the user reads: "DOC" is lowered and
// caught as old_doc before the general type test. Both limits are inclusive: with used 90 and
// quota 100, a size of 10 passes because 100 > 100 is false, while 11 gives quota. A quota of 0
// refuses any file that is not empty.
std::optional<QString> DocsScreen::refusal(const QString &extension, qint64 size, qint64 used,
                                           qint64 quota)
{
    const QString ext = extension.toLower();
    if (ext == QLatin1String("doc"))
        return QStringLiteral("old_doc");
    if (ext != QLatin1String("pdf") && ext != QLatin1String("docx"))
        return QStringLiteral("type");
    if (size > kMaxUpload)
        return QStringLiteral("too_big");
    if (used + size > quota)
        return QStringLiteral("quota");
    return std::nullopt;
}

// Builds the key from the code, so old_doc becomes docs_err_old_doc. A code that has no
// translation falls back to the general server message, so the user is not shown a raw key. A new
// code therefore needs a matching docs_err_ entry to get its own text.
QString DocsScreen::errorKey(const QString &code)
{
    const QString key = QStringLiteral("docs_err_") + code;
    return Localization::instance().hasKey(key) ? key : QStringLiteral("docs_err_server");
}

QString DocsScreen::refusalText(const QString &code, const QString &name, qint64 size,
                                qint64 used, qint64 quota)
{
    QString text = loc(errorKey(code));
    text.replace(QLatin1String("{name}"), name);
    text.replace(QLatin1String("{size}"), formatBytes(size));
    text.replace(QLatin1String("{max}"), formatBytes(kMaxUpload));
    // Free space does not go below zero: with quota 100 and used 120 the difference is -20 and the
    // text says 0. The inner max keeps the upper bound from being negative, because std::clamp is
    // undefined when its upper bound is below its lower one.
    text.replace(QLatin1String("{free}"), formatBytes(std::clamp<qint64>(quota - used, 0, std::max<qint64>(quota, 0))));
    return text;
}

DocsScreen::DocsScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DocsScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_title = new TitleBar(this);
    m_title->setLeading(new LibrarySwitch);
    m_refresh = new QPushButton(m_title);
    m_refresh->setObjectName(QStringLiteral("retry"));
    m_refresh->setFlat(true);
    m_refresh->setProperty("variant", QStringLiteral("text"));
    connect(m_refresh, &QPushButton::clicked, this, [this] { fireAndForget(_load(), "DocsScreen"); });
    m_title->addAction(m_refresh);
    layout->addWidget(m_title);

    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);

    // Signed out: an invitation to sign in.
    m_signedOut = new QWidget(m_body);
    auto *out = new QVBoxLayout(m_signedOut);
    out->addStretch(1);
    m_lockIcon = iconLabel(m_signedOut);
    out->addWidget(m_lockIcon);
    m_needAccount = new QLabel(m_signedOut);
    m_needAccount->setObjectName(QStringLiteral("docs_need_account"));
    m_needAccount->setWordWrap(true);
    m_needAccount->setAlignment(Qt::AlignCenter);
    out->addWidget(m_needAccount);
    m_login = new QPushButton(m_signedOut);
    m_login->setObjectName(QStringLiteral("docs_login"));
    connect(m_login, &QPushButton::clicked, this, [this] { AppNavigator::push(this, new LoginScreen); });
    out->addWidget(m_login, 0, Qt::AlignHCenter);
    out->addStretch(2);
    m_body->addWidget(m_signedOut);

    // Signed in: upload state, usage, then the list.
    m_signedIn = new QWidget(m_body);
    auto *in = new QVBoxLayout(m_signedIn);
    in->setContentsMargins(16, 8, 16, 0);
    in->setSpacing(8);
    m_uploadLabel = new QLabel(m_signedIn);
    m_uploadLabel->setObjectName(QStringLiteral("docs_uploading"));
    in->addWidget(m_uploadLabel);
    m_uploadBar = new QProgressBar(m_signedIn);
    m_uploadBar->setObjectName(QStringLiteral("docs_upload_progress"));
    m_uploadBar->setTextVisible(false);
    m_uploadBar->setFixedHeight(4);
    in->addWidget(m_uploadBar);
    auto *usage = new QHBoxLayout;
    usage->setSpacing(12);
    m_usageBar = new QProgressBar(m_signedIn);
    m_usageBar->setObjectName(QStringLiteral("docs_usage_bar"));
    // The scale must match rebuild(), which multiplies the used fraction by 1000.
    m_usageBar->setRange(0, 1000);
    m_usageBar->setTextVisible(false);
    m_usageBar->setFixedHeight(6);
    usage->addWidget(m_usageBar, 1);
    m_usageText = new QLabel(m_signedIn);
    m_usageText->setObjectName(QStringLiteral("docs_usage"));
    usage->addWidget(m_usageText);
    in->addLayout(usage);

    m_content = new QStackedWidget(m_signedIn);
    // This page has to be added first: it has no field of its own, and rebuild() selects it by
    // index 0.
    auto *spinnerPage = new QWidget(m_content);
    auto *sp = new QVBoxLayout(spinnerPage);
    m_spinner = new BusyIndicator(spinnerPage);
    sp->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_content->addWidget(spinnerPage);

    m_errorView = new QWidget(m_content);
    auto *ev = new QVBoxLayout(m_errorView);
    ev->addStretch(1);
    m_errorIcon = iconLabel(m_errorView);
    ev->addWidget(m_errorIcon);
    m_errorText = new QLabel(m_errorView);
    m_errorText->setObjectName(QStringLiteral("docs_error"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    ev->addWidget(m_errorText);
    m_retry = new QPushButton(m_errorView);
    m_retry->setObjectName(QStringLiteral("docs_retry"));
    connect(m_retry, &QPushButton::clicked, this, [this] { fireAndForget(_load(), "DocsScreen"); });
    ev->addWidget(m_retry, 0, Qt::AlignHCenter);
    ev->addStretch(2);
    m_content->addWidget(m_errorView);

    m_emptyView = new QWidget(m_content);
    auto *em = new QVBoxLayout(m_emptyView);
    em->addStretch(1);
    m_emptyIcon = iconLabel(m_emptyView);
    em->addWidget(m_emptyIcon);
    m_emptyText = new QLabel(m_emptyView);
    m_emptyText->setObjectName(QStringLiteral("docs_empty"));
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    em->addWidget(m_emptyText);
    em->addStretch(2);
    m_content->addWidget(m_emptyView);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setObjectName(QStringLiteral("docs_list"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below makes the scroll area its owner.
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    // Room at the bottom for the floating button.
    m_listLayout->setContentsMargins(0, 4, 0, 96);
    m_listLayout->setSpacing(8);
    m_scroll->setWidget(m_list);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content->addWidget(m_scroll);
    in->addWidget(m_content, 1);
    m_body->addWidget(m_signedIn);

    // A direct child of the screen that is in no layout, so it can float over the list. placeFab()
    // must therefore set its position by hand.
    m_fab = new QPushButton(this);
    m_fab->setObjectName(QStringLiteral("docs_upload"));
    m_fab->setCursor(Qt::PointingHandCursor);
    m_fab->setMinimumHeight(48);
    connect(m_fab, &QPushButton::clicked, this, [this] { fireAndForget(_pickAndUpload(), "DocsScreen"); });

    connect(&DocsApi::instance(), &DocsApi::changed, this, &DocsScreen::rebuild);
    // After a sign-in the list may not have been fetched yet, so redrawing is not enough and
    // _shown() gets the chance to start a load.
    connect(&AuthService::instance(), &AuthService::changed, this, [this] {
        rebuild();
        _shown();
    });
    connect(&LibraryMode::docs(), &ValueNotifier::valueChanged, this, &DocsScreen::_shown);
    connect(&Localization::instance(), &Localization::languageChanged, this, &DocsScreen::retranslate);
    connect(&Theme::instance(), &Theme::changed, this, &DocsScreen::retranslate);
    // Must follow the creation of all widgets, since it writes to nearly every one of them and
    // ends in rebuild(). The labels and buttons made above have no text until this call.
    retranslate();
    _shown();
}

// Serves both language and theme changes, because texts and coloured icons are set together. The
// closing rebuild() is needed for the cards and the usage text, which are not set here.
void DocsScreen::retranslate()
{
    m_title->setTitle(loc(QStringLiteral("lib_docs")));
    m_refresh->setIcon(Icons::icon(QStringLiteral("refresh"), themeColor(Theme::Role::OnSurface)));
    m_refresh->setToolTip(loc(QStringLiteral("retry")));
    m_refresh->setAccessibleName(loc(QStringLiteral("retry")));
    m_lockIcon->setPixmap(Icons::pixmap(QStringLiteral("lock"), 48, themeColor(Theme::Role::Outline)));
    m_needAccount->setText(loc(QStringLiteral("docs_need_account")));
    m_login->setText(loc(QStringLiteral("docs_login")));
    m_errorIcon->setPixmap(Icons::pixmap(QStringLiteral("cloud_off"), 48, themeColor(Theme::Role::Outline)));
    m_retry->setText(loc(QStringLiteral("retry")));
    m_emptyIcon->setPixmap(Icons::pixmap(QStringLiteral("folder_open"), 48, themeColor(Theme::Role::Outline)));
    m_emptyText->setText(loc(QStringLiteral("docs_empty")));
    m_fab->setText(loc(QStringLiteral("docs_upload")));
    m_fab->setIcon(Icons::icon(QStringLiteral("upload_file"), themeColor(Theme::Role::OnPrimaryContainer)));
    m_fab->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 16px; "
                                        "padding: 0 20px; font-weight: 600; }")
                             .arg(themeColor(Theme::Role::PrimaryContainer).name(),
                                  themeColor(Theme::Role::OnPrimaryContainer).name()));
    m_usageBar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; } "
                                             "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                                  .arg(themeColor(Theme::Role::SurfaceContainerHighest).name(),
                                       themeColor(Theme::Role::Primary).name()));
    m_usageText->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
    rebuild();
}

// May be called as often as needed: it starts a load only in documents mode, when signed in, with
// nothing loaded and no load under way. A QCoro task runs at once up to its first wait, so
// m_loading is already true when this returns and a second call does nothing. While loaded() stays
// false after a failure, the next call tries again.
void DocsScreen::_shown()
{
    if (LibraryMode::docs().value() && AuthService::instance().isSignedIn()
        && !DocsApi::instance().loaded() && !m_loading)
        fireAndForget(_load(), "DocsScreen");
}

// Clears the old error before the first rebuild(), so a retry swaps the error view for the spinner
// or the list. The outcome waits in a local variable until the screen is known to exist. m_error
// holds a translation key, not finished text, which lets rebuild() show it in whichever language
// is current.
QCoro::Task<> DocsScreen::_load()
{
    QPointer<DocsScreen> self(this);
    m_loading = true;
    m_error.reset();
    rebuild();
    std::optional<QString> failure;
    try {
        auto refreshing = DocsApi::instance().refresh();
        co_await std::move(refreshing);
    } catch (const DocsError &e) {
        failure = errorKey(e.code());
    } catch (const std::exception &) {
        failure = QStringLiteral("load_error");
    }
    // The screen may have been closed during the wait; from here on members are written, so this
    // test has to come first.
    if (!self)
        co_return;
    m_error = failure;
    m_loading = false;
    rebuild();
}

// Sets every visible part from the current state and replaces all cards, so it can be called after
// any change and in any order. It starts no loading itself.
void DocsScreen::rebuild()
{
    const bool signedIn = AuthService::instance().isSignedIn();
    const DocsApi &api = DocsApi::instance();
    m_body->setCurrentWidget(signedIn ? m_signedIn : m_signedOut);
    m_refresh->setVisible(signedIn);
    // Disabled during a load so that a second press cannot start another one alongside it.
    m_refresh->setEnabled(!m_loading);
    m_fab->setVisible(signedIn && !m_uploading);
    m_fab->raise();
    placeFab();

    m_uploadLabel->setVisible(m_uploading.has_value());
    m_uploadBar->setVisible(m_uploading.has_value());
    if (m_uploading)
        m_uploadLabel->setText(loc(QStringLiteral("docs_uploading"), {*m_uploading}));

    // The test for a positive quota avoids a division by zero. Using 30 of 120 gives 0.25 and a
    // bar value of 250. Without the clamp, usage above the quota would give a value beyond 1000,
    // which QProgressBar ignores, leaving the old value in place.
    const double fraction = api.quota() > 0
                                ? std::clamp(double(api.used()) / double(api.quota()), 0.0, 1.0)
                                : 0.0;
    m_usageBar->setValue(int(fraction * 1000));
    m_usageText->setText(loc(QStringLiteral("docs_usage"), {formatBytes(api.used()), formatBytes(api.quota())}));
    m_usageBar->setAccessibleName(m_usageText->text());

    // The order of these cases matters. The spinner appears only while nothing has been loaded, so
    // a refresh keeps the present list in view. The error comes before the empty case, or a failed
    // first load would tell the user they have no documents.
    if (m_loading && !api.loaded()) {
        m_content->setCurrentIndex(0);
    } else if (m_error) {
        m_errorText->setText(loc(*m_error));
        m_content->setCurrentWidget(m_errorView);
    } else if (api.docs().isEmpty()) {
        m_content->setCurrentWidget(m_emptyView);
    } else {
        m_content->setCurrentWidget(m_scroll);
    }

    // takeAt() hands over the layout item but not the widget in it, so both are disposed of
    // separately. The stretch at the end has no widget, hence the null test. deleteLater() keeps a
    // card valid for any handler of its own that is still running.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide(); // gone from the screen now, not when the event loop deletes it
            w->deleteLater();
        }
        delete item;
    }
    // The handlers below keep copies of the uid or document, not the loop's reference, because
    // they run long after the loop and the list may have changed by then.
    QPointer<DocsScreen> self(this);
    for (const UserDoc &doc : api.docs()) {
        auto open = [self, uid = doc.uid] {
            if (self)
                DocReaderScreen::open(self, uid, 0);
        };
        auto menu = [self, doc](QPoint at) {
            if (!self)
                return;
            // The menu belongs to the screen and not to the card, so it survives a rebuild() that
            // removes the card while the menu is open. popup() returns at once, and the menu
            // deletes itself when closed.
            auto *m = new QMenu(self);
            m->setObjectName(QStringLiteral("doc_card_menu"));
            m->setAttribute(Qt::WA_DeleteOnClose);
            QAction *rename = m->addAction(Icons::icon(QStringLiteral("edit"), themeColor(Theme::Role::OnSurface), 20),
                                           loc(QStringLiteral("study_rename")));
            rename->setObjectName(QStringLiteral("study_rename"));
            QAction *remove = m->addAction(Icons::icon(QStringLiteral("delete"), themeColor(Theme::Role::OnSurface), 20),
                                           loc(QStringLiteral("delete")));
            remove->setObjectName(QStringLiteral("delete"));
            QObject::connect(rename, &QAction::triggered, self, [self, doc] {
                if (self)
                    fireAndForget(self->_rename(doc), "DocsScreen");
            });
            QObject::connect(remove, &QAction::triggered, self, [self, doc] {
                if (self)
                    fireAndForget(self->_delete(doc), "DocsScreen");
            });
            m->popup(at);
        };
        m_listLayout->addWidget(new DocCard(doc, open, menu, m_list));
    }
    // Takes up the spare height, so that a few cards stay at the top instead of spreading over the
    // view.
    m_listLayout->addStretch(1);
}

void DocsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFab();
}

void DocsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeFab();
}

// Needed after each change of the screen's or button's size, hence the calls from resizeEvent(),
// showEvent() and rebuild(). The button sits 16 pixels from the right and bottom edges: on a 400
// by 700 screen, a 150 by 48 button goes to x = 400 - 150 - 16 = 234 and y = 700 - 48 - 16 = 636.
// raise() keeps it above the list.
void DocsScreen::placeFab()
{
    m_fab->adjustSize();
    const QSize s = m_fab->sizeHint().expandedTo(QSize(0, 48));
    m_fab->setGeometry(width() - s.width() - 16, height() - s.height() - 16, s.width(), s.height());
    m_fab->raise();
}

// Takes the document by value, so the coroutine has its own copy through both waits. Cancelling
// and entering only spaces both leave the title alone. No member is used after the first wait,
// which is why there is no QPointer here; the list is redrawn through DocsApi::changed.
QCoro::Task<> DocsScreen::_rename(UserDoc doc)
{
    auto asking = askText(this, loc(QStringLiteral("study_rename")), doc.title, QStringLiteral("docs_title_hint"));
    const std::optional<QString> typed = co_await std::move(asking);
    if (!typed || typed->trimmed().isEmpty())
        co_return;
    try {
        auto renaming = DocsApi::instance().rename(doc, typed->trimmed());
        co_await std::move(renaming);
    } catch (const std::exception &) {
        // The list keeps the old title; nothing else to say.
    }
}

// Like _rename(), works on its own copy and touches no member after the question is answered. The
// card is not removed here but by the rebuild() that follows DocsApi::changed.
QCoro::Task<> DocsScreen::_delete(UserDoc doc)
{
    auto asking = askConfirm(this, loc(QStringLiteral("docs_delete_title")),
                             loc(QStringLiteral("docs_delete_body"), {doc.title}), QStringLiteral("delete"));
    const bool yes = co_await std::move(asking);
    if (!yes)
        co_return;
    try {
        auto removing = DocsApi::instance().remove(doc);
        co_await std::move(removing);
    } catch (const std::exception &) {
        // The document stays listed as it was.
    }
}

QCoro::Task<> DocsScreen::_pickAndUpload()
{
    QPointer<DocsScreen> self(this);
    const QString path = filePicker()(this);
    // The file dialog runs its own event loop, during which the screen can be destroyed, so self
    // is tested before uploadFile() is called on it.
    if (path.isEmpty() || !self)
        co_return;
    auto uploading = uploadFile(path);
    co_await std::move(uploading);
}

// Goes through check, read, send and result in that order, with m_uploading set from just before
// the read until the sending has ended. Each failure becomes a code that showRefusal() explains.
QCoro::Task<> DocsScreen::uploadFile(QString path)
{
    QPointer<DocsScreen> self(this);
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A missing file counts as size 0. Unless its type or the quota already refuses it, it goes on
    // to the open() below and ends there as upload_failed.
    const qint64 size = info.exists() ? info.size() : 0;
    DocsApi &api = DocsApi::instance();
    if (const auto code = refusal(info.suffix(), size, api.used(), api.quota())) {
        // The report is not awaited, so the dialog appears without waiting for it to finish.
        fireAndForget(api.report(name, size, *code), "DocsScreen");
        showRefusal(*code, name, size);
        co_return;
    }
    // Besides naming the file in the label, a set m_uploading makes rebuild() hide the upload
    // button, so it cannot start a second upload meanwhile.
    m_uploading = name;
    // An empty range makes the bar show endless movement, until the first progress call below
    // gives it a real one.
    m_uploadBar->setRange(0, 0);
    rebuild();
    std::optional<QString> failure;
    std::optional<UserDoc> added;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("upload_failed");
    } else {
        QByteArray bytes = file.readAll();
        file.close();
        // The upload can go on reporting after the screen and its bar are gone, so the callback
        // holds a guarded pointer and not this.
        QPointer<QProgressBar> bar = m_uploadBar;
        auto progress = [bar](qint64 sent, qint64 total) {
            if (!bar)
                return;
            bar->setRange(0, 1000);
            // Works in 64-bit whole numbers: 3,000,000 of 12,000,000 bytes gives 250. A total of 0
            // is raised to 1 to avoid a division by zero.
            bar->setValue(int(1000 * sent / std::max<qint64>(total, 1)));
        };
        try {
            auto sending = api.upload(name, std::move(bytes), progress);
            added = co_await std::move(sending);
        } catch (const std::exception &e) {
            failure = codeOf(e, QStringLiteral("upload_failed"));
        }
    }
    if (!self)
        co_return;
    // Reset before any message, so the progress display is gone and the upload button is back when
    // the result appears.
    m_uploading.reset();
    rebuild();
    if (failure) {
        showRefusal(*failure, name, size);
    } else if (added && added->hasText()) {
        // Copied out because the button in the message may be pressed after this coroutine and its
        // added document have ended. Only a document with text offers to open; one without gets a
        // plain notice.
        const QString uid = added->uid;
        Snackbar::show(this, loc(QStringLiteral("docs_uploaded"), {added->title, QString::number(added->pages)}),
                       0ms, loc(QStringLiteral("study_open")), [self, uid] {
                           if (self)
                               DocReaderScreen::open(self, uid, 0);
                       });
    } else if (added) {
        Snackbar::show(this, loc(QStringLiteral("docs_no_text")));
    }
}

// Explains both files refused before sending and uploads that failed. Usage is read afresh from
// DocsApi, so the free space quoted is current when the dialog is built.
void DocsScreen::showRefusal(const QString &code, const QString &name, qint64 size)
{
    const DocsApi &api = DocsApi::instance();
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("docs_rejected"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(loc(QStringLiteral("docs_rejected")));
    dialog->setMinimumWidth(340);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto *heading = new QLabel(loc(QStringLiteral("docs_rejected")), dialog);
    heading->setProperty("role", QStringLiteral("title"));
    column->addWidget(heading);
    auto *body = new QLabel(refusalText(code, name, size, api.used(), api.quota()), dialog);
    body->setObjectName(QStringLiteral("docs_rejected_body"));
    body->setWordWrap(true);
    column->addWidget(body);
    auto *ok = new QPushButton(loc(QStringLiteral("ok")), dialog);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    column->addWidget(ok, 0, Qt::AlignRight);
    // Gives the navigator a way to dismiss the dialog that acts just like Escape.
    AppNavigator::registerOverlay(dialog, [dialog] { dialog->reject(); });
    // open() shows the dialog as window-modal and returns at once, unlike exec(), so the calling
    // coroutine is not held up. The dialog deletes itself on closing.
    dialog->open();
}

} // namespace lumora
