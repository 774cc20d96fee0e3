/*
 * Edits one theme through fields built directly from m_doc. fetch() brings the stored JSON,
 * takeLoaded() turns it into m_doc, and buildBody() with sectionCard() makes the widgets from
 * that. Typing writes into m_doc in place and calls changed(), while adding, moving, removing or
 * starring ends in restructured(), because the cards' handlers and icons are fixed when a card is
 * built. m_slug and m_published, with the inherited m_dirty and m_isDraft, decide the status text
 * and the menu entries. Deleting and showing the history are coroutines that can outlive the
 * screen, so they hold it through a QPointer and test that after waiting.
 */
#include "theme_editor_screen.h"

#include "platform/async.h"
#include "platform/localization.h"
#include "services/know_api.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/icons.h"
#include "widgets/snackbar.h"
#include "widgets/wrap_label.h"

#include <QHBoxLayout>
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

// The kind of document, given alike to the frame, to the request in fetch() and to the history, so
// that all three speak of the same kind.
const QString kTheme = QStringLiteral("theme");

// The colour is written into the style sheet by value, so a label keeps the colour of the moment
// it was built.
QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                         .arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
    return l;
}

// A flat button with no text. The one key serves as object name, tooltip and accessible name, the
// last being what a screen reader has to go by.
QPushButton *iconButton(const QString &icon, const QColor &color, const QString &tipKey, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(tipKey);
    b->setProperty("variant", QStringLiteral("text"));
    b->setFlat(true);
    b->setIcon(Icons::icon(icon, color));
    b->setToolTip(loc(tipKey));
    b->setAccessibleName(loc(tipKey));
    return b;
}

} // namespace

// The frame is initialised before m_slug, so the title key is chosen while slug still holds its
// value; only then is it moved away.
ThemeEditorScreen::ThemeEditorScreen(std::optional<QString> slug)
    : KnowEditorFrame(kTheme, slug ? LKEY("ke_edit_theme") : LKEY("ke_new_theme"))
    , m_slug(std::move(slug))
{
    setObjectName(QStringLiteral("ThemeEditorScreen"));
    // The base part is complete here, so virtual calls reach this class's overrides. m_doc is
    // still empty, which means hasDoc() answers false for this first build.
    rebuild();
    fireAndForget(load(), "ThemeEditor");
}

ThemeEditorScreen *ThemeEditorScreen::open(QWidget *context, std::optional<QString> slug)
{
    auto *screen = new ThemeEditorScreen(std::move(slug));
    AppNavigator::push(context, screen);
    return screen;
}

// Gives nullopt without any request when there is no slug, which takeLoaded() reads as a new
// theme. A failed request is not caught here: the exception goes on to whoever awaits this task.
QCoro::Task<std::optional<QJsonObject>> ThemeEditorScreen::fetch()
{
    if (!m_slug)
        co_return std::nullopt;
    auto awaited = KnowApi::instance().get(kTheme, *m_slug, this);
    const QJsonObject answer = co_await std::move(awaited);
    co_return answer;
}

// Fills the editor from the answer of fetch(). No answer gives a blank document and leaves
// m_published as it was, false for a new theme. In an answer, a missing "published" reads as false
// and a missing "doc" as an empty object.
void ThemeEditorScreen::takeLoaded(const std::optional<QJsonObject> &answer)
{
    if (!answer) {
        m_doc = ThemeDoc::blank();
        return;
    }
    m_doc = ThemeDoc::fromJson(answer->value(QLatin1String("doc")).toObject());
    m_published = answer->value(QLatin1String("published")).toBool();
}

// The order of the tests is the priority. A published theme with a saved draft and fresh typing
// shows as unsaved; once m_dirty is cleared it shows as a draft, and without a draft as published.
QString ThemeEditorScreen::statusKey() const
{
    if (m_dirty)
        return LKEY("ke_status_unsaved");
    if (m_isDraft)
        return LKEY("ke_status_draft");
    return m_published ? LKEY("ke_status_published") : LKEY("ke_status_new");
}

QJsonObject ThemeEditorScreen::documentJson() const
{
    return m_doc ? m_doc->toJson() : QJsonObject();
}

// Trimming is only for the test: a title of three blanks is refused, while " Hope " passes and
// keeps its blanks in m_doc. A document that is not there yet is refused with the same message.
bool ThemeEditorScreen::mayBeSaved()
{
    if (m_doc && !m_doc->title.trimmed().isEmpty())
        return true;
    Snackbar::show(this, loc(LKEY("ke_title_required")));
    return false;
}

// Takes over what the server answered to a save. The first save of a new theme brings its slug; an
// answer without a slug string leaves the known one in place. The document is replaced as a whole,
// so fields built earlier still point at the former sections and items.
void ThemeEditorScreen::applySaved(const QJsonObject &answer)
{
    const QJsonValue slug = answer.value(QLatin1String("slug"));
    if (slug.isString())
        m_slug = slug.toString();
    m_doc = ThemeDoc::fromJson(answer.value(QLatin1String("doc")).toObject());
}

// Zero while there is no document, in which case confirmPublish() asks nothing.
int ThemeEditorScreen::badCount() const
{
    return m_doc ? m_doc->badCount() : 0;
}

// Publishing with bad references is allowed, but only after a question that names their number:
// with 2 bad ones the text receives "2" and the user's answer is the result. With none the answer
// is true at once.
QCoro::Task<bool> ThemeEditorScreen::confirmPublish()
{
    const int bad = badCount();
    if (bad == 0)
        co_return true;
    auto asked = askKnow(this, {}, loc(LKEY("ke_publish_bad"), {QString::number(bad)}), LKEY("cancel"),
                         LKEY("ke_publish"));
    co_return co_await std::move(asked);
}

// Adds only the entries that make sense in the present state: history needs a slug, discarding
// needs a draft, deleting needs a published theme. A new theme that was never saved therefore gets
// none of them from here.
void ThemeEditorScreen::fillMenu(QMenu *menu)
{
    const QColor ink = themeColor(Theme::Role::OnSurface);
    if (m_slug) {
        QAction *history = menu->addAction(Icons::icon(QStringLiteral("history"), ink), loc(LKEY("ke_history")));
        history->setObjectName(QStringLiteral("ke_history"));
        connect(history, &QAction::triggered, this, [this] {
            fireAndForget([self = QPointer<ThemeEditorScreen>(this)]() -> QCoro::Task<> {
                if (!self)
                    co_return;
                // Reading m_slug without a test is fine at this point, since the entry exists only
                // when a slug was set and nothing in this class clears it again.
                auto shown = showKnowHistory(self, kTheme, *self->m_slug);
                const bool restored = co_await std::move(shown);
                // The screen may have been closed while the history was open, so the pointer is
                // tested again before anything is shown on it. After a restore m_doc is out of
                // date, hence the reload.
                if (self && restored) {
                    Snackbar::show(self, loc(LKEY("ke_restored")));
                    auto reloading = self->load();
                    co_await std::move(reloading);
                }
            }, "ThemeEditor");
        });
    }
    if (m_isDraft) {
        QAction *discardAction = menu->addAction(Icons::icon(QStringLiteral("undo"), ink), loc(LKEY("ke_discard")));
        discardAction->setObjectName(QStringLiteral("ke_discard"));
        connect(discardAction, &QAction::triggered, this, [this] { fireAndForget(discard(), "ThemeEditor"); });
    }
    if (m_published) {
        QAction *remove = menu->addAction(Icons::icon(QStringLiteral("delete"), themeColor(Theme::Role::Error)),
                                          loc(LKEY("ke_delete")));
        remove->setObjectName(QStringLiteral("ke_delete"));
        connect(remove, &QAction::triggered, this, [this] { fireAndForget(deleteTheme(), "ThemeEditor"); });
    }
}

// A theme that was never published has nothing to fall back on once its draft is gone, so the
// screen closes. A published one goes through the frame's usual handling.
void ThemeEditorScreen::afterDiscard()
{
    if (!m_published) {
        closeScreen();
        return;
    }
    KnowEditorFrame::afterDiscard();
}

// Asks first, with the theme's title in the question, then deletes on the server and closes the
// screen only if that succeeded.
QCoro::Task<> ThemeEditorScreen::deleteTheme()
{
    // Either wait below can outlast the screen. The QPointer turns null when the screen is
    // destroyed, which a plain this cannot show.
    QPointer<ThemeEditorScreen> self(this);
    auto asked = askKnow(this, {}, loc(LKEY("ke_delete_confirm"), {m_doc ? m_doc->title : QString()}),
                         LKEY("cancel"), LKEY("ke_delete"));
    const bool go = co_await std::move(asked);
    // The test of self has to come first: m_slug is read through this, which is valid only while
    // self is set.
    if (!self || !go || !m_slug)
        co_return;
    try {
        auto awaited = KnowApi::instance().remove(*m_slug);
        co_await std::move(awaited);
    } catch (const std::exception &) {
        // Not reported: the screen stays as it was.
        co_return;
    }
    // A second wait has passed since the last test, so self is tested once more.
    if (self)
        self->closeScreen();
}

// A new section starts with one empty item, so its card shows a row to type into straight away.
// Needs m_doc to be set, as do the other editing methods below.
void ThemeEditorScreen::addSection()
{
    auto section = std::make_shared<KnowSection>();
    section->items.append(std::make_shared<KnowItem>());
    m_doc->sections.append(section);
    restructured();
}

// Swaps two sections, which equals a move only for a step of -1 or 1, the steps sectionMenu()
// uses. Targets outside the list do nothing: with 3 sections, index 2 and by 1 give to = 3, and
// index 0 with by -1 gives -1.
void ThemeEditorScreen::moveSection(int index, int by)
{
    const int to = index + by;
    if (index < 0 || to < 0 || index >= m_doc->sections.size() || to >= m_doc->sections.size())
        return;
    m_doc->sections.swapItemsAt(index, to);
    restructured();
}

// An index outside the list is ignored. The section goes together with its items, and no question
// is asked.
void ThemeEditorScreen::removeSection(int index)
{
    if (index < 0 || index >= m_doc->sections.size())
        return;
    m_doc->sections.removeAt(index);
    restructured();
}

// The index must be valid, as QList::at() requires; the button that calls this passes the index
// its card was built with.
void ThemeEditorScreen::addItem(int section)
{
    m_doc->sections.at(section)->items.append(std::make_shared<KnowItem>());
    restructured();
}

// Finds the item by address, not by content, so of two rows with the same reference and note only
// the pressed one goes. The pointer is compared and never dereferenced. As above, the section
// index must be valid.
void ThemeEditorScreen::removeItem(int section, const KnowItem *item)
{
    m_doc->sections.at(section)->items.removeIf([item](const auto &i) { return i.get() == item; });
    restructured();
}

// Matches by address like removeItem(). The star's icon and colour are chosen while the card is
// built, so the change needs restructured() to be seen.
void ThemeEditorScreen::toggleStar(int section, const KnowItem *item)
{
    for (const auto &i : m_doc->sections.at(section)->items)
        if (i.get() == item)
            i->star = !i->star;
    restructured();
}

// Builds a fresh menu for the section's present place: the first has no way up, the last no way
// down, and a lone section can only be deleted. The entries keep the index, so the menu is good
// only until the order changes. The screen is its parent; a caller that wants it gone sooner has
// to arrange that.
QMenu *ThemeEditorScreen::sectionMenu(int index)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ke_section_menu"));
    const QColor ink = themeColor(Theme::Role::OnSurface);
    if (index > 0) {
        QAction *up = menu->addAction(Icons::icon(QStringLiteral("arrow_upward"), ink), loc(LKEY("ke_move_up")));
        up->setObjectName(QStringLiteral("ke_move_up"));
        connect(up, &QAction::triggered, this, [this, index] { moveSection(index, -1); });
    }
    // With 3 sections, index 1 gives 2 < 3 and the entry appears; index 2 gives 3 < 3 and it does
    // not.
    if (index + 1 < m_doc->sections.size()) {
        QAction *down = menu->addAction(Icons::icon(QStringLiteral("arrow_downward"), ink), loc(LKEY("ke_move_down")));
        down->setObjectName(QStringLiteral("ke_move_down"));
        connect(down, &QAction::triggered, this, [this, index] { moveSection(index, 1); });
    }
    QAction *remove = menu->addAction(Icons::icon(QStringLiteral("delete"), themeColor(Theme::Role::Error)),
                                      loc(LKEY("ke_delete_section")));
    remove->setObjectName(QStringLiteral("ke_delete_section"));
    connect(remove, &QAction::triggered, this, [this, index] { removeSection(index); });
    return menu;
}

// Lays out title, explanation, one card for each section and the button for a new one. It reads
// m_doc without a test, so it may run only when hasDoc() is true.
void ThemeEditorScreen::buildBody(QVBoxLayout *layout)
{
    QWidget *host = body();
    layout->addWidget(fieldLabel(loc(LKEY("ke_f_title")), host));
    auto *title = new QLineEdit(m_doc->title, host);
    title->setObjectName(QStringLiteral("ke_f_title"));
    title->setAccessibleName(loc(LKEY("ke_f_title")));
    // textEdited fires for the user's typing but not for text set by code, so filling the field
    // does not count as an edit.
    connect(title, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_doc->title = text;
        changed();
    });
    layout->addWidget(title);

    layout->addWidget(fieldLabel(loc(LKEY("ke_f_about")), host));
    auto *about = new QPlainTextEdit(m_doc->about, host);
    about->setObjectName(QStringLiteral("ke_f_about"));
    about->setAccessibleName(loc(LKEY("ke_f_about")));
    about->setPlaceholderText(loc(LKEY("ke_f_about_help")));
    about->setToolTip(loc(LKEY("ke_f_about_help")));
    // Tab moves on to the next field instead of putting a tab character into the text.
    about->setTabChangesFocus(true);
    // The height follows the font, between three and eight lines plus 14 pixels: a line spacing of
    // 17 gives 65 to 150 pixels.
    const int line = about->fontMetrics().lineSpacing();
    about->setMinimumHeight(3 * line + 14);
    about->setMaximumHeight(8 * line + 14);
    connect(about, &QPlainTextEdit::textChanged, this, [this, about] {
        // This widget has no signal for user edits alone, and textChanged can also come when the
        // characters are the same. The comparison keeps such a signal from counting as an edit.
        if (m_doc->about != about->toPlainText()) {
            m_doc->about = about->toPlainText();
            changed();
        }
    });
    layout->addWidget(about);

    for (int i = 0; i < m_doc->sections.size(); ++i)
        layout->addWidget(sectionCard(i, host));

    auto *add = new QPushButton(Icons::icon(QStringLiteral("add"), themeColor(Theme::Role::Primary)),
                                loc(LKEY("ke_add_section")), host);
    add->setObjectName(QStringLiteral("ke_add_section"));
    add->setProperty("variant", QStringLiteral("text"));
    connect(add, &QPushButton::clicked, this, &ThemeEditorScreen::addSection);
    layout->addWidget(add, 0, Qt::AlignLeft);
}

// Builds the card of one section. Actions on the section use its index and actions on a row use
// index plus item address, both fixed now, so the card must be rebuilt after any change of
// structure. Object names count from 1: index 0 becomes ke_section_1.
QWidget *ThemeEditorScreen::sectionCard(int index, QWidget *parent)
{
    const auto section = m_doc->sections.at(index);
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("ke_section_%1").arg(index + 1));
    // The leading dot limits the rule to plain QFrame objects. Without it the border would also be
    // drawn around the labels inside, because QLabel derives from QFrame.
    card->setStyleSheet(QStringLiteral(".QFrame { border: 1px solid %1; border-radius: 12px; }")
                            .arg(themeColor(Theme::Role::OutlineVariant).name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 10, 10);
    column->setSpacing(6);

    column->addWidget(fieldLabel(loc(LKEY("ke_f_section"), {QString::number(index + 1)}), card));
    auto *head = new QHBoxLayout;
    auto *title = new QLineEdit(section->title, card);
    title->setObjectName(QStringLiteral("ke_f_section"));
    title->setAccessibleName(loc(LKEY("ke_f_section"), {QString::number(index + 1)}));
    // The handler holds the section weakly, so it neither keeps a removed section alive nor writes
    // to a freed one; if the section is gone, lock() gives null and the typing is dropped.
    std::weak_ptr<KnowSection> weakSection = section;
    connect(title, &QLineEdit::textEdited, this, [this, weakSection](const QString &text) {
        if (auto s = weakSection.lock()) {
            s->title = text;
            changed();
        }
    });
    head->addWidget(title, 1);
    auto *more = iconButton(QStringLiteral("more_vert"), themeColor(Theme::Role::OnSurfaceVariant),
                            LKEY("ke_section_menu"), card);
    connect(more, &QPushButton::clicked, this, [this, index, more] {
        QMenu *menu = sectionMenu(index);
        // The menu's parent is the screen, so without this attribute each press would leave
        // another menu behind until the screen closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // popup() returns at once, and the menu opens with its corner at the lower left of the
        // button.
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    head->addWidget(more);
    column->addLayout(head);

    const QColor starColor = themeColor(Theme::Role::Tertiary);
    int n = 0;
    for (const auto &item : section->items) {
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("ke_item_%1").arg(++n));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        // Serves only as the row's identity for toggleStar() and removeItem(), which compare it
        // with the items still in the section.
        const KnowItem *key = item.get();
        auto *star = iconButton(item->star ? QStringLiteral("star") : QStringLiteral("star_border"),
                                item->star ? starColor : themeColor(Theme::Role::Outline), LKEY("ke_star"), row);
        star->setCheckable(true);
        star->setChecked(item->star);
        connect(star, &QPushButton::clicked, this, [this, index, key] { toggleStar(index, key); });
        h->addWidget(star, 0, Qt::AlignTop);
        auto *fields = new QVBoxLayout;
        fields->setSpacing(2);
        auto *ref = new QLineEdit(item->ref, row);
        ref->setObjectName(QStringLiteral("ke_ref"));
        ref->setPlaceholderText(loc(LKEY("ke_ref_hint")));
        ref->setAccessibleName(loc(LKEY("ke_ref_hint")));
        // Shared by the two text handlers of this row, with the same purpose as weakSection above.
        std::weak_ptr<KnowItem> weak = item;
        connect(ref, &QLineEdit::textEdited, this, [this, weak](const QString &text) {
            if (auto i = weak.lock()) {
                i->ref = text;
                changed();
            }
        });
        fields->addWidget(ref);
        // The handler above changes only ref, so this warning shows the item's ok as it stood when
        // the card was built, not a verdict on what is being typed.
        if (!item->ok) {
            auto *bad = new QLabel(loc(LKEY("ke_ref_bad")), row);
            bad->setObjectName(QStringLiteral("ke_ref_bad"));
            bad->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(themeColor(Theme::Role::Error).name()));
            fields->addWidget(bad);
        }
        auto *note = new QLineEdit(item->note, row);
        note->setObjectName(QStringLiteral("ke_note"));
        note->setPlaceholderText(loc(LKEY("ke_note_hint")));
        note->setAccessibleName(loc(LKEY("ke_note_hint")));
        connect(note, &QLineEdit::textEdited, this, [this, weak](const QString &text) {
            if (auto i = weak.lock()) {
                i->note = text;
                changed();
            }
        });
        fields->addWidget(note);
        h->addLayout(fields, 1);
        auto *remove = iconButton(QStringLiteral("close"), themeColor(Theme::Role::OnSurfaceVariant),
                                  LKEY("ke_remove_ref"), row);
        connect(remove, &QPushButton::clicked, this, [this, index, key] { removeItem(index, key); });
        h->addWidget(remove, 0, Qt::AlignTop);
        column->addWidget(row);
    }
    auto *addRef = new QPushButton(Icons::icon(QStringLiteral("add"), themeColor(Theme::Role::Primary)),
                                   loc(LKEY("ke_add_ref")), card);
    addRef->setObjectName(QStringLiteral("ke_add_ref"));
    addRef->setProperty("variant", QStringLiteral("text"));
    connect(addRef, &QPushButton::clicked, this, [this, index] { addItem(index); });
    column->addWidget(addRef, 0, Qt::AlignLeft);
    return card;
}

} // namespace lumora
