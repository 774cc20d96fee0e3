/*
 * Provides the shared parts of the document editors: small widget and text helpers, a two-button
 * question, a sheet with past versions, a sheet that tries a question against the current
 * document, and the frame around an editor. The frame loads a document, draws it through
 * rebuild(), and lets save(), publish(), discard() and leave() act on it. Its state lives in
 * m_dirty, m_busy, m_error and m_base, and refreshState() turns most of that into visible and
 * enabled controls. The work is done in coroutines, which hold a QPointer to their widget and
 * check it after a wait before using the widget again. Inside the frame, state has to be updated
 * before rebuild() is called, since the new body is drawn from it.
 */
#include "know_common.h"

#include "components/app_sheet.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/service_error.h"
#include "services/know_api.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/busy_indicator.h"
#include "widgets/icons.h"
#include "widgets/snackbar.h"
#include "widgets/title_bar.h"
#include "widgets/wrap_label.h"

#include <QCoro/QCoroSignal>

#include <QDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace lumora {

KnowTag::KnowTag(const QString &text, const QColor &color, QWidget *parent)
    : QLabel(text, parent)
{
    // The border is the text colour at 60 percent opacity. HexArgb is needed below because the
    // default colour name would lose the alpha.
    QColor outline = color;
    outline.setAlphaF(0.6);
    setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %2; border-radius: 8px;"
                                 " padding: 1px 7px; font-size: 12px; }")
                      .arg(color.name(QColor::HexArgb), outline.name(QColor::HexArgb)));
    // Maximum makes the size hint the upper limit, so a layout does not stretch the tag across its
    // row.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// Cuts by position and does not convert time zones. YYYY-MM-DDTHH:MM:SS has 19 characters, of
// which the first 16 remain: YYYY-MM-DD HH:MM. A shorter text is returned whole, with only the T
// replaced.
QString knowTime(const QString &iso)
{
    QString t = iso;
    t.replace(QLatin1Char('T'), QLatin1Char(' '));
    return t.size() >= 16 ? t.left(16) : t;
}

// A KnowError is shown by its code, any other exception by its what() text. Both go into the same
// translated sentence.
QString knowErrorText(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const KnowError *>(&error))
        return loc(LKEY("ke_error"), {e->code()});
    return loc(LKEY("ke_error"), {QString::fromUtf8(error.what())});
}

// Rethrows the stored exception to get its type back, then uses the overload above. The pointer
// must not be null, as std::rethrow_exception requires one that holds an exception. Something not
// derived from std::exception is shown as "?".
QString knowErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return knowErrorText(e);
    } catch (...) {
        return loc(LKEY("ke_error"), {QStringLiteral("?")});
    }
}

// The key does three jobs: object name, tooltip and accessible name. The last one matters because
// the button has an icon but no text.
QPushButton *knowIconButton(const QString &icon, const QString &tipKey, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(tipKey);
    b->setProperty("variant", QStringLiteral("text"));
    b->setFlat(true);
    b->setIcon(Icons::icon(icon, themeColor(Theme::Role::OnSurface)));
    b->setToolTip(loc(tipKey));
    b->setAccessibleName(loc(tipKey));
    return b;
}

// Gives true only for the go button. The stay button, Escape and the overlay's close handler all
// reject the dialog and give false. The context must not be null, as its window becomes the
// parent.
QCoro::Task<bool> askKnow(QWidget *context, QString title, QString body, QString stayKey,
                          QString goKey)
{
    // The dialog is a child of the window and can be destroyed along with it, hence the tracked
    // pointer.
    QPointer<QDialog> dialog = new QDialog(context->window());
    dialog->setObjectName(QStringLiteral("KnowDialog"));
    dialog->setModal(true);
    dialog->setMinimumWidth(340);
    // Without a title the body text names the window, and no heading is added.
    dialog->setWindowTitle(title.isEmpty() ? body : title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, dialog);
        heading->setProperty("role", QStringLiteral("title"));
        heading->setWordWrap(true);
        column->addWidget(heading);
    }
    auto *text = new QLabel(body, dialog);
    text->setObjectName(QStringLiteral("know_dialog_body"));
    text->setProperty("role", QStringLiteral("body"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *stay = new QPushButton(loc(stayKey), dialog);
    stay->setObjectName(stayKey);
    stay->setProperty("variant", QStringLiteral("text"));
    auto *go = new QPushButton(loc(goKey), dialog);
    go->setObjectName(goKey);
    // Enter chooses the go button, which is also the one that overwrites or leaves when the editor
    // asks.
    go->setDefault(true);
    row->addWidget(stay);
    row->addWidget(go);
    column->addLayout(row);
    QObject::connect(stay, &QPushButton::clicked, dialog.data(), &QDialog::reject);
    QObject::connect(go, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    // The handler holds its own QPointer, so a call after the dialog is gone does nothing.
    AppNavigator::registerOverlay(dialog, [dialog] {
        if (dialog)
            dialog->reject();
    });
    // open() returns at once, unlike exec(), and the coroutine then waits for finished without a
    // nested event loop.
    dialog->open();
    // Deleted only after the answer: a dialog deleted on close would drop the awaited signal.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setProperty("role", QStringLiteral("title"));
    l->setWordWrap(true);
    return l;
}

WrapLabel *hint(const QString &text, QWidget *parent)
{
    auto *l = new WrapLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
    return l;
}

// Any other action, including one this list does not know, gets the save icon.
QString actionIcon(const QString &action)
{
    if (action == QLatin1String("publish"))
        return QStringLiteral("public");
    if (action == QLatin1String("delete"))
        return QStringLiteral("delete");
    if (action == QLatin1String("restore"))
        return QStringLiteral("restore");
    if (action == QLatin1String("import"))
        return QStringLiteral("file_download");
    return QStringLiteral("save");
}

// The versions of one document, newest first, each but a deletion with its restore button.
class KnowHistoryView : public QWidget
{
public:
    // Starts with a busy indicator and begins loading straight away. The answer, or the error,
    // later replaces the whole content.
    KnowHistoryView(AppSheet *sheet, QString kind, QString slug)
        : m_sheet(sheet)
        , m_layout(new QVBoxLayout(this))
    {
        setObjectName(QStringLiteral("KnowHistory"));
        m_layout->setContentsMargins(20, 8, 20, 20);
        m_layout->setSpacing(8);
        m_layout->addWidget(new BusyIndicator(this), 0, Qt::AlignCenter);
        m_layout->addStretch(1);
        QPointer<KnowHistoryView> self(this);
        fireLoad(self, std::move(kind), std::move(slug));
    }

private:
    static void fireLoad(QPointer<KnowHistoryView> self, QString kind, QString slug)
    {
        // The lambda captures nothing on purpose. Captures live in the lambda object, which is
        // gone by the time the coroutine resumes, while parameters are copied into the coroutine's
        // own frame.
        auto load = [](QPointer<KnowHistoryView> self, QString kind, QString slug) -> QCoro::Task<> {
            try {
                auto awaited = KnowApi::instance().history(kind, slug, self.data());
                const QJsonArray versions = co_await std::move(awaited);
                if (self)
                    self->show(versions);
            } catch (const std::exception &e) {
                if (self)
                    self->showError(knowErrorText(e));
            }
        };
        fireAndForget(load(std::move(self), std::move(kind), std::move(slug)), "KnowHistory");
    }

    // takeAt() hands over the layout item but not the widget in it, which remains a child of this
    // view, so each needs its own deletion. Stretches have no widget. Only the top level is
    // walked, which suffices because rows are added as single widgets that own their inner
    // layouts.
    void clear()
    {
        while (QLayoutItem *item = m_layout->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
    }

    void showError(const QString &text)
    {
        clear();
        auto *l = new WrapLabel(text, this);
        l->setObjectName(QStringLiteral("ke_error"));
        l->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::Error).name()));
        m_layout->addWidget(l);
        m_layout->addStretch(1);
    }

    // Draws the rows in the order in which the array arrives; nothing is sorted here. The name
    // hides QWidget::show() inside this class, so a call without arguments would need the base
    // class named.
    void show(const QJsonArray &versions)
    {
        clear();
        m_layout->addWidget(heading(loc(LKEY("ke_history")), this));
        m_layout->addWidget(hint(loc(LKEY("ke_history_hint")), this));
        int n = 0;
        for (const auto &v : versions) {
            const QJsonObject o = v.toObject();
            const QString action = o.value(QLatin1String("action")).toString();
            auto *row = new QWidget(this);
            // The first row is ke_version_1, since the counter rises before it is used.
            row->setObjectName(QStringLiteral("ke_version_%1").arg(++n));
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 4, 0, 4);
            auto *icon = new QLabel(row);
            icon->setPixmap(Icons::pixmap(actionIcon(action), 22, themeColor(Theme::Role::OnSurfaceVariant)));
            h->addWidget(icon);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            // One key per action: ke_act_save, ke_act_publish, …
            const QString actionKey = QStringLiteral("ke_act_") + action;
            // The key is put together at run time, so a new action needs its own ke_act_ text as
            // well as, if wanted, a case in actionIcon().
            auto *title = new QLabel(loc(actionKey), row);
            title->setObjectName(QStringLiteral("ke_version_action"));
            // Keeps the seconds, unlike knowTime(), and drops everything from the first dot: a
            // time ending in 10:20:33.125 is shown as 10:20:33.
            QString when = o.value(QLatin1String("created_at")).toString();
            when.replace(QLatin1Char('T'), QLatin1Char(' '));
            when = when.section(QLatin1Char('.'), 0, 0);
            // A missing or null user is shown as a dash.
            const QJsonValue user = o.value(QLatin1String("user"));
            auto *sub = new QLabel(when + QStringLiteral(" · ")
                                       + (user.isString() ? user.toString() : QStringLiteral("—")),
                                   row);
            sub->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                                   .arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
            texts->addWidget(title);
            texts->addWidget(sub);
            h->addLayout(texts, 1);
            if (action != QLatin1String("delete")) {
                auto *restore = new QPushButton(loc(LKEY("ke_restore")), row);
                restore->setObjectName(QStringLiteral("ke_restore"));
                restore->setProperty("variant", QStringLiteral("text"));
                // toInteger() keeps the full 64 bits, whereas toInt() would fall back to its
                // default for an id beyond the range of int.
                const qint64 id = o.value(QLatin1String("id")).toInteger();
                connect(restore, &QPushButton::clicked, this, [this, id] { runRestore(id); });
                h->addWidget(restore);
            }
            m_layout->addWidget(row);
        }
        m_layout->addStretch(1);
    }

    // Success closes the sheet with true, which showKnowHistory() passes on to its caller. A
    // failure only shows a message and leaves the list in place, so another attempt is possible.
    void runRestore(qint64 id)
    {
        auto restore = [](QPointer<KnowHistoryView> self, qint64 id) -> QCoro::Task<> {
            try {
                auto awaited = KnowApi::instance().restore(id);
                co_await std::move(awaited);
                // The sheet is tracked apart from the view, as either may be gone when the answer
                // arrives.
                if (self && self->m_sheet)
                    self->m_sheet->closeWith(true);
            } catch (const std::exception &e) {
                if (self)
                    Snackbar::show(self, knowErrorText(e));
            }
        };
        fireAndForget(restore(QPointer<KnowHistoryView>(this), id), "KnowHistory");
    }

    QPointer<AppSheet> m_sheet;
    QVBoxLayout *m_layout;
};

// Expects a fraction: 0.834 becomes 83.4, is rounded to 83 and shown as "83%". Anything that is
// not a number, a missing value included, becomes a dash.
QString percent(const QJsonValue &v)
{
    if (!v.isDouble())
        return QStringLiteral("—");
    return QString::number(static_cast<qint64>(std::lround(v.toDouble() * 100))) + QLatin1Char('%');
}

// The question field, the run button and the last answer of the service.
class KnowTestView : public QWidget
{
public:
    // Takes a function instead of a finished document, so that every run tests the content as it
    // is at that moment.
    KnowTestView(QString kind, std::function<QJsonObject()> documentJson)
        : m_kind(std::move(kind))
        , m_document(std::move(documentJson))
    {
        setObjectName(QStringLiteral("KnowTest"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 8, 20, 16);
        layout->setSpacing(10);
        layout->addWidget(heading(loc(LKEY("ke_test")), this));
        layout->addWidget(hint(loc(m_kind == QLatin1String("chrono") ? LKEY("ke_test_hint_chrono")
                                                                     : LKEY("ke_test_hint")),
                               this));
        auto *row = new QHBoxLayout;
        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("ke_test_question"));
        m_field->setPlaceholderText(loc(LKEY("search_hint")));
        m_field->setAccessibleName(loc(LKEY("ke_test")));
        row->addWidget(m_field, 1);
        m_run = knowIconButton(QStringLiteral("play_arrow"), LKEY("ke_test_run"), this);
        row->addWidget(m_run);
        m_busy = new BusyIndicator(this, 22);
        m_busy->hide();
        row->addWidget(m_busy);
        layout->addLayout(row);
        m_error = new WrapLabel(this);
        m_error->setObjectName(QStringLiteral("ke_error"));
        m_error->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::Error).name()));
        m_error->hide();
        layout->addWidget(m_error);
        m_result = new QWidget(this);
        m_result->setObjectName(QStringLiteral("ke_test_result"));
        m_resultLayout = new QVBoxLayout(m_result);
        m_resultLayout->setContentsMargins(0, 0, 0, 0);
        m_resultLayout->setSpacing(6);
        layout->addWidget(m_result);
        layout->addStretch(1);
        connect(m_field, &QLineEdit::returnPressed, this, [this] { run(); });
        connect(m_run, &QPushButton::clicked, this, [this] { run(); });
        // Focus is set on the next turn of the event loop, when the constructor has returned and
        // the view can be placed in its sheet. The tracked pointer covers a field deleted before
        // then.
        QTimer::singleShot(0, m_field, [f = QPointer<QLineEdit>(m_field)] {
            if (f)
                f->setFocus();
        });
    }

    void run()
    {
        const QString q = m_field->text().trimmed();
        // Hiding the button is not enough to prevent a second run, because Enter in the field
        // calls this method too. Blank questions are not sent.
        if (q.isEmpty() || m_isBusy)
            return;
        setBusy(true);
        m_error->hide();
        // Takes all it needs as parameters, for these outlive the lambda object once the coroutine
        // is suspended.
        auto test = [](QPointer<KnowTestView> self, QString kind, QJsonObject doc, QString q) -> QCoro::Task<> {
            try {
                auto awaited = KnowApi::instance().test(kind, doc, q);
                const QJsonObject answer = co_await std::move(awaited);
                if (!self)
                    co_return;
                self->showResult(answer);
            } catch (const std::exception &e) {
                if (!self)
                    co_return;
                // The result area is not touched on failure, so an earlier answer stays visible
                // below the message.
                self->m_error->setText(knowErrorText(e));
                self->m_error->show();
            }
            // Reached after a result as well as after an error. Leaving it out on either path
            // would block all later runs through m_isBusy.
            self->setBusy(false);
        };
        fireAndForget(test(QPointer<KnowTestView>(this), m_kind, m_document(), q), "KnowTest");
    }

private:
    void setBusy(bool busy)
    {
        m_isBusy = busy;
        m_run->setVisible(!busy);
        m_busy->setVisible(busy);
    }

    // Adds one row to the result and returns its label, so that the caller can name or style it.
    // Plain text format makes markup in the service's answer appear as written.
    QLabel *line(const QString &text, const QString &icon = {}, Theme::Role color = Theme::Role::OnSurface)
    {
        auto *row = new QWidget(m_result);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        if (!icon.isEmpty()) {
            auto *i = new QLabel(row);
            i->setPixmap(Icons::pixmap(icon, 20, themeColor(color)));
            h->addWidget(i, 0, Qt::AlignTop);
        }
        auto *l = new WrapLabel(text, row);
        l->setTextFormat(Qt::PlainText);
        h->addWidget(l, 1);
        m_resultLayout->addWidget(row);
        return l;
    }

    void showResult(const QJsonObject &answer)
    {
        // A shape that cannot be shown is a failure; the previous result stays.
        const char *lists[] = {"periods", "hits", "panel"};
        for (const char *key : lists) {
            const QJsonValue v = answer.value(QLatin1String(key));
            if (!v.isUndefined() && !v.isArray()) {
                m_error->setText(loc(LKEY("ke_error"), {QStringLiteral("server")}));
                m_error->show();
                return;
            }
        }
        while (QLayoutItem *item = m_resultLayout->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        // The chrono kind has a different answer: a list of periods instead of a verdict with
        // score, hits and panel.
        if (m_kind == QLatin1String("chrono")) {
            const QJsonArray periods = answer.value(QLatin1String("periods")).toArray();
            if (periods.isEmpty())
                line(loc(LKEY("ke_test_no_period")))->setObjectName(QStringLiteral("ke_test_no_period"));
            for (const auto &p : periods) {
                const QJsonObject o = p.toObject();
                const bool used = o.value(QLatin1String("used")).toBool();
                // Going through QVariant also turns numbers into text; QJsonValue::toString()
                // alone would give an empty string for them.
                const QStringList args{o.value(QLatin1String("word")).toVariant().toString(),
                                       o.value(QLatin1String("verses")).toVariant().toString()};
                // Each period takes two lines, its title and a sentence with the word and the
                // verses. The used flag picks the sentence, icon and colour.
                line(o.value(QLatin1String("title")).toVariant().toString() + QLatin1Char('\n')
                         + loc(used ? LKEY("ke_test_period_used") : LKEY("ke_test_period_big"), args),
                     used ? QStringLiteral("check_circle") : QStringLiteral("info"),
                     used ? Theme::Role::Primary : Theme::Role::Outline);
            }
            return;
        }
        const bool yes = answer.value(QLatin1String("recognized")).toBool();
        line(loc(yes ? LKEY("ke_test_yes") : LKEY("ke_test_no")),
             yes ? QStringLiteral("check_circle") : QStringLiteral("cancel"),
             yes ? Theme::Role::Primary : Theme::Role::Error)
            ->setObjectName(yes ? QStringLiteral("ke_test_yes") : QStringLiteral("ke_test_no"));
        line(loc(LKEY("ke_test_score"), {percent(answer.value(QLatin1String("score"))),
                                         percent(answer.value(QLatin1String("threshold_alone"))),
                                         percent(answer.value(QLatin1String("threshold_hit")))}))
            ->setObjectName(QStringLiteral("ke_test_score"));
        const QString best = answer.value(QLatin1String("best_section")).toVariant().toString();
        if (!best.isEmpty())
            line(loc(LKEY("ke_test_section"), {best}));
        // The hits are joined into a single line; an empty or missing list gets its own sentence
        // instead.
        QStringList hits;
        for (const auto &h : answer.value(QLatin1String("hits")).toArray())
            hits.append(h.toVariant().toString());
        line(hits.isEmpty() ? loc(LKEY("ke_test_no_hits"))
                            : loc(LKEY("ke_test_hits"), {hits.join(QStringLiteral(", "))}));
        auto *panelTitle = line(loc(LKEY("ke_test_panel")));
        panelTitle->setProperty("role", QStringLiteral("title"));
        for (const auto &it : answer.value(QLatin1String("panel")).toArray()) {
            const QJsonObject o = it.toObject();
            // An entry with a star, label A and note b reads "★ A — b". The dash appears only when
            // there is a note.
            QString text = o.value(QLatin1String("star")).toBool() ? QStringLiteral("★ ") : QString();
            text += o.value(QLatin1String("label")).toVariant().toString();
            const QString note = o.value(QLatin1String("note")).toVariant().toString();
            if (!note.isEmpty())
                text += QStringLiteral(" — ") + note;
            line(text)->setObjectName(QStringLiteral("ke_test_panel_item"));
        }
    }

    QString m_kind;
    std::function<QJsonObject()> m_document;
    QLineEdit *m_field;
    QPushButton *m_run;
    BusyIndicator *m_busy;
    WrapLabel *m_error;
    QWidget *m_result;
    QVBoxLayout *m_resultLayout;
    bool m_isBusy = false;
};

} // namespace

// Returns true only when a version was restored. A sheet that is dismissed gives no value, which
// counts as false.
QCoro::Task<bool> showKnowHistory(QWidget *context, QString kind, QString slug)
{
    auto builder = [kind, slug](AppSheet *sheet) -> QWidget * {
        sheet->setExtent({0.6, 0.3, 0.95});
        return new KnowHistoryView(sheet, kind, slug);
    };
    auto awaited = showAppSheet<bool>(context, builder, true);
    const std::optional<bool> restored = co_await std::move(awaited);
    co_return restored.value_or(false);
}

// Finishes when the sheet closes and returns nothing. The function is kept by the view and called
// once for each run, so it must remain callable as long as the sheet is open.
QCoro::Task<> showKnowTest(QWidget *context, QString kind, std::function<QJsonObject()> documentJson)
{
    auto builder = [kind, documentJson](AppSheet *sheet) -> QWidget * {
        // Room for the answer below the question.
        sheet->setExtent({0.75, 0.3, 0.95});
        return new KnowTestView(kind, documentJson);
    };
    auto awaited = showAppSheet(context, builder, true);
    co_await std::move(awaited);
}

// ---- the editors' frame ----

KnowEditorFrame::KnowEditorFrame(QString kind, QString titleKey)
    : m_kind(std::move(kind))
{
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new TitleBar(this);
    auto *back = knowIconButton(QStringLiteral("arrow_back"), LKEY("back"), bar);
    bar->setLeading(back);
    bar->setTitle(loc(titleKey));
    m_titleLabel = bar->titleLabel();
    m_test = knowIconButton(QStringLiteral("science"), LKEY("ke_test"), bar);
    // The test button starts disabled and the bottom bar starts hidden. refreshState() releases
    // both once a document is there without an error.
    m_test->setEnabled(false);
    bar->addAction(m_test);
    m_menu = knowIconButton(QStringLiteral("more_vert"), LKEY("ke_menu"), bar);
    bar->addAction(m_menu);
    layout->addWidget(bar);

    // Stays empty here. The constructor calls neither load() nor rebuild(), so one of them has to
    // run afterwards to fill it.
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll, 1);

    m_bottom = new QWidget(this);
    m_bottom->setObjectName(QStringLiteral("ke_bottom"));
    auto *row = new QHBoxLayout(m_bottom);
    row->setContentsMargins(16, 8, 16, 12);
    row->addStretch(1);
    m_save = new QPushButton(loc(LKEY("ke_save_draft")), m_bottom);
    m_save->setObjectName(QStringLiteral("ke_save_draft"));
    m_save->setProperty("variant", QStringLiteral("outlined"));
    row->addWidget(m_save);
    m_publish = new QPushButton(loc(LKEY("ke_publish")), m_bottom);
    m_publish->setObjectName(QStringLiteral("ke_publish"));
    row->addWidget(m_publish);
    m_publishBusy = new BusyIndicator(m_bottom, 22);
    m_publishBusy->hide();
    row->addWidget(m_publishBusy);
    m_bottom->hide();
    layout->addWidget(m_bottom);

    // The back button asks about unsaved changes through leave() and does not close the screen
    // directly.
    connect(back, &QPushButton::clicked, this, [this] { fireAndForget(leave(), "KnowEditor"); });
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Drops the bool that save() returns. Nothing is lost for the user, since save() itself
        // reports how it went.
        fireAndForget([self = QPointer<KnowEditorFrame>(this)]() -> QCoro::Task<> {
            if (self) {
                auto awaited = self->save(false);
                co_await std::move(awaited);
            }
        }, "KnowEditor");
    });
    connect(m_publish, &QPushButton::clicked, this, [this] { fireAndForget(publish(), "KnowEditor"); });
    connect(m_test, &QPushButton::clicked, this, [this] {
        // The test sheet may ask for the document after this editor is gone, and then gets an
        // empty object.
        QPointer<KnowEditorFrame> self(this);
        fireAndForget(showKnowTest(this, m_kind, [self]() {
                          return self ? self->documentJson() : QJsonObject();
                      }),
                      "KnowEditor");
    });
    connect(m_menu, &QPushButton::clicked, this, [this] {
        // The menu is built anew for each click, so its entries match the current state of the
        // document.
        QMenu *menu = buildMenu();
        // An empty menu is never opened and therefore never closed, so WA_DeleteOnClose would not
        // remove it.
        if (menu->actions().isEmpty()) {
            menu->deleteLater();
            return;
        }
        // Without this, each click would leave another menu behind as a child of the frame.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The point (0, height) in the button's own coordinates is its lower left corner, so the
        // menu opens just below it.
        menu->popup(m_menu->mapToGlobal(QPoint(0, m_menu->height())));
    });
}

KnowEditorFrame::~KnowEditorFrame()
{
    // Listeners are told however the screen comes to its end. The parts of a derived class are
    // already destroyed at this point, so a slot must not call back into the editor.
    emit closed();
}

QMenu *KnowEditorFrame::buildMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ke_menu"));
    // The editor's own entries come first; the reload entry is added below them, and only for a
    // document that has a slug.
    fillMenu(menu);
    // After a conflict the editor may take the other version instead of overwriting it.
    if (hasDoc() && slug()) {
        QAction *reload = menu->addAction(Icons::icon(QStringLiteral("refresh"), themeColor(Theme::Role::OnSurface)),
                                          loc(LKEY("ke_reload")));
        reload->setObjectName(QStringLiteral("ke_reload"));
        connect(reload, &QAction::triggered, this, [this] { fireAndForget(reloadAsked(), "KnowEditor"); });
    }
    return menu;
}

// For edits that leave the set of fields as it is. Only the first edit refreshes the controls, and
// the body is not rebuilt, so the field being typed in keeps its focus and cursor.
void KnowEditorFrame::changed()
{
    if (m_dirty)
        return;
    m_dirty = true;
    refreshState();
}

// For edits that add, remove or reorder fields, where the body has to be drawn again. It has no
// early return, because each such edit needs a redraw even when the document is already marked as
// changed.
void KnowEditorFrame::restructured()
{
    m_dirty = true;
    rebuild();
}

void KnowEditorFrame::refreshState()
{
    // The label exists only while a document is drawn, not in the error or busy state.
    if (m_status)
        m_status->setText(loc(statusKey()));
    const bool loaded = !m_error && hasDoc();
    m_bottom->setVisible(loaded);
    m_test->setEnabled(loaded);
    // Saving needs an unsaved change, while publishing follows publishEnabled(). During a request
    // both are off, and the busy indicator takes the place of the publish button.
    m_save->setEnabled(!m_busy && m_dirty);
    m_publish->setEnabled(!m_busy && publishEnabled());
    m_publish->setVisible(!m_busy);
    m_publishBusy->setVisible(m_busy);
}

// Draws one of three bodies: the error if there is one, else a busy indicator while no document is
// there, else the status line and the editor's fields. An error therefore hides a document that is
// still held.
void KnowEditorFrame::rebuild()
{
    // The scroll position survives a redraw of the fields.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // The old fields go later: a redraw may come from one of their own signals.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        // takeWidget() gives up ownership, so the old body has to be deleted here.
        old->deleteLater();
    }
    m_bodyHost = new QWidget;
    m_bodyHost->setObjectName(QStringLiteral("ke_body"));
    auto *layout = new QVBoxLayout(m_bodyHost);
    layout->setContentsMargins(16, 12, 16, 24);
    layout->setSpacing(10);
    // The old label belongs to the body just discarded. Clearing the pointer keeps refreshState()
    // away from it when the new body has no status line.
    m_status = nullptr;
    if (m_error) {
        auto *error = new WrapLabel(*m_error, m_bodyHost);
        error->setObjectName(QStringLiteral("ke_error"));
        error->setAlignment(Qt::AlignCenter);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::Error).name()));
        layout->addStretch(1);
        layout->addWidget(error);
        layout->addStretch(1);
    } else if (!hasDoc()) {
        layout->addStretch(1);
        layout->addWidget(new BusyIndicator(m_bodyHost), 0, Qt::AlignCenter);
        layout->addStretch(1);
    } else {
        m_status = new QLabel(m_bodyHost);
        m_status->setObjectName(QStringLiteral("ke_status"));
        m_status->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                                    .arg(themeColor(Theme::Role::Primary).name()));
        layout->addWidget(m_status);
        buildBody(layout);
        layout->addStretch(1);
    }
    // Set only after the layout is filled, as QScrollArea expects the widget's layout to be in
    // place. The scroll area then owns the new body.
    m_scroll->setWidget(m_bodyHost);
    m_scroll->verticalScrollBar()->setValue(scrolled);
    refreshState();
}

// Replaces what the editor holds with the result of fetch() and clears the unsaved mark. It does
// not ask first: callers that could lose edits, such as reloadAsked(), do so themselves. On
// failure the document, m_base and m_dirty stay untouched and only the error is shown.
QCoro::Task<> KnowEditorFrame::load()
{
    QPointer<KnowEditorFrame> self(this);
    std::optional<QString> failure;
    std::optional<QJsonObject> answer;
    try {
        auto awaited = fetch();
        answer = co_await std::move(awaited);
    } catch (const std::exception &e) {
        failure = knowErrorText(e);
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = failure;
        rebuild();
        co_return;
    }
    if (answer) {
        // A base that is null or missing becomes an empty optional. save() sends this value along,
        // so it has to come from the latest answer.
        const QJsonValue base = answer->value(QLatin1String("base"));
        m_base = base.isString() ? std::optional<QString>(base.toString()) : std::nullopt;
        m_isDraft = answer->value(QLatin1String("is_draft")).toBool();
    }
    // Called even when fetch() gave no answer, so takeLoaded() must accept an empty optional. It
    // has to run before rebuild(), which draws what it took over.
    takeLoaded(answer);
    m_dirty = false;
    // Must be cleared before rebuild(), or the message of an earlier failure would be drawn in
    // place of the document.
    m_error.reset();
    ++m_generation;
    rebuild();
}

// Returns true only if the service accepted the document. With force false a conflict leads to a
// question; agreeing to it calls this method again with force true.
QCoro::Task<bool> KnowEditorFrame::save(bool force)
{
    if (!mayBeSaved())
        co_return false;
    QPointer<KnowEditorFrame> self(this);
    // Stays set during the request and, on a conflict, during the question as well. Success,
    // conflict and failure each clear it below, and a new way out has to do the same or the
    // buttons stay off.
    m_busy = true;
    refreshState();
    std::optional<QJsonObject> answer;
    QString code;
    QString failure;
    try {
        auto awaited = KnowApi::instance().save(m_kind, slug(), documentJson(), m_base, force);
        answer = co_await std::move(awaited);
    } catch (const KnowError &e) {
        // Only a KnowError fills the code. This handler has to stand before the one for
        // std::exception, its base, which would otherwise catch it and leave the conflict
        // unnoticed.
        code = e.code();
        failure = knowErrorText(e);
    } catch (const std::exception &e) {
        failure = knowErrorText(e);
    }
    if (!self)
        co_return false;
    if (answer) {
        // The next save has to build on the version just stored, so the base is replaced each
        // time.
        const QJsonValue base = answer->value(QLatin1String("base"));
        m_base = base.isString() ? std::optional<QString>(base.toString()) : std::nullopt;
        // The editor takes over the answer before rebuild() and badCount() read the document
        // again.
        applySaved(*answer);
        m_isDraft = true;
        m_dirty = false;
        ++m_generation;
        m_busy = false;
        rebuild();
        // Problems in the document do not undo the save: the draft is stored, and the message only
        // adds their number.
        const int bad = badCount();
        Snackbar::show(this, bad == 0 ? loc(LKEY("ke_saved"))
                                      : loc(LKEY("ke_saved_bad"), {QString::number(bad)}));
        co_return true;
    }
    if (code == QLatin1String("conflict")) {
        auto asked = askKnow(this, loc(LKEY("ke_conflict_title")), loc(LKEY("ke_conflict_body")),
                             LKEY("cancel"), LKEY("ke_overwrite"));
        const bool overwrite = co_await std::move(asked);
        if (!self)
            co_return false;
        m_busy = false;
        refreshState();
        // Declining keeps the edits, m_dirty and m_base as they were, so the user can still reload
        // or try again.
        if (!overwrite)
            co_return false;
        // Sends the document as it is now, with the same base but force set. The result of this
        // second attempt is the result of the first.
        auto again = save(true);
        co_return co_await std::move(again);
    }
    Snackbar::show(this, failure);
    m_busy = false;
    refreshState();
    co_return false;
}

// Runs in a fixed order: save if needed, ask for confirmation, publish, load again. A failed save
// or a refusal ends it before anything is published, though a draft saved on the way remains
// saved.
QCoro::Task<> KnowEditorFrame::publish()
{
    QPointer<KnowEditorFrame> self(this);
    if (m_busy)
        co_return;
    if (needsSaveBeforePublish()) {
        auto saving = save(false);
        const bool saved = co_await std::move(saving);
        if (!self || !saved)
            co_return;
    }
    auto confirming = confirmPublish();
    const bool go = co_await std::move(confirming);
    if (!self || !go)
        co_return;
    // save() has cleared the flag by now, so it is set afresh for the publish request.
    m_busy = true;
    refreshState();
    std::optional<QString> failure;
    try {
        auto awaited = KnowApi::instance().publish(m_kind, slug().value_or(QString()));
        co_await std::move(awaited);
    } catch (const std::exception &e) {
        failure = knowErrorText(e);
    }
    if (!self)
        co_return;
    // Cleared before the outcome is looked at, so the buttons come back after a failure as well.
    m_busy = false;
    refreshState();
    if (failure) {
        Snackbar::show(this, *failure);
        co_return;
    }
    Snackbar::show(this, loc(LKEY("ke_published_ok")));
    // Loading again brings the base and the draft flag in line with what the service now holds.
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> KnowEditorFrame::discard()
{
    QPointer<KnowEditorFrame> self(this);
    bool done = true;
    try {
        auto awaited = KnowApi::instance().discard(m_kind, slug().value_or(QString()));
        co_await std::move(awaited);
    } catch (const std::exception &) {
        // Not reported: the screen stays as it was.
        done = false;
    }
    // Neither a failed request nor a closed screen gets to the follow-up step.
    if (self && done)
        afterDiscard();
}

// Fetches the document again, so the screen shows what remains once the draft is gone.
void KnowEditorFrame::afterDiscard()
{
    fireAndForget(load(), "KnowEditor");
}

// Asks only when there are unsaved changes, because load() overwrites them and resets m_dirty.
QCoro::Task<> KnowEditorFrame::reloadAsked()
{
    QPointer<KnowEditorFrame> self(this);
    if (m_dirty) {
        auto asked = askKnow(this, {}, loc(LKEY("ke_reload_unsaved")), LKEY("cancel"), LKEY("ke_reload"));
        const bool go = co_await std::move(asked);
        if (!self || !go)
            co_return;
    }
    auto reloading = load();
    co_await std::move(reloading);
}

// The way out for the back button and the back keys alike. Without unsaved changes it closes at
// once; otherwise only the leave button does, and dismissing the question counts as staying.
QCoro::Task<> KnowEditorFrame::leave()
{
    QPointer<KnowEditorFrame> self(this);
    if (m_dirty) {
        auto asked = askKnow(this, {}, loc(LKEY("ke_unsaved")), LKEY("ke_stay"), LKEY("ke_leave"));
        const bool go = co_await std::move(asked);
        if (!self || !go)
            co_return;
    }
    closeScreen();
}

void KnowEditorFrame::closeScreen()
{
    AppNavigator::pop(this);
}

void KnowEditorFrame::keyPressEvent(QKeyEvent *event)
{
    // The modifiers are compared as a whole, so Alt+Left goes back but Ctrl+Alt+Left does not.
    const bool back = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back
                      || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
    if (back) {
        fireAndForget(leave(), "KnowEditor");
        return;
    }
    // Uses the button's own click, so the shortcut follows the same rules: nothing is saved while
    // a request runs or when nothing has changed. In that case the event goes on to QWidget.
    if (event->matches(QKeySequence::Save) && m_save->isEnabled()) {
        m_save->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace lumora
