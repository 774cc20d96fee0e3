/*
 * Edits a single chronology document as a column of folding cards, one per period, inside the
 * shared editor frame. What fetch() gets reaches takeLoaded(), which turns the JSON into m_doc;
 * buildBody() draws the cards from it, the field handlers write the typed text straight back into
 * it, and documentJson() gives it out as JSON again. Which cards are open is kept apart from the
 * document, in m_expanded, as raw period addresses. Those addresses mean something only for the
 * current m_doc, so code that replaces the document has to clear or rebuild the set too.
 */
#include "chrono_editor_screen.h"

#include "platform/async.h"
#include "platform/localization.h"
#include "services/know_api.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/icons.h"
#include "widgets/wrap_label.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Together these two name the one document edited here. Loading and the history view both use the
// pair, and slug() reports the second, so they have to stay in step.
const QString kChrono = QStringLiteral("chrono");
const QString kSlug = QStringLiteral("cronologie");

QLabel *fieldLabel(const QString &key, QWidget *parent)
{
    auto *l = new QLabel(loc(key), parent);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                         .arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
    return l;
}

// A plain text field that grows between `minLines` and `maxLines`.
QPlainTextEdit *textArea(const QString &text, int minLines, int maxLines, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(text, parent);
    edit->setTabChangesFocus(true);
    const int line = edit->fontMetrics().lineSpacing();
    // The height is counted in text lines plus 14 pixels for the frame and margins: with a line
    // spacing of 16, a 2 to 12 line field may be 46 to 206 pixels high.
    edit->setMinimumHeight(minLines * line + 14);
    edit->setMaximumHeight(maxLines * line + 14);
    return edit;
}

} // namespace

ChronoEditorScreen::ChronoEditorScreen()
    : KnowEditorFrame(kChrono, LKEY("ke_chrono"))
{
    setObjectName(QStringLiteral("ChronoEditorScreen"));
    // Building and loading start here and not in the base constructor, because virtual calls reach
    // the overrides of this class only once the base part is complete. m_doc is still empty at
    // this point.
    rebuild();
    fireAndForget(load(), "ChronoEditor");
}

ChronoEditorScreen *ChronoEditorScreen::open(QWidget *context)
{
    auto *screen = new ChronoEditorScreen;
    AppNavigator::push(context, screen);
    return screen;
}

QCoro::Task<std::optional<QJsonObject>> ChronoEditorScreen::fetch()
{
    auto awaited = KnowApi::instance().get(kChrono, kSlug, this);
    const QJsonObject answer = co_await std::move(awaited);
    co_return answer;
}

// A missing answer is read as an empty JSON object, so m_doc is set either way and hasDoc() turns
// true.
void ChronoEditorScreen::takeLoaded(const std::optional<QJsonObject> &answer)
{
    m_doc = ChronoDoc::fromJson(answer ? answer->value(QLatin1String("doc")).toObject() : QJsonObject());
    // The old periods may be gone now, and a new one could be allocated at an old address and
    // wrongly show as open.
    m_expanded.clear();
}

// Unsaved edits win over the draft state: a draft with fresh typing reads as unsaved until m_dirty
// is cleared.
QString ChronoEditorScreen::statusKey() const
{
    if (m_dirty)
        return LKEY("ke_status_unsaved");
    return m_isDraft ? LKEY("ke_status_draft") : LKEY("ke_status_published");
}

QJsonObject ChronoEditorScreen::documentJson() const
{
    return m_doc ? m_doc->toJson() : QJsonObject();
}

std::optional<QString> ChronoEditorScreen::slug() const
{
    return kSlug;
}

void ChronoEditorScreen::applySaved(const QJsonObject &answer)
{
    // The cards stay open over a save: the new periods are matched by position.
    std::set<int> open;
    // Positions are noted before m_doc is replaced, since the addresses in m_expanded belong to
    // the old periods. With three periods and the second open, the set holds 1, and the new period
    // at index 1 is opened below.
    for (int i = 0; m_doc && i < m_doc->periods.size(); ++i)
        if (m_expanded.count(m_doc->periods.at(i).get()))
            open.insert(i);
    m_doc = ChronoDoc::fromJson(answer.value(QLatin1String("doc")).toObject());
    m_expanded.clear();
    for (int i : open)
        if (i < m_doc->periods.size())
            m_expanded.insert(m_doc->periods.at(i).get());
}

int ChronoEditorScreen::badCount() const
{
    return m_doc ? m_doc->badCount() : 0;
}

void ChronoEditorScreen::fillMenu(QMenu *menu)
{
    QAction *history = menu->addAction(Icons::icon(QStringLiteral("history"), themeColor(Theme::Role::OnSurface)),
                                       loc(LKEY("ke_history")));
    history->setObjectName(QStringLiteral("ke_history"));
    connect(history, &QAction::triggered, this, [this] {
        // The history view can outlive this screen, so the coroutine holds a QPointer and looks at
        // it again after the wait. A restore changes the stored document, hence the fresh load;
        // closing the history without one leaves the edits alone.
        fireAndForget([self = QPointer<ChronoEditorScreen>(this)]() -> QCoro::Task<> {
            auto shown = showKnowHistory(self, kChrono, kSlug);
            const bool restored = co_await std::move(shown);
            if (self && restored) {
                auto reloading = self->load();
                co_await std::move(reloading);
            }
        }, "ChronoEditor");
    });
    // Discarding is offered just for a draft; without one the menu holds the history entry alone.
    if (m_isDraft) {
        QAction *discardAction = menu->addAction(Icons::icon(QStringLiteral("undo"), themeColor(Theme::Role::OnSurface)),
                                                 loc(LKEY("ke_discard")));
        discardAction->setObjectName(QStringLiteral("ke_discard"));
        connect(discardAction, &QAction::triggered, this, [this] { fireAndForget(discard(), "ChronoEditor"); });
    }
}

void ChronoEditorScreen::addPeriod()
{
    if (!m_doc)
        return;
    auto period = std::make_shared<KnowPeriod>(loc(LKEY("ke_new_period")));
    m_doc->periods.append(period);
    // The new period is marked open before restructured() is called, so that a card built from
    // then on shows its fields at once.
    m_expanded.insert(period.get());
    restructured();
}

// The pointer serves as an identity and is never dereferenced here. That matters because
// removeIf() may drop the last owner, after which erase() still uses the address to take it out of
// the open set.
void ChronoEditorScreen::removePeriod(const KnowPeriod *period)
{
    if (!m_doc)
        return;
    m_doc->periods.removeIf([period](const auto &p) { return p.get() == period; });
    m_expanded.erase(period);
    restructured();
}

// Folding is not an edit: the cards are built anew, but changed() is not called, so the document
// does not become unsaved.
void ChronoEditorScreen::setExpanded(const KnowPeriod *period, bool open)
{
    if (open)
        m_expanded.insert(period);
    else
        m_expanded.erase(period);
    rebuild();
}

// Reads m_doc without a check, so it may run only while hasDoc() is true. Cards are named by
// position from 1, as in ke_period_1, and the names shift when an earlier period is removed.
void ChronoEditorScreen::buildBody(QVBoxLayout *layout)
{
    auto *intro = new WrapLabel(loc(LKEY("ke_chrono_intro")), body());
    intro->setTextFormat(Qt::PlainText);
    layout->addWidget(intro);
    int n = 0;
    for (const auto &period : m_doc->periods) {
        QWidget *card = periodCard(period, body());
        card->setObjectName(QStringLiteral("ke_period_%1").arg(++n));
        layout->addWidget(card);
    }
    auto *add = new QPushButton(Icons::icon(QStringLiteral("add"), themeColor(Theme::Role::Primary)),
                                loc(LKEY("ke_add_period")), body());
    add->setObjectName(QStringLiteral("ke_add_period"));
    add->setProperty("variant", QStringLiteral("text"));
    connect(add, &QPushButton::clicked, this, &ChronoEditorScreen::addPeriod);
    layout->addWidget(add, 0, Qt::AlignLeft);
}

// Builds the header for every period, and the fields only for an open one. Handlers that edit the
// period hold it weakly, while those that fold or remove it carry just its address.
QWidget *ChronoEditorScreen::periodCard(const std::shared_ptr<KnowPeriod> &period, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setFrameShape(QFrame::StyledPanel);
    // The leading dot limits the rule to QFrame itself. Labels and text fields derive from QFrame
    // and would otherwise get the rounded border as well.
    card->setStyleSheet(QStringLiteral(".QFrame { border: 1px solid %1; border-radius: 12px; }")
                            .arg(themeColor(Theme::Role::OutlineVariant).name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 14, 10);
    const bool open = m_expanded.count(period.get()) > 0;
    const KnowPeriod *key = period.get();

    auto *header = new QPushButton(card);
    header->setObjectName(QStringLiteral("ke_period_header"));
    header->setProperty("variant", QStringLiteral("text"));
    header->setFlat(true);
    header->setCheckable(true);
    // The state is set before toggled is connected; the other way round, building an open card
    // would call setExpanded() and start another rebuild in the middle of this one.
    header->setChecked(open);
    header->setAccessibleName(period->title);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new QLabel(period->title, header);
    title->setObjectName(QStringLiteral("ke_period_title"));
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    // An empty key shows as a dash, and the number of bad references is added behind it when there
    // are some.
    QString line = period->key.isEmpty() ? QStringLiteral("—") : period->key;
    if (!period->bad.isEmpty())
        line += QStringLiteral(" · ") + loc(LKEY("ke_n_bad"), {QString::number(period->bad.size())});
    auto *sub = new QLabel(line, header);
    sub->setObjectName(QStringLiteral("ke_period_key"));
    sub->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                           .arg(themeColor(period->bad.isEmpty() ? Theme::Role::OnSurfaceVariant
                                                                 : Theme::Role::Error)
                                    .name()));
    texts->addWidget(title);
    texts->addWidget(sub);
    headerRow->addLayout(texts, 1);
    auto *chevron = new QLabel(header);
    chevron->setPixmap(Icons::pixmap(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                     22, themeColor(Theme::Role::OnSurfaceVariant)));
    headerRow->addWidget(chevron);
    // A push button takes its size from its own text and icon, not from a layout placed inside it,
    // so the height of the two labels is given by hand.
    header->setMinimumHeight(title->sizeHint().height() + sub->sizeHint().height() + 8);
    column->addWidget(header);
    connect(header, &QPushButton::toggled, this, [this, key](bool on) { setExpanded(key, on); });
    if (!open)
        return card;

    std::weak_ptr<KnowPeriod> weak = period;
    column->addWidget(fieldLabel(LKEY("ke_f_period_title"), card));
    auto *titleField = new QLineEdit(period->title, card);
    titleField->setObjectName(QStringLiteral("ke_f_period_title"));
    titleField->setAccessibleName(loc(LKEY("ke_f_period_title")));
    // textEdited comes from the user's typing and not from setText(). The header label is updated
    // directly, which avoids a rebuild that would take the field away while it is being typed in.
    connect(titleField, &QLineEdit::textEdited, this, [this, weak, title](const QString &text) {
        if (auto p = weak.lock()) {
            p->title = text;
            title->setText(text);
            changed();
        }
    });
    column->addWidget(titleField);

    column->addWidget(fieldLabel(LKEY("ke_f_words"), card));
    auto *words = textArea(period->words, 1, 4, card);
    words->setObjectName(QStringLiteral("ke_f_words"));
    words->setAccessibleName(loc(LKEY("ke_f_words")));
    words->setToolTip(loc(LKEY("ke_f_words_help")));
    words->setPlaceholderText(loc(LKEY("ke_f_words_help")));
    connect(words, &QPlainTextEdit::textChanged, this, [this, weak, words] {
        auto p = weak.lock();
        // textChanged is also sent when only formatting changes, so the text is compared first and
        // the document is marked as changed only for a real difference.
        if (p && p->words != words->toPlainText()) {
            p->words = words->toPlainText();
            changed();
        }
    });
    column->addWidget(words);

    column->addWidget(fieldLabel(LKEY("ke_f_refs"), card));
    auto *refs = textArea(period->refs, 2, 12, card);
    refs->setObjectName(QStringLiteral("ke_f_refs"));
    refs->setAccessibleName(loc(LKEY("ke_f_refs")));
    refs->setToolTip(loc(LKEY("ke_f_refs_help")));
    refs->setPlaceholderText(loc(LKEY("ke_f_refs_help")));
    connect(refs, &QPlainTextEdit::textChanged, this, [this, weak, refs] {
        auto p = weak.lock();
        if (p && p->refs != refs->toPlainText()) {
            p->refs = refs->toPlainText();
            changed();
        }
    });
    column->addWidget(refs);
    if (!period->bad.isEmpty()) {
        auto *bad = new WrapLabel(loc(LKEY("ke_bad_list"), {period->bad.join(QStringLiteral(", "))}), card);
        bad->setObjectName(QStringLiteral("ke_bad_list"));
        bad->setTextFormat(Qt::PlainText);
        bad->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(themeColor(Theme::Role::Error).name()));
        column->addWidget(bad);
    }
    auto *remove = new QPushButton(Icons::icon(QStringLiteral("delete"), themeColor(Theme::Role::Error)),
                                   loc(LKEY("ke_delete_period")), card);
    remove->setObjectName(QStringLiteral("ke_delete_period"));
    remove->setProperty("variant", QStringLiteral("text"));
    connect(remove, &QPushButton::clicked, this, [this, key] { removePeriod(key); });
    column->addWidget(remove, 0, Qt::AlignRight);
    return card;
}

} // namespace lumora
