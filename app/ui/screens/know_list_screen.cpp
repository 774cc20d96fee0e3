/*
 * Shows the knowledge documents as cards and opens the fitting editor when one is clicked.
 * reload() drives the screen: it puts up a spinner, awaits the service, then fills the scroll area
 * with cards or with an error and a retry button, both through setBody(). The answer is kept in
 * m_docs and a card remembers its index there, so the two have to change together, as they do in
 * showDocs(). m_request numbers the requests so that a late answer to an older one is dropped.
 * When an editor opened from here is destroyed, watch() starts another reload.
 */
#include "know_list_screen.h"

#include "components/know_common.h"
#include "components/settings_sheet.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/chrono_editor_screen.h"
#include "screens/theme_editor_screen.h"
#include "services/know_api.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/busy_indicator.h"
#include "widgets/icons.h"
#include "widgets/title_bar.h"
#include "widgets/wrap_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumora {

namespace {

// A missing or null field gives an empty string. Going through QVariant turns numbers into text
// too, so a count of 12 comes out as "12", while an object or an array comes out empty.
QString text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() || v.isNull() ? QString() : v.toVariant().toString();
}

} // namespace

KnowListScreen::KnowListScreen()
{
    setObjectName(QStringLiteral("KnowListScreen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new TitleBar(this);
    auto *back = knowIconButton(QStringLiteral("arrow_back"), LKEY("back"), bar);
    bar->setLeading(back);
    bar->setTitle(loc(LKEY("ke_title")));
    auto *refresh = knowIconButton(QStringLiteral("refresh"), LKEY("retry"), bar);
    refresh->setObjectName(QStringLiteral("ke_list_reload"));
    bar->addAction(refresh);
    layout->addWidget(bar);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll, 1);

    // A child of the screen that is in no layout, so it floats over the scroll area; resizeEvent()
    // gives it its size and place.
    m_new = new QPushButton(Icons::icon(QStringLiteral("add"), themeColor(Theme::Role::OnPrimaryContainer)),
                            loc(LKEY("ke_new_theme")), this);
    m_new->setObjectName(QStringLiteral("ke_new_theme"));
    m_new->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 16px;"
                                        " padding: 12px 18px; font-weight: 600; }")
                             .arg(themeColor(Theme::Role::PrimaryContainer).name(),
                                  themeColor(Theme::Role::OnPrimaryContainer).name()));
    m_new->raise();

    connect(back, &QPushButton::clicked, this, [this] { AppNavigator::pop(this); });
    connect(refresh, &QPushButton::clicked, this, [this] { fireAndForget(reload(), "KnowList"); });
    connect(m_new, &QPushButton::clicked, this, &KnowListScreen::openNewTheme);
    // Has to come last: reload() runs at once up to its first wait, and its showBusy() already
    // needs m_scroll and m_new.
    fireAndForget(reload(), "KnowList");
}

KnowListScreen *KnowListScreen::open(QWidget *context)
{
    auto *screen = new KnowListScreen;
    AppNavigator::push(context, screen);
    return screen;
}

void KnowListScreen::registerOpener()
{
    // The callback captures nothing, so it does not depend on a screen being alive when it is
    // called.
    SettingsLinks::setKnowledge([](QWidget *context) { open(context); });
}

void KnowListScreen::setBody(QWidget *body)
{
    // takeWidget() hands the old body back to us, so it must be deleted here. It is hidden now but
    // deleted later, because this call can come from the click of the retry button inside that
    // very body.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(body);
    m_new->raise();
}

void KnowListScreen::showBusy()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addStretch(1);
    layout->addWidget(new BusyIndicator(body), 0, Qt::AlignCenter);
    layout->addStretch(1);
    setBody(body);
}

void KnowListScreen::showError(const QString &message)
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addStretch(1);
    auto *label = new WrapLabel(message, body);
    label->setObjectName(QStringLiteral("ke_error"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::Error).name()));
    layout->addWidget(label);
    auto *retry = new QPushButton(loc(LKEY("retry")), body);
    retry->setObjectName(QStringLiteral("retry"));
    connect(retry, &QPushButton::clicked, this, [this] { fireAndForget(reload(), "KnowList"); });
    layout->addWidget(retry, 0, Qt::AlignCenter);
    layout->addStretch(1);
    setBody(body);
}

void KnowListScreen::showDocs(const QJsonArray &docs)
{
    // Stored before the cards are made, since their clicks look entries up here by index.
    m_docs = docs;
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("ke_list"));
    auto *layout = new QVBoxLayout(body);
    // The deep bottom margin lets the last card scroll clear of the floating button, which sits 20
    // pixels above the lower edge.
    layout->setContentsMargins(16, 12, 16, 88);
    layout->setSpacing(10);
    auto *intro = new WrapLabel(loc(LKEY("ke_intro")), body);
    intro->setTextFormat(Qt::PlainText);
    intro->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
    layout->addWidget(intro);
    const QColor tertiary = themeColor(Theme::Role::Tertiary);
    for (int i = 0; i < docs.size(); ++i) {
        const QJsonObject e = docs.at(i).toObject();
        const bool chrono = text(e, "kind") == QLatin1String("chrono");
        auto *card = new QPushButton(body);
        // The names count from 1 while the index counts from 0: the first card is ke_doc_1 and
        // opens entry 0.
        card->setObjectName(QStringLiteral("ke_doc_%1").arg(i + 1));
        card->setAccessibleName(text(e, "title"));
        card->setCursor(Qt::PointingHandCursor);
        card->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: %1;"
                                           " border: 1px solid %2; border-radius: 12px; }"
                                           "QPushButton:hover, QPushButton:focus { border-color: %3; }")
                                .arg(themeColor(Theme::Role::SurfaceContainerLow).name(),
                                     themeColor(Theme::Role::OutlineVariant).name(),
                                     themeColor(Theme::Role::Primary).name()));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto *icon = new QLabel(card);
        icon->setPixmap(Icons::pixmap(chrono ? QStringLiteral("timeline") : QStringLiteral("hub"), 26,
                                      themeColor(Theme::Role::Primary)));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        auto *title = new QLabel(text(e, "title"), card);
        title->setObjectName(QStringLiteral("ke_doc_title"));
        title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px; border: none;"));
        column->addWidget(title);
        auto *tags = new QHBoxLayout;
        tags->setSpacing(6);
        auto tag = [&](const QString &label, const QColor &color, const QString &name) {
            auto *t = new KnowTag(label, color, card);
            t->setObjectName(name);
            tags->addWidget(t);
        };
        if (e.value(QLatin1String("published")).toBool())
            tag(loc(LKEY("ke_published")), themeColor(Theme::Role::Primary), QStringLiteral("ke_published"));
        const bool draft = e.value(QLatin1String("draft")).toBool();
        if (draft)
            tag(loc(LKEY("ke_draft")), tertiary.isValid() ? tertiary : themeColor(Theme::Role::Secondary),
                QStringLiteral("ke_draft"));
        // The count is shown for both kinds, with a wording for periods or for references.
        tag(loc(chrono ? LKEY("ke_n_periods") : LKEY("ke_n_refs"), {text(e, "count")}),
            themeColor(Theme::Role::Outline), QStringLiteral("ke_count"));
        const QJsonValue errors = e.value(QLatin1String("errors"));
        // A missing, null or non-numeric value gives no tag, and neither does 0; a value of 3
        // gives a tag with "3" in its text.
        if (errors.isDouble() && errors.toDouble() > 0)
            tag(loc(LKEY("ke_n_bad"), {text(e, "errors")}), themeColor(Theme::Role::Error),
                QStringLiteral("ke_n_bad"));
        tags->addStretch(1);
        column->addLayout(tags);
        // The draft's author and time win when there is a draft, even if the document is published
        // as well. A missing author becomes a dash.
        const QString by = text(e, draft ? "draft_by" : "published_by");
        auto *line = new QLabel(loc(draft ? LKEY("ke_draft_by") : LKEY("ke_published_by"),
                                    {by.isEmpty() ? QStringLiteral("—") : by,
                                     knowTime(text(e, draft ? "draft_at" : "published_at"))}),
                                card);
        line->setObjectName(QStringLiteral("ke_doc_line"));
        line->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; border: none;")
                                .arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
        column->addWidget(line);
        row->addLayout(column, 1);
        // A push button works out its size from its own text and icon, both unset here, and not
        // from a layout inside it. Without this minimum the card would be too low for its rows.
        card->setMinimumHeight(row->sizeHint().height());
        connect(card, &QPushButton::clicked, this, [this, i] { openEntry(i); });
        layout->addWidget(card);
    }
    layout->addStretch(1);
    setBody(body);
}

QCoro::Task<> KnowListScreen::reload()
{
    // The screen can be closed while the request runs, so the pointer is tested before any member
    // is read after the wait.
    QPointer<KnowListScreen> self(this);
    // With two quick refreshes the requests are 1 and 2. When the answer to 1 arrives, m_request
    // is already 2, so that answer is dropped without drawing or emitting loaded().
    const quint64 request = ++m_request;
    showBusy();
    std::optional<QJsonArray> docs;
    QString failure;
    try {
        auto awaited = KnowApi::instance().list(this);
        docs = co_await std::move(awaited);
    } catch (const std::exception &e) {
        failure = knowErrorText(e);
    }
    // A newer request replaces this one.
    if (!self || request != m_request)
        co_return;
    // An empty array is still an answer and draws the intro without cards; the error body is for a
    // request that threw.
    if (docs)
        showDocs(*docs);
    else
        showError(failure);
    emit loaded();
}

// Reloads once the editor is gone, whether or not anything was changed in it. With this screen as
// the context object, the connection ends when the screen does.
void KnowListScreen::watch(QWidget *editor)
{
    QPointer<KnowListScreen> self(this);
    connect(editor, &QObject::destroyed, this, [self] {
        if (self)
            fireAndForget(self->reload(), "KnowList");
    });
}

void KnowListScreen::openEntry(int index)
{
    // The method is public, so an index outside the last list is ignored.
    if (index < 0 || index >= m_docs.size())
        return;
    const QJsonObject e = m_docs.at(index).toObject();
    // Any kind other than "chrono" is treated as a theme and opened by its slug; the chrono editor
    // is opened without one.
    if (text(e, "kind") == QLatin1String("chrono"))
        watch(ChronoEditorScreen::open(this));
    else
        watch(ThemeEditorScreen::open(this, text(e, "slug")));
}

void KnowListScreen::openNewTheme()
{
    watch(ThemeEditorScreen::open(this));
}

void KnowListScreen::placeNewButton()
{
    // In a screen of 400 by 800 with a size hint of 140 by 44, the button lands at x = 400 - 140 -
    // 20 = 240 and y = 800 - 44 - 20 = 736.
    const QSize size = m_new->sizeHint();
    m_new->setGeometry(width() - size.width() - 20, height() - size.height() - 20, size.width(),
                       size.height());
    m_new->raise();
}

void KnowListScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeNewButton();
}

void KnowListScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        AppNavigator::pop(this);
        return;
    }
    if (event->matches(QKeySequence::Refresh)) {
        fireAndForget(reload(), "KnowList");
        return;
    }
    // Keys not handled above go to the base class, which leaves them unaccepted so that a parent
    // widget can take them.
    QWidget::keyPressEvent(event);
}

} // namespace lumora
