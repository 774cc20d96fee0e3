/*
 * Shows one logged search, with its details and scored results, and lets an admin mark a result as
 * the expected one. load() fetches the entry into m_entry or an error code into m_error, and
 * render() rebuilds the whole content from those fields. markExpected() asks for confirmation,
 * sends the choice and loads again, so what is shown comes from the service. load() and
 * markExpected() are coroutines that can outlive the screen, so they check a guarded pointer after
 * each wait.
 */
#include "admin_entry_screen.h"

#include "admin_screen.h"
#include "components/ask_dialog.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/service_error.h"
#include "services/admin_api.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/busy_indicator.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/snackbar.h"
#include "widgets/title_bar.h"
#include "widgets/wrap_label.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Made without a parent; the layout it is added to gives it one. The role property is there for
// the style to match on.
QLabel *roleLabel(const QString &text, const char *role)
{
    auto *label = new WrapLabel(text);
    label->setProperty("role", QString::fromLatin1(role));
    return label;
}

// Empties a layout at any depth. takeAt() hands over the item, which must be deleted here, while a
// widget inside it needs its own deletion. A nested layout is its own item, so the final delete
// covers it, and a stretch is just an item with nothing inside.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

// The name serves as both object name and style selector, which keeps the border and fill off the
// labels inside. It must therefore be usable as a selector. The colours are fixed when the panel
// is built.
QWidget *panel(Theme::Role fill, const QString &name)
{
    auto *c = new QWidget;
    c->setObjectName(name);
    c->setAttribute(Qt::WA_StyledBackground);
    c->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border: 1px solid %3; "
                                    "border-radius: 12px; }")
                         .arg(name, themeColor(fill).name(),
                              themeColor(Theme::Role::OutlineVariant).name()));
    return c;
}

// "◆ har 80%, iubire 41%": the themes the search recognised, with their scores.
QString themesLine(const QJsonArray &themes)
{
    // An empty array would leave the mark alone on the line, so render() checks for themes before
    // calling this.
    QStringList parts;
    for (const QJsonValue &t : themes) {
        const QJsonObject o = t.toObject();
        parts << AdminFormat::text(o.value(QLatin1String("id"))) + QLatin1Char(' ') +
                     AdminFormat::percent(o.value(QLatin1String("score")));
    }
    return QStringLiteral("◆ ") + parts.join(QStringLiteral(", "));
}

} // namespace

AdminEntryScreen::AdminEntryScreen(qint64 id, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
{
    setObjectName(QStringLiteral("AdminEntryScreen"));
    // Takes the focus when pushed, so its keys act while it is on top.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = new TitleBar(this);
    m_back = new QPushButton(m_title);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setProperty("variant", QStringLiteral("text"));
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_title->setLeading(m_back);
    connect(m_back, &QPushButton::clicked, this, [this] { AppNavigator::pop(this); });
    layout->addWidget(m_title);

    auto *content = new QWidget;
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(16, 12, 16, 16);
    m_content->setSpacing(8);
    auto *area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    layout->addWidget(area, 1);

    // Limited to this screen and its children, so Escape does not pop it while the focus is
    // elsewhere.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape),
                                 this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { AppNavigator::pop(this); });
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        retranslate();
        // The texts in the content are translated while they are built, so a new language means
        // building them again. This uses the entry already loaded and sends no request.
        render();
    });
    retranslate();
    // Comes last because load() can call render(), which needs m_content to exist.
    fireAndForget(load(), "[AdminEntryScreen]");
}

AdminEntryScreen *AdminEntryScreen::open(QWidget *context, qint64 id)
{
    auto *screen = new AdminEntryScreen(id);
    AppNavigator::push(context, screen);
    return screen;
}

// Covers only the fixed title bar; the scrolled content gets its texts in render().
void AdminEntryScreen::retranslate()
{
    m_title->setTitle(loc(QStringLiteral("adm_entry_title")));
    m_back->setIcon(Icons::icon(QStringLiteral("arrow_back"), themeColor(Theme::Role::OnSurface)));
    m_back->setToolTip(loc(QStringLiteral("back")));
    m_back->setAccessibleName(loc(QStringLiteral("back")));
}

QCoro::Task<> AdminEntryScreen::load()
{
    QPointer<AdminEntryScreen> self(this);
    // Numbers each load so that only the newest may change the screen. If load 1 is still waiting
    // when load 2 starts, the answer to 1 finds m_request at 2 and is dropped.
    const int request = ++m_request;
    m_loading = true;
    // The waiting state is drawn only when there is nothing to show yet; a reload keeps the
    // present entry on screen until the answer comes.
    if (!m_entry)
        render();
    try {
        auto asked = AdminApi::instance().entry(m_id, this);
        QJsonObject entry = co_await std::move(asked);
        // The pointer is tested first, since reading m_request on a destroyed screen would be
        // invalid.
        if (!self || request != m_request)
            co_return;
        m_entry = std::move(entry);
        m_error.reset();
    } catch (const ServiceError &e) {
        if (!self || request != m_request)
            co_return;
        // m_entry is left alone. render() shows the error only when there is no entry, so a failed
        // reload keeps the earlier one visible.
        m_error = e.code();
    }
    m_loading = false;
    render();
}

// Takes the result by value, because the coroutine goes on after the click handler and its copy
// are done. It reads m_entry without a check: the buttons that lead here exist only once an entry
// has been rendered.
QCoro::Task<> AdminEntryScreen::markExpected(QJsonObject result)
{
    QPointer<AdminEntryScreen> self(this);
    const QString query = AdminFormat::text(m_entry->value(QLatin1String("query")));
    const QString label = AdminFormat::text(result.value(QLatin1String("label")));
    auto asking = askConfirm(this, loc(QStringLiteral("adm_test_title")),
                             loc(QStringLiteral("adm_test_confirm"), {query, label}),
                             QStringLiteral("adm_test_add"), false);
    const bool confirmed = co_await std::move(asking);
    // The screen may have been closed while the question was open, so this check comes before any
    // use of its members.
    if (!self || !confirmed)
        co_return;
    try {
        auto adding = AdminApi::instance().addTest(m_id, AdminFormat::text(result.value(QLatin1String("ref"))));
        const QString testLabel = co_await std::move(adding);
        if (!self)
            co_return;
        Snackbar::show(this, loc(QStringLiteral("adm_test_added"), {testLabel}));
        // The entry is fetched again instead of being edited here, so the test box and the check
        // mark follow what the service stored.
        fireAndForget(load(), "[AdminEntryScreen]");
    } catch (const ServiceError &e) {
        if (self)
            Snackbar::show(this, adminErrorText(e.code()));
    }
}

// Rebuilds the content from scratch in one of three states: waiting for a first entry, failed
// without one, or showing the entry. The order of the checks matters, since everything after them
// reads m_entry.
void AdminEntryScreen::render()
{
    clearLayout(m_content);
    if (!m_entry && m_loading) {
        auto *busy = new BusyIndicator;
        busy->setObjectName(QStringLiteral("adm_loading"));
        m_content->addWidget(busy, 0, Qt::AlignHCenter);
        m_content->addStretch();
        return;
    }
    if (!m_entry) {
        // Falls back to the "server" code when no error has been recorded.
        auto *error = roleLabel(adminErrorText(m_error.value_or(QStringLiteral("server"))), "body");
        error->setObjectName(QStringLiteral("adm_error"));
        m_content->addWidget(error);
        m_content->addStretch();
        return;
    }
    const QJsonObject &e = *m_entry;
    auto *question = new WrapLabel(AdminFormat::text(e.value(QLatin1String("query"))));
    question->setObjectName(QStringLiteral("adm_query"));
    question->setFont(Theme::instance().font(18, QFont::DemiBold));
    question->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_content->addWidget(question);

    // Collects the details as separate pieces joined by dots at the end, so an optional piece that
    // is left out leaves no stray separator.
    QStringList info;
    info << AdminFormat::entryTime(AdminFormat::text(e.value(QLatin1String("created_at"))));
    // Either value may be empty; trimming removes the space that would then be left at one end.
    info << (AdminFormat::text(e.value(QLatin1String("platform"))) + QLatin1Char(' ') +
             AdminFormat::text(e.value(QLatin1String("app_ver"))))
                .trimmed();
    info << AdminFormat::text(e.value(QLatin1String("ms"))) + QStringLiteral(" ms");
    info << loc(QStringLiteral("adm_shown_total"), {AdminFormat::text(e.value(QLatin1String("shown"))),
                                                     AdminFormat::text(e.value(QLatin1String("total")))});
    // A missing key and an explicit null are different things in Qt's JSON, and both mean there is
    // no scope to show.
    if (e.contains(QLatin1String("scope")) && !e.value(QLatin1String("scope")).isNull())
        info << AdminFormat::text(e.value(QLatin1String("scope")));
    const QJsonArray themes = e.value(QLatin1String("themes")).toArray();
    if (!themes.isEmpty())
        info << themesLine(themes);
    const QStringList periods = AdminFormat::texts(e.value(QLatin1String("periods")));
    if (!periods.isEmpty())
        info << QStringLiteral("⏳ ") + periods.join(QStringLiteral(", "));
    auto *infoLine = roleLabel(info.join(QStringLiteral(" · ")), "label");
    infoLine->setObjectName(QStringLiteral("adm_info"));
    m_content->addWidget(infoLine);

    const QJsonArray events = e.value(QLatin1String("events")).toArray();
    if (!events.isEmpty()) {
        QStringList parts;
        for (const QJsonValue &v : events) {
            const QJsonObject ev = v.toObject();
            QString part = AdminFormat::text(ev.value(QLatin1String("event")));
            const QString detail = AdminFormat::text(ev.value(QLatin1String("detail")));
            // An event without a detail appears as its bare name, without empty brackets.
            if (!detail.isEmpty())
                part += QStringLiteral(" (") + detail + QLatin1Char(')');
            parts << part;
        }
        auto *line = roleLabel(loc(QStringLiteral("adm_events"), {parts.join(QStringLiteral(", "))}), "body");
        line->setObjectName(QStringLiteral("adm_events"));
        m_content->addWidget(line);
    }

    // toObject() gives an empty object for null or a missing key, so whether a test exists is
    // decided by isObject() below and not by what this holds.
    const QJsonObject test = e.value(QLatin1String("test")).toObject();
    const bool inTest = e.value(QLatin1String("test")).isObject();
    if (inTest) {
        auto *box = panel(Theme::Role::PrimaryContainer, QStringLiteral("adm_in_test"));
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(12, 8, 12, 8);
        auto *icon = new QLabel(box);
        icon->setPixmap(Icons::pixmap(QStringLiteral("checklist"), 20,
                                      themeColor(Theme::Role::OnPrimaryContainer)));
        row->addWidget(icon);
        auto *text = new WrapLabel(loc(QStringLiteral("adm_in_test"),
                                       {AdminFormat::text(test.value(QLatin1String("label")))}),
                                   box);
        // The colour goes in through the palette because the panel's style rule names only the
        // panel and does not reach this label.
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, themeColor(Theme::Role::OnPrimaryContainer));
        text->setPalette(pal);
        row->addWidget(text, 1);
        m_content->addWidget(box);
    }

    m_content->addWidget(roleLabel(loc(QStringLiteral("adm_results_hint")), "label"));

    // A position beyond this count was found but not shown to the user. With 10 shown, result 10
    // gets the normal panel and result 11 the hidden one. A missing count reads as 0, which makes
    // every result with a positive position hidden.
    const double shown = e.value(QLatin1String("shown")).toDouble();
    const QString testRef = inTest ? AdminFormat::text(test.value(QLatin1String("ref"))) : QString();
    for (const QJsonValue &v : e.value(QLatin1String("results")).toArray()) {
        const QJsonObject r = v.toObject();
        const bool hidden = r.value(QLatin1String("pos")).toDouble() > shown;
        // The two object names keep the shown and hidden panels apart, and each also serves as the
        // selector in panel().
        auto *box = panel(hidden ? Theme::Role::SurfaceContainerHighest : Theme::Role::SurfaceContainerLow,
                          hidden ? QStringLiteral("adm_result_hidden") : QStringLiteral("adm_result"));
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(12, 8, 6, 8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(AdminFormat::text(r.value(QLatin1String("pos"))) + QStringLiteral(". ") +
                                     AdminFormat::text(r.value(QLatin1String("label"))) +
                                     QStringLiteral("  ·  ") + AdminFormat::percent(r.value(QLatin1String("score"))),
                                 box);
        title->setFont(Theme::instance().font(15, QFont::DemiBold));
        texts->addWidget(title);
        auto *verse = new ElidedLabel(AdminFormat::text(r.value(QLatin1String("text"))), 3, box);
        texts->addWidget(verse);
        texts->addWidget(roleLabel(loc(QStringLiteral("adm_score_parts"),
                                       {AdminFormat::percent(r.value(QLatin1String("dense"))),
                                        AdminFormat::text(r.value(QLatin1String("overlap"))),
                                        AdminFormat::texts(r.value(QLatin1String("via"))).join(QLatin1Char('+'))}),
                                   "label"));
        row->addLayout(texts, 1);
        // inTest is part of the condition because testRef is empty without a test, and an empty
        // text would match a result whose own reference is empty.
        const bool expected = inTest && testRef == AdminFormat::text(r.value(QLatin1String("ref")));
        auto *mark = new QPushButton(box);
        mark->setObjectName(QStringLiteral("adm_test_add"));
        // Unfilled: a check in the primary colour on a primary fill would not show.
        mark->setProperty("variant", QStringLiteral("text"));
        // Keeps the expected state on the button as a property, beside its icon and its checked
        // state.
        mark->setProperty("expected", expected);
        mark->setFlat(true);
        mark->setCursor(Qt::PointingHandCursor);
        mark->setIcon(Icons::icon(expected ? QStringLiteral("check_circle") : QStringLiteral("check_circle_outline"),
                                  themeColor(expected ? Theme::Role::Primary : Theme::Role::OnSurfaceVariant)));
        mark->setIconSize(QSize(24, 24));
        mark->setToolTip(loc(QStringLiteral("adm_test_add")));
        // The result's label is added because the buttons all share one icon text, and a screen
        // reader could not tell them apart otherwise.
        mark->setAccessibleName(loc(QStringLiteral("adm_test_add")) + QStringLiteral(": ") +
                                AdminFormat::text(r.value(QLatin1String("label"))));
        mark->setCheckable(true);
        mark->setChecked(expected);
        // A checkable button flips itself before clicked is sent, so the handler first puts the
        // old state back. setChecked() does not send clicked, so this cannot loop. The result is
        // captured by value, since the loop variable is long gone when the click comes.
        connect(mark, &QPushButton::clicked, this, [this, r, mark, expected] {
            mark->setChecked(expected); // moves only when the service says so
            fireAndForget(markExpected(r), "[AdminEntryScreen]");
        });
        row->addWidget(mark, 0, Qt::AlignTop);
        m_content->addWidget(box);
    }
    // Takes up the spare height, so a short list stays at the top instead of being spread out.
    m_content->addStretch();
}

} // namespace lumora
