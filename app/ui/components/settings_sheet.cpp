/*
 * Builds the content of the settings sheet and keeps it in step with the language, the theme, the
 * signed-in user and the search-log setting. The constructor creates the widgets without most of
 * their texts; retranslate and rebuildRoles then fill them in and run again on each change signal.
 * Openers registered through SettingsLinks sit in one shared static object and decide which role
 * rows and whether the update button exist. The version arrives asynchronously and replaces a
 * placeholder.
 */
#include "settings_sheet.h"

#include "app_sheet.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/auth_service.h"
#include "services/search_log.h"
#include "theme/theme.h"
#include "widgets/icons.h"
#include "widgets/list_row.h"
#include "widgets/snackbar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace lumora {

namespace {

struct Links
{
    SettingsLinks::Opener knowledge;
    SettingsLinks::Opener admin;
    SettingsLinks::UpdateCheck updateCheck;
};

// The object is created on first use, so an owner may register at any point, even during static
// initialisation. The accessors hand out references into it, which stay valid while the program
// runs.
Links &links()
{
    static Links l;
    return l;
}

QLabel *label(const QString &name, const QString &role, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setProperty("role", role);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

} // namespace

void SettingsLinks::setKnowledge(Opener open)
{
    links().knowledge = std::move(open);
}

void SettingsLinks::setAdmin(Opener open)
{
    links().admin = std::move(open);
}

void SettingsLinks::setUpdateCheck(UpdateCheck check)
{
    links().updateCheck = std::move(check);
}

const SettingsLinks::Opener &SettingsLinks::knowledge()
{
    return links().knowledge;
}

const SettingsLinks::Opener &SettingsLinks::admin()
{
    return links().admin;
}

const SettingsLinks::UpdateCheck &SettingsLinks::updateCheck()
{
    return links().updateCheck;
}

SettingsSheet::SettingsSheet(AppSheet *sheet)
    : m_sheet(sheet)
{
    setObjectName(QStringLiteral("SettingsSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(12);

    m_title = label(QStringLiteral("settings_title"), QStringLiteral("headline"), this);
    column->addWidget(m_title);

    m_languageLabel = label(QStringLiteral("language"), QStringLiteral("label"), this);
    column->addWidget(m_languageLabel);
    auto *segments = new QWidget(this);
    auto *segLayout = new QHBoxLayout(segments);
    segLayout->setContentsMargins(0, 0, 0, 0);
    segLayout->setSpacing(0);
    // A button group is exclusive by default, so checking one language unchecks the other.
    auto *group = new QButtonGroup(segments);
    const auto languageButton = [&](const char *name, const QString &text, const char *variant,
                                    const QString &language) {
        // The language names stay in their own language, whatever the interface speaks.
        auto *b = new QPushButton(text, segments);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty("variant", QString::fromLatin1(variant));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        group->addButton(b);
        segLayout->addWidget(b);
        // A click on the language already in use changes nothing; otherwise the languageChanged
        // connection below refreshes the texts.
        connect(b, &QPushButton::clicked, this, [language] {
            if (Localization::instance().language() != language)
                Localization::instance().setLanguage(language);
        });
        return b;
    };
    m_romanian = languageButton("lang_ro", QStringLiteral("Română"), "segment-left",
                                QStringLiteral("ro"));
    m_english = languageButton("lang_en", QStringLiteral("English"), "segment-right",
                               QStringLiteral("en"));
    segLayout->addStretch(1);
    column->addWidget(segments);

    m_roles = new QWidget(this);
    m_roles->setObjectName(QStringLiteral("settings_roles"));
    m_rolesLayout = new QVBoxLayout(m_roles);
    m_rolesLayout->setContentsMargins(0, 0, 0, 0);
    m_rolesLayout->setSpacing(8);
    column->addWidget(m_roles);

    auto *logRow = new QHBoxLayout;
    logRow->setSpacing(12);
    auto *logTexts = new QVBoxLayout;
    logTexts->setSpacing(2);
    m_logSwitch = new QCheckBox(this);
    m_logSwitch->setObjectName(QStringLiteral("searchlog_switch"));
    m_logSwitch->setCursor(Qt::PointingHandCursor);
    logTexts->addWidget(m_logSwitch);
    m_logBody = label(QStringLiteral("searchlog_body"), QString(), this);
    m_logBody->setContentsMargins(26, 0, 0, 0);
    logTexts->addWidget(m_logBody);
    logRow->addLayout(logTexts, 1);
    column->addLayout(logRow);
    // The initial state is set before toggled is connected, so opening the sheet does not write
    // the setting back.
    m_logSwitch->setChecked(SearchLog::enabled().value());
    connect(&SearchLog::enabled(), &ValueNotifier::valueChanged, m_logSwitch, [this] {
        // Without the blocker, a change coming from SearchLog would fire toggled and be sent to
        // SearchLog::set once more.
        const QSignalBlocker quiet(m_logSwitch);
        m_logSwitch->setChecked(SearchLog::enabled().value());
    });
    connect(m_logSwitch, &QCheckBox::toggled, this,
            [](bool on) { fireAndForget(SearchLog::set(on), "searchlog"); });

    column->addWidget(divider());

    auto *versionRow = new QHBoxLayout;
    versionRow->setSpacing(12);
    m_versionIcon = new QLabel(this);
    versionRow->addWidget(m_versionIcon);
    m_version = label(QStringLiteral("settings_version"), QStringLiteral("body"), this);
    versionRow->addWidget(m_version, 1);
    // This is decided once, at construction: a check registered later appears the next time the
    // sheet is built. Without one m_checkUpdate stays null, which retranslate tests for.
    if (SettingsLinks::updateCheck()) {
        m_checkUpdate = new QPushButton(this);
        m_checkUpdate->setObjectName(QStringLiteral("settings_check_update"));
        m_checkUpdate->setProperty("variant", QStringLiteral("text"));
        m_checkUpdate->setCursor(Qt::PointingHandCursor);
        versionRow->addWidget(m_checkUpdate);
        connect(m_checkUpdate, &QPushButton::clicked, this,
                [this] { fireAndForget(checkForUpdate(), "update"); });
    }
    column->addLayout(versionRow);
    column->addStretch(1);

    // Both calls need the widgets and layouts created above, so they come after all of them.
    retranslate();
    rebuildRoles();
    // The role rows take their texts and icons when they are created, so they are rebuilt rather
    // than updated, here and on a theme change.
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        retranslate();
        rebuildRoles();
    });
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        retranslate();
        rebuildRoles();
    });
    connect(&AuthService::instance(), &AuthService::changed, this, &SettingsSheet::rebuildRoles);
    fireAndForget(loadVersion(), "version");
}

QWidget *SettingsSheet::divider()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                            .arg(themeColor(Theme::Role::OutlineVariant).name()));
    return line;
}

// Also runs on a theme change, because the font, the text colour and the icon pixmap set here are
// fixed values taken from the current theme. Any language other than "en" shows Romanian as the
// chosen one.
void SettingsSheet::retranslate()
{
    m_title->setText(loc(QStringLiteral("settings")));
    m_languageLabel->setText(loc(QStringLiteral("language")));
    const bool english = Localization::instance().language() == QLatin1String("en");
    // An exclusive group refuses to uncheck its current button. Going from Romanian to English,
    // the first call is therefore ignored and the second one unchecks Romanian, so the loop must
    // read isChecked after both.
    m_romanian->setChecked(!english);
    m_english->setChecked(english);
    for (QPushButton *b : {m_romanian, m_english}) {
        b->setProperty("active", b->isChecked());
        b->setAccessibleName(loc(QStringLiteral("language")) + QStringLiteral(": ") + b->text());
        // Qt does not re-evaluate style sheet selectors when a dynamic property changes;
        // unpolishing and polishing makes the new "active" value show.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
    m_logSwitch->setText(loc(QStringLiteral("searchlog_title")));
    m_logSwitch->setAccessibleDescription(loc(QStringLiteral("searchlog_body")));
    m_logBody->setText(loc(QStringLiteral("searchlog_body")));
    m_logBody->setFont(Theme::instance().font(13));
    m_logBody->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
    m_versionIcon->setPixmap(
        Icons::pixmap(QStringLiteral("system_update"), 22, themeColor(Theme::Role::OnSurfaceVariant)));
    showVersion();
    if (m_checkUpdate) {
        m_checkUpdate->setText(loc(QStringLiteral("settings_check_update")));
        m_checkUpdate->setAccessibleName(m_checkUpdate->text());
    }
}

// Throws away the rows and builds them again from the current user. A row needs both the role and
// a registered opener, and with no user neither row is shown.
void SettingsSheet::rebuildRoles()
{
    // takeAt hands over the layout item but not its widget, so each is deleted on its own. The
    // widget goes through deleteLater because a rebuild may be running while one of its signals is
    // still being handled.
    while (QLayoutItem *item = m_rolesLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const auto &user = AuthService::instance().user();
    struct Entry
    {
        bool shown;
        const SettingsLinks::Opener &open;
        QString name;
        QString icon;
        QString sub;
    };
    const Entry entries[] = {
        {user && user->isEditor(), SettingsLinks::knowledge(), LKEY("settings_know"),
         QStringLiteral("hub"), LKEY("settings_know_sub")},
        {user && user->isAdmin(), SettingsLinks::admin(), LKEY("settings_admin"),
         QStringLiteral("admin_panel_settings"), LKEY("settings_admin_sub")},
    };
    for (const Entry &e : entries) {
        if (!e.shown || !e.open)
            continue;
        auto *row = listRow(e.name, e.icon, loc(e.name), loc(e.sub), false,
                            QStringLiteral("chevron_right"), m_roles);
        // The click handler outlives this loop and its entries, so it keeps its own copy of the
        // opener.
        const SettingsLinks::Opener open = e.open;
        connect(row, &QPushButton::clicked, this, [this, open] {
            // The window is looked up while this widget is still in place, then the sheet is
            // dismissed, and only then does the new screen open over that window.
            QWidget *window = this->window();
            if (m_sheet)
                m_sheet->dismiss();
            open(window);
        });
        m_rolesLayout->addWidget(row);
    }
    // Old rows waiting for deletion have already left the layout, so the count covers new rows
    // only; an empty section is hidden.
    m_roles->setVisible(m_rolesLayout->count() > 0);
}

// Shows an ellipsis until loadVersion has stored the version. Reading the stored text lets a
// language change redraw the line without loading again.
void SettingsSheet::showVersion()
{
    m_version->setText(loc(QStringLiteral("settings_version"),
                           {m_versionText ? *m_versionText : QStringLiteral("…")}));
}

QCoro::Task<> SettingsSheet::loadVersion()
{
    // The sheet can close while the version is loading; the guarded pointer tells whether the
    // members may still be touched after the wait.
    QPointer<SettingsSheet> self(this);
    auto awaited = SearchLog::version();
    const QString version = co_await std::move(awaited);
    if (!self)
        co_return;
    m_versionText = version;
    showVersion();
}

// Only the window is used after the wait, not this widget, so the "up to date" message can still
// appear when the sheet was closed meanwhile. It is shown only when the check yields false.
QCoro::Task<> SettingsSheet::checkForUpdate()
{
    QPointer<QWidget> window = this->window();
    auto awaited = SettingsLinks::updateCheck()(window);
    const bool offered = co_await std::move(awaited);
    if (!offered && window)
        Snackbar::show(window, loc(QStringLiteral("settings_up_to_date")));
}

// The profile refresh is started without being awaited, so it does not delay the sheet; a change
// signalled by AuthService rebuilds the role rows in place.
QCoro::Task<> showSettingsSheet(QWidget *context)
{
    // Roles given or taken on the server show while the sheet is open.
    fireAndForget(AuthService::instance().refreshProfile(), "profile");
    auto awaited = showAppSheet(
        context, [](AppSheet *sheet) -> QWidget * { return new SettingsSheet(sheet); }, true);
    co_await std::move(awaited);
}

} // namespace lumora
