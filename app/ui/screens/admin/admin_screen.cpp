/*
 * Builds the admin screen: a title bar, a row of three segment buttons and a stacked widget
 * holding the questions, groups and users tabs. The three tabs are created together, and each
 * starts its first load in its own constructor. The questions tab shows a list model that a
 * delegate paints, and its render() derives what is visible from the model's state. The groups and
 * users tabs keep the last JSON answer and rebuild their widgets from it: reload() starts load(),
 * which sets the loading, error or answer fields and calls render() before and after the wait. A
 * request counter drops late answers, and a guarded pointer covers a tab destroyed during the
 * wait.
 */
#include "admin_screen.h"

#include "admin_entry_screen.h"
#include "components/settings_sheet.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/service_error.h"
#include "services/admin_api.h"
#include "services/admin_question_log.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/busy_indicator.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/snackbar.h"
#include "widgets/title_bar.h"
#include "widgets/wrap_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <utility>

namespace lumora {

namespace {

// Shared by the delegate's sizeHint and paint, so a size changed here changes the row height and
// the drawn text together. Group labels and user names use it too.
QFont titleFont()
{
    return Theme::instance().font(15, QFont::DemiBold);
}

QFont lineFont()
{
    return Theme::instance().font(13);
}

// The translation keys of the filters, figures and roles: "adm_f_weak", "adm_stat_total",
// "adm_role_editor", …
QString filterKey(const QString &filter)
{
    // The result serves as the chip's object name as well as its translation key, and
    // AdminQuestionsTab::render cuts the filter back out of it. Changing the prefix means changing
    // that cut.
    return QStringLiteral("adm_f_") + filter;
}

QString statKey(const char *figure)
{
    return QStringLiteral("adm_stat_") + QLatin1String(figure);
}

QString roleKey(const QString &role)
{
    return QStringLiteral("adm_role_") + role;
}

// Without a parent the label belongs to nobody until a layout of a parented widget takes it in.
QLabel *roleLabel(const QString &text, const char *role, QWidget *parent = nullptr)
{
    auto *label = new WrapLabel(text, parent);
    label->setProperty("role", QString::fromLatin1(role));
    return label;
}

// A checkable button toggles itself on a click, before the handler runs, so the caller has to set
// the checked state again from the real filter. "active" is set here before the first polish, so
// style rules that look at it need no repolish for a new chip.
QPushButton *chip(const QString &name, const QString &text, bool active, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("variant", QStringLiteral("chip"));
    b->setProperty("active", active);
    b->setCheckable(true);
    b->setChecked(active);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QPushButton *textButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("variant", QStringLiteral("tonal"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Removes and deletes everything a layout holds.
void clearLayout(QLayout *layout)
{
    // Empties the layout but keeps the layout object, so the caller can refill it straight away.
    // takeAt hands over the item, which is why it is deleted below.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden at once: a deferred delete can wait behind a nested event loop.
            w->hide();
            // Deferred because render() often runs inside a click handler of a button held by this
            // very layout, such as a group's head or "retry". Deleting it directly would destroy
            // the sender while its signal is still being delivered.
            w->deleteLater();
        }
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        // For a widget this frees just the layout item around it. A nested layout is its own item,
        // so this line deletes that layout, after the recursion has emptied it.
        delete item;
    }
}

// "adm_error" with a retry button under it, for a tab whose list failed.
QWidget *errorView(const QString &code, std::function<void()> retry)
{
    // Created without a parent: the layout it is added to takes it over.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("adm_error_view"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 32, 24, 32);
    auto *text = roleLabel(adminErrorText(code), "body", view);
    text->setObjectName(QStringLiteral("adm_error"));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto *again = textButton(QStringLiteral("retry"), loc(QStringLiteral("retry")), view);
    // The view is the connection's context, so the callback goes away with it. Running the
    // callback rebuilds the tab and removes this view while the click is still being handled,
    // which works because clearLayout defers the deletion.
    QObject::connect(again, &QPushButton::clicked, view, std::move(retry));
    layout->addWidget(again, 0, Qt::AlignHCenter);
    return view;
}

// The stretches on both sides keep the indicator centred. Like errorView, the row has no parent
// until it is added to a layout.
QWidget *busyRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    auto *busy = new BusyIndicator(row);
    busy->setObjectName(QStringLiteral("adm_loading"));
    layout->addStretch();
    layout->addWidget(busy);
    layout->addStretch();
    return row;
}

QWidget *card(QWidget *parent, Theme::Role fill = Theme::Role::SurfaceContainerLow)
{
    auto *c = new QWidget(parent);
    c->setAttribute(Qt::WA_StyledBackground);
    // The #adm_card selector limits the border and background to the card itself; a bare
    // declaration would be inherited by the labels and buttons inside. The colours are written in
    // as fixed values, so a card keeps them until it is built anew.
    c->setStyleSheet(QStringLiteral("QWidget#adm_card { background: %1; border: 1px solid %2; "
                                    "border-radius: 12px; }")
                         .arg(themeColor(fill).name(), themeColor(Theme::Role::OutlineVariant).name()));
    c->setObjectName(QStringLiteral("adm_card"));
    return c;
}

// The area takes ownership of the content. Being resizable, it gives the content the viewport's
// width, so word-wrapped labels wrap to the window instead of keeping their own width.
QScrollArea *scrolling(QWidget *content)
{
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    return area;
}

// One question of the log: the question, its information line, a warning when weak.
class QuestionDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Depends on the fonts and not on the index, so rows share one height, which the list's
    // uniform item sizes rely on. With line spacings of 20 and 17 a row is 12 + 20 + 4 + 17 + 12 +
    // 6 = 71 pixels high; the last 6 are the 3 pixels that paint() leaves free above and below the
    // card.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        // The viewport's width makes a row fill the list exactly. The option's rectangle is the
        // fallback when no item view is given.
        const int width = view ? view->viewport()->width() : option.rect.width();
        return {width, 12 + QFontMetrics(titleFont()).lineSpacing() + 4 +
                           QFontMetrics(lineFont()).lineSpacing() + 12 + 6};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // Pen, font and render hint are changed below, and the view uses the same painter for the
        // following rows, so the state must be restored at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect c = option.rect.adjusted(12, 3, -12, -3);
        QPainterPath path;
        // A one-pixel line is centred on its path. Moving the path half a pixel inwards puts the
        // line on whole pixels, so it stays sharp with antialiasing.
        path.addRoundedRect(QRectF(c).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        QColor fill = themeColor(Theme::Role::SurfaceContainerLow);
        if (option.state & QStyle::State_MouseOver)
            fill = mixColors(fill, themeColor(Theme::Role::SurfaceContainerHigh), 0.7);
        p->fillPath(path, fill);
        // Keyboard focus shows as a primary-coloured outline; hovering changes the fill instead,
        // so the two can be seen together.
        p->setPen(QPen(option.state & QStyle::State_HasFocus ? themeColor(Theme::Role::Primary)
                                                              : themeColor(Theme::Role::OutlineVariant),
                       1));
        p->drawPath(path);
        const bool weak = index.data(AdminQuestionLog::WeakRole).toBool();
        const int iconSpace = 32;
        const int x = c.left() + 14;
        // The icon's space is kept free in rows without a warning too, so the text ends at the
        // same place in the whole list. In a row 400 wide the card is 376 and the text gets 376 -
        // 28 - 32 = 316.
        const int width = c.width() - 28 - iconSpace;
        int y = c.top() + 9;
        const QFontMetrics tm(titleFont());
        p->setFont(titleFont());
        p->setPen(themeColor(Theme::Role::OnSurface));
        // drawText with a point expects the baseline, so the ascent is added to the top of the
        // line.
        p->drawText(x, y + tm.ascent(),
                    tm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
        y += tm.lineSpacing() + 4;
        const QFontMetrics lm(lineFont());
        p->setFont(lineFont());
        p->setPen(themeColor(Theme::Role::OnSurfaceVariant));
        // The subtitle opens with a globe or phone emoji, which desktop fonts often lack: the
        // same sign is drawn from the icon font.
        QString subtitle = index.data(AdminQuestionLog::SubtitleRole).toString();
        int textX = x;
        for (const auto &[emoji, icon] : {std::pair{QStringLiteral("🌐 "), QStringLiteral("public")},
                                          std::pair{QStringLiteral("📱 "), QStringLiteral("smartphone")}}) {
            if (subtitle.startsWith(emoji)) {
                // size() counts UTF-16 units, as mid() does: the globe takes two and the space
                // one, so three units are cut off. Counting visible characters would leave half a
                // surrogate pair behind.
                subtitle = subtitle.mid(emoji.size());
                const int side = lm.height() - 2;
                p->drawPixmap(x, y + 1, Icons::pixmap(icon, side, themeColor(Theme::Role::OnSurfaceVariant)));
                // Text after the drawn sign starts further right, and the elision width below
                // shrinks by the same amount. With a font height of 17 the sign is 15 wide, the
                // text moves by 21, and 316 becomes 295.
                textX = x + side + 6;
                break;
            }
        }
        p->drawText(textX, y + lm.ascent(), lm.elidedText(subtitle, Qt::ElideRight, width - (textX - x)));
        if (weak)
            p->drawPixmap(c.right() - iconSpace, c.center().y() - 10,
                          Icons::pixmap(QStringLiteral("warning"), 20, themeColor(Theme::Role::Error)));
        p->restore();
    }
};

} // namespace

QString adminErrorText(const QString &code)
{
    // Holds translation keys, not translated texts, so the table can be built once and still
    // follow a change of language.
    static const QHash<QString, const char *> known{
        {QStringLiteral("network"), "adm_err_network"},
        {QStringLiteral("server"), "adm_err_server"},
        {QStringLiteral("not_logged_in"), "adm_err_not_logged_in"},
        {QStringLiteral("forbidden"), "adm_err_forbidden"},
    };
    // A code outside the table is inserted into the message as it is, so the reader still sees
    // what came back. "network" is replaced by the text of "adm_err_network", while an unlisted
    // "timeout" would appear as "timeout".
    const auto it = known.constFind(code);
    return loc(QStringLiteral("adm_error"),
               {it == known.constEnd() ? code : loc(QString::fromLatin1(*it))});
}

// ---- questions ----

AdminQuestionsTab::AdminQuestionsTab(QWidget *parent)
    : QWidget(parent)
    , m_log(new AdminQuestionLog(this))
{
    // The widgets are built once, mostly without text; render() fills in the texts and chooses
    // what is visible. The model is a child of the tab and its signals drive render(), so handlers
    // here just start work on the model.
    setObjectName(QStringLiteral("adm_questions"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(6);

    m_summary = new QWidget(this);
    m_summary->setObjectName(QStringLiteral("adm_summary"));
    m_figures = new FlowLayout(m_summary, 8);
    m_figures->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(m_summary);

    m_filters = new QWidget(this);
    auto *filters = new FlowLayout(m_filters, 6);
    filters->setContentsMargins(16, 0, 16, 0);
    for (const QString &f : AdminApi::filters()) {
        // The object name has to stay the translation key: render() reads both the text and the
        // filter from it.
        auto *b = chip(filterKey(f), QString(), false, m_filters);
        filters->addWidget(b);
        // The handler leaves the chips alone. render() marks the active one from m_log->filter(),
        // which keeps the model the single record of the choice.
        connect(b, &QPushButton::clicked, this, [this, f] {
            fireAndForget(m_log->setFilter(f), "[AdminScreen]");
        });
    }
    layout->addWidget(m_filters);

    m_errorView = new QWidget(this);
    auto *errorLayout = new QVBoxLayout(m_errorView);
    m_errorText = roleLabel(QString(), "body", m_errorView);
    m_errorText->setObjectName(QStringLiteral("adm_error"));
    m_errorText->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(m_errorText);
    auto *retry = textButton(QStringLiteral("retry"), QString(), m_errorView);
    errorLayout->addWidget(retry, 0, Qt::AlignHCenter);
    connect(retry, &QPushButton::clicked, this, &AdminQuestionsTab::reload);
    layout->addWidget(m_errorView);

    m_empty = roleLabel(QString(), "body", this);
    m_empty->setObjectName(QStringLiteral("adm_empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_empty);

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("adm_log"));
    m_list->setModel(m_log);
    // A view does not take ownership of its delegate, so the delegate gets the list as its parent.
    m_list->setItemDelegate(new QuestionDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lets the view measure one row and use that size for the others. It holds as long as
    // QuestionDelegate::sizeHint ignores the index.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_list, &QListView::clicked, this, &AdminQuestionsTab::open);
    connect(m_list, &QListView::activated, this, &AdminQuestionsTab::open);
    layout->addWidget(m_list, 1);

    auto *footer = new QWidget(this);
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 8);
    m_busy = new BusyIndicator(footer, 28);
    m_busy->setObjectName(QStringLiteral("adm_loading"));
    m_more = textButton(QStringLiteral("adm_load_more"), QString(), footer);
    // Passes false where reload() and the constructor pass true: this button asks for more rows
    // below the present ones.
    connect(m_more, &QPushButton::clicked, this,
            [this] { fireAndForget(m_log->load(false), "[AdminScreen]"); });
    footerLayout->addStretch();
    footerLayout->addWidget(m_busy);
    footerLayout->addWidget(m_more);
    footerLayout->addStretch();
    layout->addWidget(footer);

    connect(m_log, &AdminQuestionLog::stateChanged, this, &AdminQuestionsTab::render);
    // A failed further page keeps the rows shown and says so at the bottom.
    connect(m_log, &AdminQuestionLog::stateChanged, this, [this] {
        // The opposite case, an error with no rows, is shown by render() in the error view, so a
        // failure appears in one place or the other.
        if (!m_log->isLoading() && m_log->error() && m_log->rowCount() > 0)
            Snackbar::show(this, adminErrorText(*m_log->error()));
    });
    // The row count decides between list, empty text and error view, so changes of the rows need a
    // render as much as changes of state.
    connect(m_log, &QAbstractItemModel::rowsInserted, this, &AdminQuestionsTab::render);
    connect(m_log, &QAbstractItemModel::modelReset, this, &AdminQuestionsTab::render);
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        render();
        // Rows are painted and have no widgets whose text could be replaced. Repainting the
        // viewport makes the delegate read the texts from the model again.
        m_list->viewport()->update();
    });
    // Puts the freshly built widgets into a consistent state before the load begins; until now the
    // chips and buttons have no text.
    render();
    fireAndForget(m_log->load(true), "[AdminScreen]");
}

// Does not wait for the outcome. It arrives through the model signals connected in the
// constructor.
void AdminQuestionsTab::reload()
{
    fireAndForget(m_log->load(true), "[AdminScreen]");
}

void AdminQuestionsTab::open(const QModelIndex &index)
{
    if (index.isValid())
        AdminEntryScreen::open(this, index.data(AdminQuestionLog::IdRole).toLongLong());
}

void AdminQuestionsTab::renderSummary()
{
    // The old figures are hidden at once but stay children of m_summary until the event loop
    // deletes them, so for a moment two widgets can share an object name.
    clearLayout(m_figures);
    m_summary->setVisible(m_log->summary().has_value());
    if (!m_log->summary())
        return;
    const QJsonObject &s = *m_log->summary();
    static const char *const keys[] = {"total", "week", "devices", "web", "weak", "none", "more"};
    // One key selects the JSON value, the object name and the translated label. A new figure
    // therefore needs its key in the list and a matching "adm_stat_" text.
    for (const char *key : keys) {
        auto *figure = new QWidget(m_summary);
        figure->setObjectName(QStringLiteral("adm_stat_") + QLatin1String(key));
        auto *v = new QVBoxLayout(figure);
        v->setContentsMargins(8, 4, 8, 4);
        v->setSpacing(0);
        const QJsonValue n = s.value(QLatin1String(key));
        // A value that is missing or not a number shows as 0, so the row keeps its full set of
        // figures.
        auto *number = new QLabel(n.isDouble() ? AdminFormat::text(n) : QStringLiteral("0"), figure);
        number->setObjectName(QStringLiteral("value"));
        number->setFont(Theme::instance().font(22, QFont::DemiBold));
        QPalette pal = number->palette();
        pal.setColor(QPalette::WindowText, themeColor(Theme::Role::Primary));
        number->setPalette(pal);
        auto *label = new QLabel(loc(statKey(key)), figure);
        label->setProperty("role", QStringLiteral("label"));
        v->addWidget(number, 0, Qt::AlignHCenter);
        v->addWidget(label, 0, Qt::AlignHCenter);
        // Joins label and number for screen readers, which would otherwise meet two unrelated
        // labels.
        figure->setAccessibleName(label->text() + QStringLiteral(": ") + number->text());
        m_figures->addWidget(figure);
    }
}

// Can be called at any time and any number of times after construction: it reads its state from
// m_log and keeps none of its own.
void AdminQuestionsTab::render()
{
    renderSummary();
    for (auto *b : m_filters->findChildren<QPushButton *>()) {
        // Skips the six characters of "adm_f_": "adm_f_weak" gives "weak".
        const QString f = b->objectName().mid(6);
        b->setText(loc(b->objectName()));
        const bool active = f == m_log->filter();
        b->setChecked(active);
        // A style sheet does not look at a dynamic property again by itself, so the button is
        // repolished. That is done just for chips whose state changed, since render() runs on
        // every model signal.
        if (b->property("active").toBool() != active) {
            b->setProperty("active", active);
            b->style()->unpolish(b);
            b->style()->polish(b);
        }
    }
    const bool rows = m_log->rowCount() > 0;
    // An error counts as a failed list when there is nothing to show. With 20 rows loaded and an
    // error on the next page, failed is false, the list stays and the snackbar reports it.
    const bool failed = m_log->error().has_value() && !rows;
    m_errorView->setVisible(failed);
    if (failed)
        m_errorText->setText(adminErrorText(*m_log->error()));
    // Found by its object name, so the name must stay the one given in the constructor.
    m_errorView->findChild<QPushButton *>(QStringLiteral("retry"))->setText(loc(QStringLiteral("retry")));
    m_empty->setText(loc(QStringLiteral("adm_empty")));
    // While the first load runs there are no rows and no error, yet "empty" would be premature, so
    // the text waits until loading has ended.
    m_empty->setVisible(!failed && !rows && !m_log->isLoading());
    m_list->setVisible(!failed && rows);
    m_busy->setVisible(m_log->isLoading());
    m_more->setText(loc(QStringLiteral("adm_load_more")));
    // Hidden while loading, so a second click cannot ask for a further page before the first has
    // come in. After a failed page it returns if hasMore() still holds.
    m_more->setVisible(!failed && m_log->hasMore() && !m_log->isLoading());
}

// ---- groups ----

AdminGroupsTab::AdminGroupsTab(QWidget *parent)
    : QWidget(parent)
{
    // Builds the scrolling frame alone; m_content is emptied and refilled by render(). A change of
    // language renders the stored answer again without a new request.
    setObjectName(QStringLiteral("adm_groups"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(16, 12, 16, 12);
    m_content->setSpacing(8);
    outer->addWidget(scrolling(content));
    connect(&Localization::instance(), &Localization::languageChanged, this, &AdminGroupsTab::render);
    reload();
}

void AdminGroupsTab::reload()
{
    fireAndForget(load(), "[AdminScreen]");
}

QCoro::Task<> AdminGroupsTab::load()
{
    // The tab can be destroyed while the coroutine is suspended, which leaves `this` dangling. The
    // guard is a local of the coroutine, so it can be tested after the wait before a member is
    // touched.
    QPointer<AdminGroupsTab> self(this);
    // Numbers the requests so that the latest one wins. If a filter is clicked while request 1 is
    // running, m_request becomes 2; when answer 1 arrives, 1 != 2 and it is dropped. It must leave
    // m_loading alone as well, because request 2 is still waiting.
    const int request = ++m_request;
    m_loading = true;
    m_error.reset();
    // Shows the busy row before the first suspension.
    render();
    try {
        auto asked = AdminApi::instance().groups(m_filter, this);
        QJsonObject answer = co_await std::move(asked);
        if (!self || request != m_request)
            co_return;
        m_answer = std::move(answer);
        // The expanded entries are positions in the previous answer and could point to other
        // groups in the new one.
        m_expanded.clear();
    } catch (const ServiceError &e) {
        // The exception also surfaces after the wait, so the same two checks come before members
        // are touched: an outdated failure must not replace a newer result.
        if (!self || request != m_request)
            co_return;
        m_error = e.code();
    }
    m_loading = false;
    render();
}

// Shows one of three views: busy row, error with retry, or the answer. Loading is tested first,
// and the filter chips belong to the third view, so they are absent during a load.
void AdminGroupsTab::render()
{
    clearLayout(m_content);
    if (m_loading) {
        m_content->addWidget(busyRow());
        m_content->addStretch();
        return;
    }
    if (m_error) {
        m_content->addWidget(errorView(*m_error, [this] { reload(); }));
        m_content->addStretch();
        return;
    }
    m_content->addWidget(roleLabel(loc(QStringLiteral("adm_groups_intro")), "label"));
    auto *filters = new QWidget;
    auto *row = new QHBoxLayout(filters);
    row->setContentsMargins(0, 0, 0, 0);
    for (const QString &f : AdminApi::groupFilters()) {
        auto *b = chip(filterKey(f), loc(filterKey(f)),
                       f == m_filter, filters);
        // The filter is stored before reload(), because load() reads m_filter when it sends the
        // request. The string is captured by value since the loop variable is gone by the time of
        // the click.
        connect(b, &QPushButton::clicked, this, [this, f] {
            m_filter = f;
            reload();
        });
        row->addWidget(b);
    }
    row->addStretch();
    m_content->addWidget(filters);
    // A missing or non-numeric value becomes 0, and the line is left out.
    const double pending = m_answer.value(QLatin1String("pending")).toDouble();
    if (pending > 0) {
        auto *p = roleLabel(loc(QStringLiteral("adm_groups_pending"),
                                {AdminFormat::text(m_answer.value(QLatin1String("pending")))}),
                            "label");
        p->setObjectName(QStringLiteral("adm_groups_pending"));
        m_content->addWidget(p);
    }
    const QJsonArray groups = m_answer.value(QLatin1String("groups")).toArray();
    if (groups.isEmpty()) {
        auto *empty = roleLabel(loc(QStringLiteral("adm_empty")), "body");
        empty->setObjectName(QStringLiteral("adm_empty"));
        m_content->addWidget(empty);
    }
    for (int i = 0; i < groups.size(); ++i) {
        const QJsonObject g = groups.at(i).toObject();
        auto *box = card(nullptr);
        box->setProperty("group", i);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(12, 8, 12, 8);
        auto *head = new QPushButton(box);
        head->setObjectName(QStringLiteral("adm_group"));
        head->setProperty("variant", QStringLiteral("text"));
        head->setCursor(Qt::PointingHandCursor);
        auto *h = new QHBoxLayout(head);
        h->setContentsMargins(4, 4, 4, 4);
        auto *count = new QLabel(AdminFormat::text(g.value(QLatin1String("count"))), head);
        count->setAlignment(Qt::AlignCenter);
        // A 32 pixel square with a corner radius of 16 makes a full circle.
        count->setFixedSize(32, 32);
        count->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 16px;")
                                 .arg(themeColor(Theme::Role::SecondaryContainer).name(),
                                      themeColor(Theme::Role::OnSecondaryContainer).name()));
        h->addWidget(count);
        auto *texts = new QVBoxLayout;
        auto *label = new QLabel(head);
        label->setWordWrap(true);
        label->setFont(titleFont());
        // The text is cut at 840 pixels measured on one line, about two lines of 420. A narrower
        // label would wrap into more lines, so the maximum height below limits it to two.
        label->setText(QFontMetrics(titleFont())
                           .elidedText(AdminFormat::text(g.value(QLatin1String("label"))),
                                       Qt::ElideRight, 2 * 420));
        label->setMaximumHeight(2 * QFontMetrics(titleFont()).lineSpacing() + 2);
        texts->addWidget(label);
        texts->addWidget(roleLabel(loc(QStringLiteral("adm_top_avg"),
                                       {AdminFormat::percent(g.value(QLatin1String("avg_top")))}),
                                   "label"));
        h->addLayout(texts, 1);
        // A group is known by its position in the answer, which is why load() clears the set with
        // each new answer.
        const bool open = m_expanded.contains(i);
        auto *chevron = new QLabel(head);
        chevron->setPixmap(Icons::pixmap(open ? QStringLiteral("expand_less")
                                              : QStringLiteral("expand_more"),
                                         20, themeColor(Theme::Role::OnSurfaceVariant)));
        h->addWidget(chevron);
        head->setMinimumHeight(head->sizeHint().height());
        // The button has no text of its own, just child labels, so its name for screen readers has
        // to be given.
        head->setAccessibleName(label->text());
        connect(head, &QPushButton::clicked, this, [this, i] {
            // remove() returns false when the group was not in the set, so this line and the next
            // toggle it: first click inserts, second removes. The render that follows replaces the
            // clicked button itself.
            if (!m_expanded.remove(i))
                m_expanded.insert(i);
            render();
        });
        v->addWidget(head);
        // Lines for the single questions are created just for open groups; closed ones cost no
        // widgets.
        if (open) {
            for (const QJsonValue &item : g.value(QLatin1String("items")).toArray()) {
                const QJsonObject q = item.toObject();
                auto *line = new QPushButton(box);
                line->setObjectName(QStringLiteral("adm_group_item"));
                line->setProperty("variant", QStringLiteral("text"));
                line->setCursor(Qt::PointingHandCursor);
                line->setText(AdminFormat::text(q.value(QLatin1String("query"))) + QStringLiteral("\n") +
                              loc(QStringLiteral("adm_found"), {AdminFormat::text(q.value(QLatin1String("total")))}) +
                              QStringLiteral(" · ") +
                              loc(QStringLiteral("adm_top"), {AdminFormat::percent(q.value(QLatin1String("top_score")))}));
                // toInteger keeps a 64-bit id exact, where a double loses precision above 2^53.
                // The number is captured by value because the JSON object ends with the loop pass.
                const qint64 id = q.value(QLatin1String("id")).toInteger();
                connect(line, &QPushButton::clicked, this, [this, id] { AdminEntryScreen::open(this, id); });
                v->addWidget(line);
            }
        }
        m_content->addWidget(box);
    }
    // Takes up the spare height, so a few cards stay at the top instead of spreading out.
    m_content->addStretch();
}

// ---- users ----

AdminUsersTab::AdminUsersTab(QWidget *parent)
    : QWidget(parent)
{
    // Set up like the groups tab: a scrolling frame whose content render() replaces, drawn again
    // from m_users when the language changes.
    setObjectName(QStringLiteral("adm_users"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(16, 12, 16, 12);
    m_content->setSpacing(8);
    outer->addWidget(scrolling(content));
    connect(&Localization::instance(), &Localization::languageChanged, this, &AdminUsersTab::render);
    reload();
}

void AdminUsersTab::reload()
{
    fireAndForget(load(), "[AdminScreen]");
}

// Follows the same rules as AdminGroupsTab::load: test the guard first, then the request number,
// and touch members after that. A role change calls it again through reload(), which can overtake
// a load already running.
QCoro::Task<> AdminUsersTab::load()
{
    QPointer<AdminUsersTab> self(this);
    const int request = ++m_request;
    m_loading = true;
    m_error.reset();
    render();
    try {
        auto asked = AdminApi::instance().users(this);
        QJsonArray users = co_await std::move(asked);
        if (!self || request != m_request)
            co_return;
        m_users = std::move(users);
    } catch (const ServiceError &e) {
        if (!self || request != m_request)
            co_return;
        m_error = e.code();
    }
    m_loading = false;
    render();
}

// The arguments are taken by value and so live in the coroutine's frame. They have to outlast the
// wait, during which a render may remove the drop-down they came from.
QCoro::Task<> AdminUsersTab::changeRole(QJsonObject user, QString role)
{
    QPointer<AdminUsersTab> self(this);
    try {
        auto asked = AdminApi::instance().setRole(user.value(QLatin1String("id")).toInteger(), role);
        co_await std::move(asked);
        if (!self)
            co_return;
        const QString name = AdminFormat::text(user.value(QLatin1String("display_name")));
        // Names the user by email when the display name comes out empty.
        Snackbar::show(this, loc(QStringLiteral("adm_role_saved"),
                                 {name.isEmpty() ? AdminFormat::text(user.value(QLatin1String("email"))) : name,
                                  loc(roleKey(role))}));
        // Fetches the list again rather than changing m_users here, so the cards show the roles as
        // the service reports them.
        reload();
    } catch (const ServiceError &e) {
        if (!self)
            co_return;
        Snackbar::show(this, adminErrorText(e.code()));
        render(); // the drop-down goes back to the stored role
    }
}

void AdminUsersTab::render()
{
    clearLayout(m_content);
    if (m_loading) {
        m_content->addWidget(busyRow());
        m_content->addStretch();
        return;
    }
    if (m_error) {
        m_content->addWidget(errorView(*m_error, [this] { reload(); }));
        m_content->addStretch();
        return;
    }
    m_content->addWidget(roleLabel(loc(QStringLiteral("adm_roles_intro")), "label"));
    for (const QJsonValue &value : m_users) {
        const QJsonObject u = value.toObject();
        auto *box = card(nullptr);
        box->setProperty("user", u.value(QLatin1String("id")).toInteger());
        auto *h = new QHBoxLayout(box);
        h->setContentsMargins(14, 10, 14, 10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString email = AdminFormat::text(u.value(QLatin1String("email")));
        const QJsonValue display = u.value(QLatin1String("display_name"));
        // A display name that is missing, null or an empty string is replaced by the email, so the
        // title is not left blank for lack of a name.
        const QString name = display.isString() && !display.toString().isEmpty() ? display.toString() : email;
        auto *title = new QLabel(name, box);
        title->setFont(titleFont());
        title->setObjectName(QStringLiteral("adm_user_name"));
        texts->addWidget(title);
        texts->addWidget(roleLabel(email + QStringLiteral(" · ") +
                                       loc(QStringLiteral("adm_last_login"),
                                           {AdminFormat::logTime(AdminFormat::text(u.value(QLatin1String("last_login"))))}),
                                   "label", box));
        h->addLayout(texts, 1);
        const QString role = AdminFormat::text(u.value(QLatin1String("role")));
        // The entry flagged "me" gets a fixed label in place of the drop-down, so users cannot
        // change their own role here.
        if (u.value(QLatin1String("me")).toBool()) {
            auto *fixed = new QLabel(loc(roleKey(role)), box);
            fixed->setObjectName(QStringLiteral("adm_role_chip"));
            fixed->setContentsMargins(10, 4, 10, 4);
            fixed->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px;")
                                     .arg(themeColor(Theme::Role::SecondaryContainer).name(),
                                          themeColor(Theme::Role::OnSecondaryContainer).name()));
            h->addWidget(fixed);
        } else {
            auto *choice = new QComboBox(box);
            choice->setObjectName(QStringLiteral("adm_role_choice"));
            choice->setAccessibleName(loc(QStringLiteral("adm_role_of"), {name}));
            // The visible text is translated while the item data keeps the plain role, which is
            // what the handler compares and sends.
            for (const QString &r : AdminApi::roles())
                choice->addItem(loc(roleKey(r)), r);
            // indexOf gives -1 for a role outside the list, and max turns that into 0, so the
            // first entry is shown instead of a blank box.
            choice->setCurrentIndex(std::max(0, static_cast<int>(AdminApi::roles().indexOf(role))));
            // activated fires for a user's choice and not for setCurrentIndex, so building the box
            // sends nothing. It also fires when the current entry is picked again, hence the
            // comparison with the stored role.
            connect(choice, &QComboBox::activated, this, [this, u, role, choice](int index) {
                const QString chosen = choice->itemData(index).toString();
                if (chosen != role)
                    fireAndForget(changeRole(u, chosen), "[AdminScreen]");
            });
            h->addWidget(choice);
        }
        m_content->addWidget(box);
    }
    m_content->addStretch();
}

// ---- the screen ----

AdminScreen::AdminScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AdminScreen"));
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
    m_reload = new QPushButton(m_title);
    m_reload->setObjectName(QStringLiteral("adm_reload"));
    m_reload->setProperty("variant", QStringLiteral("text"));
    m_reload->setFlat(true);
    m_title->addAction(m_reload);
    connect(m_reload, &QPushButton::clicked, this, [this] {
        // Reloads the visible tab alone. The case numbers are positions in m_stack, so they depend
        // on the order of the addWidget calls below.
        switch (currentTab()) {
        case 0:
            m_questions->reload();
            break;
        case 1:
            m_groups->reload();
            break;
        default:
            m_users->reload();
        }
    });
    layout->addWidget(m_title);

    auto *tabs = new QWidget(this);
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(16, 4, 16, 4);
    tabRow->setSpacing(0);
    // Each name doubles as object name and translation key, which lets retranslate() set the texts
    // without a table of its own. The order must match the pages of the stack.
    static const char *const names[] = {"adm_tab_questions", "adm_tab_groups", "adm_tab_users"};
    static const char *const variants[] = {"segment-left", "segment", "segment-right"};
    for (int i = 0; i < 3; ++i) {
        m_tabs[i] = new QPushButton(tabs);
        m_tabs[i]->setObjectName(QString::fromLatin1(names[i]));
        m_tabs[i]->setProperty("variant", QString::fromLatin1(variants[i]));
        m_tabs[i]->setCheckable(true);
        m_tabs[i]->setCursor(Qt::PointingHandCursor);
        connect(m_tabs[i], &QPushButton::clicked, this, [this, i] { selectTab(i); });
        tabRow->addWidget(m_tabs[i], 1);
    }
    layout->addWidget(tabs);

    m_stack = new QStackedWidget(this);
    // Creating the tabs starts their loads, so opening the screen sends the requests of all three,
    // not just of the visible one. The stack becomes their parent when they are added.
    m_questions = new AdminQuestionsTab;
    m_groups = new AdminGroupsTab;
    m_users = new AdminUsersTab;
    m_stack->addWidget(m_questions);
    m_stack->addWidget(m_groups);
    m_stack->addWidget(m_users);
    layout->addWidget(m_stack, 1);

    // This context limits the key to times when the focus is on the screen or inside it, so a
    // screen pushed on top keeps Escape for itself.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape),
                                 this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { AppNavigator::pop(this); });
    auto *refresh = new QShortcut(QKeySequence(QKeySequence::Refresh),
                                 this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // Goes through the button's click, so the key and the mouse share one choice of tab to reload.
    connect(refresh, &QShortcut::activated, m_reload, &QPushButton::click);
    // Ctrl+Tab and Ctrl+Shift+Tab move between the tabs, as swiping would.
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab),
                                 this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(next, &QShortcut::activated, this, [this] { selectTab((currentTab() + 1) % 3); });
    // Qt reports Shift+Tab as Key_Backtab, so a sequence built with Key_Tab would not match here.
    auto *previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                 this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    // Adding 2 modulo 3 is one step back without a negative number: from 0 to 2, from 2 to 1.
    connect(previous, &QShortcut::activated, this, [this] { selectTab((currentTab() + 2) % 3); });

    connect(&Localization::instance(), &Localization::languageChanged, this, &AdminScreen::retranslate);
    // The title bar's icons are drawn in a theme colour, so a change of theme has to create them
    // again as well.
    connect(&Theme::instance(), &Theme::changed, this, &AdminScreen::retranslate);
    retranslate();
    // Runs after the stack is filled, since it selects a page and marks the matching button.
    selectTab(0);
}

// The screen is created without a parent and handed to the navigator; the returned pointer lets
// the caller reach the new screen.
AdminScreen *AdminScreen::open(QWidget *context)
{
    auto *screen = new AdminScreen;
    AppNavigator::push(context, screen);
    return screen;
}

// Gives the settings a callback, so they can open this screen without knowing its class. It has to
// run before the settings link is used.
void AdminScreen::registerOpener()
{
    SettingsLinks::setAdmin([](QWidget *context) { open(context); });
}

// Expects 0 to 2. Mouse, keys and constructor all come through here, so page and buttons stay in
// step.
void AdminScreen::selectTab(int index)
{
    m_stack->setCurrentIndex(index);
    for (int i = 0; i < 3; ++i) {
        // The buttons are in no exclusive group, and clicking the current tab would uncheck it;
        // setting the state of all three puts that right.
        m_tabs[i]->setChecked(i == index);
        m_tabs[i]->setProperty("active", i == index);
        m_tabs[i]->style()->unpolish(m_tabs[i]);
        m_tabs[i]->style()->polish(m_tabs[i]);
    }
}

// The stack is the one record of the current tab. It is filled in the constructor, so the
// shortcuts and the reload button get 0 to 2 from it.
int AdminScreen::currentTab() const
{
    return m_stack->currentIndex();
}

// Covers the title bar and the segment buttons. The tabs listen to the language change themselves,
// so they are not called from here.
void AdminScreen::retranslate()
{
    m_title->setTitle(loc(QStringLiteral("adm_title")));
    m_back->setIcon(Icons::icon(QStringLiteral("arrow_back"), themeColor(Theme::Role::OnSurface)));
    m_back->setToolTip(loc(QStringLiteral("back")));
    m_back->setAccessibleName(loc(QStringLiteral("back")));
    m_reload->setIcon(Icons::icon(QStringLiteral("refresh"), themeColor(Theme::Role::OnSurface)));
    m_reload->setToolTip(loc(QStringLiteral("adm_reload")));
    m_reload->setAccessibleName(loc(QStringLiteral("adm_reload")));
    for (auto *tab : m_tabs)
        tab->setText(loc(tab->objectName()));
}

} // namespace lumora
