/*
 * Shows one study as a page of item cards and carries out the edits made on it: adding, moving,
 * removing, annotating, renaming, sharing and deleting. The page holds a uid rather than the data;
 * study() looks the object up afresh, edits change it in place and hand it to StudyStore, and the
 * changed signals of the study and draft stores lead back to rebuild(). Cards are made in batches,
 * so m_built counts how many leading items have one, and code that adds, moves or drops rows must
 * keep that count right. Dialogs are coroutines that check the page still exists after waiting.
 */
#include "study_detail_screen.h"

#include "components/app_sheet.h"
#include "components/ask_dialog.h"
#include "components/draft_editor.h"
#include "components/drafts_picker.h"
#include "components/ref_preview_sheet.h"
#include "components/study_picker.h"
#include "models/book_catalog.h"
#include "models/ref_parser.h"
#include "models/study_thread.h"
#include "models/verse_preview.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/search/card_list.h"
#include "screens/doc_reader_screen.h"
#include "screens/study_map/study_map_screen.h"
#include "screens/thread/thread_screen.h"
#include "services/bible_api.h"
#include "services/draft_store.h"
#include "services/reader_controller.h"
#include "services/study_store.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/icons.h"
#include "widgets/layout_button.h"
#include "widgets/list_row.h"
#include "widgets/share.h"
#include "widgets/snackbar.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora {

namespace {

// Cards made before the page is first drawn; the rest follow a batch per turn of the event
// loop, so a study of hundreds of items opens as fast as a short one.
constexpr int kFirstCards = 12;
// A study of 50 items has 12 cards at first, then 36, then 50.
constexpr int kBatch = 24;
constexpr int kMaxWidth = 760;

// The icon takes its colour from the theme at the moment of the call, so a later theme change does
// not recolour a button already made. The parent owns the button.
QToolButton *barButton(const QString &name, const QString &icon, const QString &tipKey,
                       QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFixedSize(40, 40);
    b->setIconSize(QSize(22, 22));
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(Icons::icon(icon, themeColor(Theme::Role::OnSurfaceVariant)));
    b->setToolTip(loc(tipKey));
    // The button shows an icon and no text, so the tooltip doubles as the name a screen reader
    // speaks.
    b->setAccessibleName(b->toolTip());
    return b;
}

// A plain function, so that it can be passed to the StudyEdit helpers as their way to look up a
// draft. Each call asks the store, so the answer is as fresh as the store is.
std::optional<Draft> draftByUid(const QString &uid)
{
    return DraftStore::instance().byUid(uid);
}

// The fallback is for display alone: the stored title stays empty, and rename() starts from that
// empty text rather than from the placeholder.
QString titleOf(const Study &study)
{
    return study.title.isEmpty() ? loc(QStringLiteral("study_untitled")) : study.title;
}

} // namespace

// The study must not be null, since its uid is read right here. That read has to happen before the
// pointer is moved away, and members are initialised in the order they are declared, so m_uid must
// stay declared ahead of m_argument.
StudyDetailScreen::StudyDetailScreen(std::shared_ptr<Study> study, QWidget *parent)
    : QWidget(parent)
    , m_uid(study->uid)
    , m_argument(std::move(study))
{
    setObjectName(QStringLiteral("StudyDetailScreen"));
    // A QWidget subclass paints a stylesheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    // Has to run before rebuild(), which fills the header and the list made here.
    buildControls();
    rebuild();
    connect(&StudyStore::instance(), &StudyStore::changed, this, &StudyDetailScreen::rebuild);
    connect(&DraftStore::instance(), &DraftStore::changed, this, &StudyDetailScreen::rebuild);
}

// QObject cuts connections only in its own destructor, which runs after this class's members are
// gone. Cutting them here keeps a store's notice from reaching rebuild() in between.
StudyDetailScreen::~StudyDetailScreen()
{
    disconnect(&StudyStore::instance(), nullptr, this, nullptr);
    disconnect(&DraftStore::instance(), nullptr, this, nullptr);
}

// Does nothing when the store has no study with this uid.
void StudyDetailScreen::open(QWidget *context, const QString &studyUid)
{
    if (auto study = StudyStore::instance().byUid(studyUid))
        open(context, std::move(study));
}

// Takes the study itself, so it also works for one the store does not hold; study() then falls
// back to this object.
StudyDetailScreen *StudyDetailScreen::open(QWidget *context, std::shared_ptr<Study> study)
{
    auto *screen = new StudyDetailScreen(std::move(study));
    AppNavigator::push(context, screen);
    return screen;
}

// The lambda picks the uid overload of open(), so code that goes through StudyOpener needs only a
// widget and a uid.
void StudyDetailScreen::registerOpener()
{
    StudyOpener::set([](QWidget *context, const QString &uid) { open(context, uid); });
}

// The store's object wins over the one the page was opened with, which serves while the store has
// none, for instance after the study was deleted. The object can differ from one call to the next,
// so fetch it again after a co_await instead of keeping it.
std::shared_ptr<Study> StudyDetailScreen::study() const
{
    if (auto stored = StudyStore::instance().byUid(m_uid))
        return stored;
    return m_argument;
}

// Runs once, from the constructor. Texts that depend on the study are left to refreshHeader();
// labels and colours set here are those of the language and theme in force at that moment.
void StudyDetailScreen::buildControls()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new TitleBar(this);
    auto *back = barButton(QStringLiteral("back"), QStringLiteral("arrow_back"),
                           QStringLiteral("back"), bar);
    connect(back, &QToolButton::clicked, this, &StudyDetailScreen::closePage);
    bar->setLeading(back);
    // The m_title button stands in for the bar's own label, so that a click on the title can start
    // a rename.
    bar->titleLabel()->hide();
    m_title = new QPushButton(bar);
    m_title->setObjectName(QStringLiteral("study_title"));
    m_title->setFlat(true);
    m_title->setCursor(Qt::PointingHandCursor);
    m_title->setProperty("role", QStringLiteral("title"));
    m_title->setFont(Theme::instance().font(18, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none;"
                                          " background: transparent; padding: 4px; }"));
    // With the width hint ignored, a long title cannot force the page wider; the stretch set below
    // gives it the space the other buttons leave.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setToolTip(loc(QStringLiteral("study_rename")));
    connect(m_title, &QPushButton::clicked, this, [this] { fireAndForget(rename(), "StudyDetail"); });
    bar->addAction(m_title);
    // Must follow addAction(), which gives the button its place in a layout. It relies on the bar
    // putting actions straight into a QHBoxLayout; with another kind of layout the cast yields
    // null and this line crashes.
    qobject_cast<QHBoxLayout *>(m_title->parentWidget()->layout())->setStretchFactor(m_title, 1);
    m_map = barButton(QStringLiteral("map_title"), QStringLiteral("account_tree"),
                      QStringLiteral("map_title"), bar);
    connect(m_map, &QToolButton::clicked, this,
            [this] { StudyMapScreen::openStudy(this, study()); });
    bar->addAction(m_map);
    m_share = barButton(QStringLiteral("act_share"), QStringLiteral("share"),
                        QStringLiteral("act_share"), bar);
    connect(m_share, &QToolButton::clicked, this, &StudyDetailScreen::share);
    bar->addAction(m_share);
    m_menu = barButton(QStringLiteral("study_menu"), QStringLiteral("more_vert"),
                       QStringLiteral("more"), bar);
    connect(m_menu, &QToolButton::clicked, this, [this] {
        // popup() returns at once, so the menu has to delete itself on closing. A new one is built
        // for each click.
        QMenu *menu = buildStudyMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_menu->mapToGlobal(m_menu->rect().bottomLeft()));
    });
    bar->addAction(m_menu);
    column->addWidget(bar);

    // The bottom margin of 96 leaves room for the floating add button, which covers at least the
    // lowest 68 pixels (48 high, 20 off the edge), so the last card can be scrolled clear of it.
    m_list = new CardList(kMaxWidth, QMargins(12, 8, 12, 96), 10, this);
    m_list->setObjectName(QStringLiteral("study_items"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false);
    column->addWidget(m_list, 1);

    // The header is row 0 of the list and scrolls with the cards, which is why item i sits at row
    // i + 1.
    m_header = new QWidget(m_list->content());
    m_header->setObjectName(QStringLiteral("study_header"));
    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(0, 4, 0, 4);
    header->setSpacing(10);
    m_questionRow = new QWidget(m_header);
    auto *questionLayout = new QHBoxLayout(m_questionRow);
    questionLayout->setContentsMargins(4, 0, 4, 0);
    questionLayout->setSpacing(8);
    auto *searchIcon = new QLabel(m_questionRow);
    searchIcon->setPixmap(Icons::pixmap(QStringLiteral("search"), 18,
                                        themeColor(Theme::Role::OnSurfaceVariant)));
    questionLayout->addWidget(searchIcon, 0, Qt::AlignTop);
    m_question = new QLabel(m_questionRow);
    m_question->setObjectName(QStringLiteral("study_question"));
    // Plain text, so that markup characters in the user's words show as typed.
    m_question->setTextFormat(Qt::PlainText);
    m_question->setWordWrap(true);
    QFont italic = Theme::instance().font(14);
    italic.setItalic(true);
    m_question->setFont(italic);
    questionLayout->addWidget(m_question, 1);
    header->addWidget(m_questionRow);

    m_noteCard = new LayoutButton(m_header);
    // The stylesheet below selects the card by this name, so the two have to change together.
    m_noteCard->setObjectName(QStringLiteral("study_note"));
    m_noteCard->setCursor(Qt::PointingHandCursor);
    m_noteCard->setStyleSheet(QStringLiteral("QPushButton#study_note { background: %1; border: 1px solid %2;"
                                             " border-radius: 12px; text-align: left; }"
                                             "QPushButton#study_note:focus { border: 2px solid %3; }")
                                  .arg(themeColor(Theme::Role::SurfaceContainerLow).name(),
                                       themeColor(Theme::Role::OutlineVariant).name(),
                                       themeColor(Theme::Role::Primary).name()));
    auto *noteLayout = new QHBoxLayout(m_noteCard);
    noteLayout->setContentsMargins(14, 10, 14, 10);
    noteLayout->setSpacing(10);
    auto *bulb = new QLabel(m_noteCard);
    bulb->setPixmap(Icons::pixmap(QStringLiteral("lightbulb"), 20,
                                  themeColor(Theme::Role::Tertiary)));
    // The icon and the text lie on top of the button; letting the mouse through makes a click on
    // them count as a click on the card.
    bulb->setAttribute(Qt::WA_TransparentForMouseEvents);
    noteLayout->addWidget(bulb, 0, Qt::AlignTop);
    m_noteText = new QLabel(m_noteCard);
    m_noteText->setObjectName(QStringLiteral("study_note_text"));
    m_noteText->setTextFormat(Qt::PlainText);
    m_noteText->setWordWrap(true);
    m_noteText->setAttribute(Qt::WA_TransparentForMouseEvents);
    noteLayout->addWidget(m_noteText, 1);
    connect(m_noteCard, &QPushButton::clicked, this,
            [this] { fireAndForget(editStudyNote(), "StudyDetail"); });
    header->addWidget(m_noteCard);

    m_empty = new QLabel(m_header);
    m_empty->setObjectName(QStringLiteral("study_empty"));
    m_empty->setProperty("role", QStringLiteral("body"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setMargin(24);
    header->addWidget(m_empty);

    // Not a row of the list but a child of its content, so dragMove() can place it in the same
    // coordinates as the cards.
    m_dropLine = new QWidget(m_list->content());
    m_dropLine->setObjectName(QStringLiteral("study_drop_line"));
    m_dropLine->setAttribute(Qt::WA_StyledBackground);
    m_dropLine->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                                  .arg(themeColor(Theme::Role::Primary).name()));
    m_dropLine->hide();

    // Kept out of the column layout so that it floats over the list; placeButton() sets its
    // geometry.
    m_add = new QPushButton(loc(QStringLiteral("study_add")), this);
    m_add->setObjectName(QStringLiteral("study_add"));
    m_add->setProperty("variant", QStringLiteral("tonal"));
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setMinimumHeight(48);
    m_add->setIconSize(QSize(22, 22));
    m_add->setIcon(Icons::icon(QStringLiteral("add"), themeColor(Theme::Role::OnSecondaryContainer)));
    connect(m_add, &QPushButton::clicked, this, [this] { fireAndForget(addMenu(), "StudyDetail"); });

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &StudyDetailScreen::closePage);
}

void StudyDetailScreen::closePage()
{
    AppNavigator::pop(this);
}

// Called by rebuild(), and directly by removeItem() when it takes a single card out without a
// rebuild, because losing the last item changes the buttons and the empty message.
void StudyDetailScreen::refreshHeader()
{
    const std::shared_ptr<Study> s = study();
    m_title->setText(titleOf(*s));
    m_title->setAccessibleName(titleOf(*s));
    const bool hasItems = !s->items.isEmpty();
    m_share->setEnabled(hasItems);
    m_map->setEnabled(hasItems);
    m_questionRow->setVisible(!s->query.isEmpty());
    m_question->setText(s->query);
    if (s->note.isEmpty()) {
        m_noteText->setText(loc(QStringLiteral("study_note_empty")));
        m_noteText->setStyleSheet(QStringLiteral("color: %1;").arg(
            themeColor(Theme::Role::OnSurfaceVariant).name()));
    } else {
        m_noteText->setText(s->note);
        m_noteText->setStyleSheet(QStringLiteral("color: %1;").arg(
            themeColor(Theme::Role::OnSurface).name()));
    }
    // Built from the label's text, so it has to come after both branches above: it reads out the
    // note, or the placeholder when there is none.
    m_noteCard->setAccessibleName(loc(QStringLiteral("study_note")) + QStringLiteral(": ")
                                  + m_noteText->text());
    m_empty->setText(loc(QStringLiteral("study_empty")));
    m_empty->setVisible(!hasItems);
}

// Gathers what a card's look depends on. rebuild() keeps a card only while its key is equal, so
// anything new that a card displays has to be part of the key, or the old card would stay on
// screen after a change.
StudyItemCard::Key StudyDetailScreen::keyFor(const StudyItem &item) const
{
    StudyItemCard::Key key;
    key.item = item;
    key.shown = StudyEdit::shown(item, StudyEdit::linkedDraft(item, draftByUid));
    key.question = StudyEdit::question(item, *study());
    key.expanded = m_expanded.contains(item.id);
    key.dark = Theme::instance().isDark();
    return key;
}

// The connections capture the item's id, not a position or a reference, because the list can be
// reordered or shortened while the card lives; the handlers look the item up again.
StudyItemCard *StudyDetailScreen::makeCard(const StudyItem &item)
{
    auto *card = new StudyItemCard(keyFor(item), m_list->content());
    const QString id = item.id;
    connect(card, &StudyItemCard::openRequested, this, [this, id] { openItem(id); });
    connect(card, &StudyItemCard::readerRequested, this, [this, id] { openInReader(id); });
    connect(card, &StudyItemCard::menuRequested, this, [this, id](const QPoint &at) {
        QMenu *menu = buildItemMenu(id);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    connect(card, &StudyItemCard::noteTapped, this, [this, id] {
        const StudyItem *item = itemById(id);
        if (!item)
            return;
        // An item with a linked draft opens that draft's editor; the others get the simple note
        // dialog.
        if (StudyEdit::linkedDraft(*item, draftByUid))
            fireAndForget(editDraft(id), "StudyDetail");
        else
            fireAndForget(editItemNote(id), "StudyDetail");
    });
    connect(card, &StudyItemCard::commentaryToggled, this, [this, id] { toggleCommentary(id); });
    connect(card, &StudyItemCard::refsTapped, this, [this, id](const QList<RefTarget> &refs) {
        fireAndForget(followRefs(id, refs), "StudyDetail");
    });
    connect(card, &StudyItemCard::removeRequested, this, [this, id] { removeItem(id); });
    // The card reports a relative step and the position is worked out now. A step past either end
    // is clamped by moveItem(): for the first item, -1 gives 0.
    connect(card, &StudyItemCard::moveRequested, this, [this, id](int delta) {
        const auto &items = study()->items;
        for (int i = 0; i < items.size(); ++i) {
            if (items.at(i).id == id) {
                moveItem(i, i + delta);
                // The loop must end here, since moveItem() has just changed the list it walks.
                return;
            }
        }
    });
    // Capturing the card is sound here because the card is the sender, and the connection ends
    // with it.
    connect(card, &StudyItemCard::dragStarted, this,
            [this, card](const QPoint &at) { dragStart(card, at); });
    connect(card, &StudyItemCard::dragMoved, this, &StudyDetailScreen::dragMove);
    connect(card, &StudyItemCard::dragFinished, this, &StudyDetailScreen::dragEnd);
    return card;
}

// Brings the page in line with the study after any change. Cards are matched by item id and reused
// when their key is unchanged, so an edit to one item replaces one card and a reorder can reuse
// them all. The list is touched only when the resulting rows differ.
void StudyDetailScreen::rebuild()
{
    const std::shared_ptr<Study> s = study();
    refreshHeader();
    const int count = int(s->items.size());
    // Never falls back to the first batch once more cards exist: with 100 items and 36 cards
    // built, 36 are wanted; if the study shrinks to 20 items, 20 are.
    const int wanted = std::min(count, std::max(m_built, kFirstCards));
    QList<QWidget *> rows{m_header};
    QHash<QString, StudyItemCard *> kept;
    for (int i = 0; i < wanted; ++i) {
        const StudyItem &item = s->items.at(i);
        StudyItemCard *card = m_cards.value(item.id);
        if (!card || !(card->key() == keyFor(item)))
            card = makeCard(item);
        kept.insert(item.id, card);
        rows << card;
    }
    QWidget *focused = focusWidget();
    m_cards = kept;
    m_built = wanted;
    // A notice of the page's own change finds every card in place.
    if (rows != m_list->rows())
        m_list->setRows(rows);
    if (auto *card = qobject_cast<StudyItemCard *>(focused); card && m_cards.value(card->itemId()) == card)
        m_list->ensureWidgetVisible(card, 0, 40);
    // The flag keeps one timer pending at a time, however many change notices arrive before it
    // fires.
    if (m_built < count && !m_moreScheduled) {
        m_moreScheduled = true;
        // A timer, not a queued call: the frame is painted before the next batch.
        QTimer::singleShot(1, this, &StudyDetailScreen::buildMore);
    }
}

// Adds cards for the next items, reading the study afresh because it may have changed since the
// timer was set. With 12 of 50 built, this makes items 12 to 35, and the next turn makes 36 to 49.
// It relies on the first m_built items already having their cards, in order.
void StudyDetailScreen::buildMore()
{
    // Cleared before the early return, or rebuild() would take a spent timer for a pending one and
    // never schedule again.
    m_moreScheduled = false;
    const std::shared_ptr<Study> s = study();
    const int count = int(s->items.size());
    if (m_built >= count)
        return;
    const int until = std::min(count, m_built + kBatch);
    QList<QWidget *> rows;
    for (int i = m_built; i < until; ++i) {
        auto *card = makeCard(s->items.at(i));
        m_cards.insert(s->items.at(i).id, card);
        rows << card;
    }
    // One is added because the header holds row 0: with 12 cards built, the new ones start at row
    // 13.
    m_list->insertRows(m_built + 1, rows);
    m_built = until;
    if (m_built < count) {
        m_moreScheduled = true;
        QTimer::singleShot(1, this, &StudyDetailScreen::buildMore);
    }
}

// Ends because each pass adds at least one card while some are missing. Timers left over from the
// passes find nothing to build and return.
void StudyDetailScreen::buildAll()
{
    while (m_built < study()->items.size())
        buildMore();
}

// Reads the rows rather than m_cards, since a hash has no order; the cast skips the header.
QList<StudyItemCard *> StudyDetailScreen::cards() const
{
    QList<StudyItemCard *> out;
    for (QWidget *row : m_list->rows())
        if (auto *card = qobject_cast<StudyItemCard *>(row))
            out << card;
    return out;
}

// Null for an unknown id, and also for an item whose batch has not been built yet.
StudyItemCard *StudyDetailScreen::cardFor(const QString &itemId) const
{
    return m_cards.value(itemId);
}

// The pointer leads into the study's own list and is void as soon as that list changes. Copy the
// item or look it up again before anything that may change it, above all across a co_await.
const StudyItem *StudyDetailScreen::itemById(const QString &itemId) const
{
    const auto &items = study()->items;
    const auto at = std::find_if(items.begin(), items.end(),
                                 [&](const StudyItem &item) { return item.id == itemId; });
    return at == items.end() ? nullptr : &*at;
}

// Stores whatever study() returns now, so an edit counts only if it was made on that same object
// and not on a copy.
QCoro::Task<> StudyDetailScreen::save()
{
    auto putting = StudyStore::instance().put(study());
    co_await std::move(putting);
}

// The order of the cases matters. A document passage is settled first; a draft without a reference
// can only open its editor, while a draft with one goes on to the thread; a note opens its dialog.
// What is left needs a reference to start a thread from, and without one nothing happens.
void StudyDetailScreen::openItem(const QString &itemId)
{
    const StudyItem *found = itemById(itemId);
    if (!found)
        return;
    // Copied, so that the code below does not depend on a pointer into a list that may change.
    const StudyItem item = *found;
    // A document passage opens the document at its page with the passage marked.
    if (const auto place = item.docSource()) {
        DocReaderScreen::open(this, place->first, place->second, item.text);
        return;
    }
    if (item.kind == QLatin1String("draft") && !item.ref) {
        if (StudyEdit::linkedDraft(item, draftByUid))
            fireAndForget(editDraft(itemId), "StudyDetail");
        return;
    }
    if (item.kind == QLatin1String("note")) {
        fireAndForget(editItemNote(itemId), "StudyDetail");
        return;
    }
    if (!item.ref)
        return;
    auto thread = StudyThread::start(StudyEdit::question(item, *study()), *item.ref, item.chunk);
    ThreadScreen::open(this, thread, true);
}

void StudyDetailScreen::openInReader(const QString &itemId)
{
    const StudyItem *item = itemById(itemId);
    if (!item || !item->ref)
        return;
    const QString question = StudyEdit::question(*item, *study());
    const RefTarget &ref = *item->ref;
    // A reference to a whole chapter has no verse and is passed as verse 0, in keeping with
    // addReference(), which reads a verse below 1 as a whole chapter. An empty question is passed
    // as no question at all.
    ReaderController::instance().open(ReaderPos{ref.book(), ref.chapter(), ref.vs().value_or(0)},
                                      question.isEmpty() ? std::nullopt
                                                         : std::optional<QString>(question));
}

// The arguments are taken by value because a coroutine outlives the call that started it, and
// references could dangle after the first wait. The thread starts at the item's own reference and
// then steps through those visited in the preview: an item at A with B and C visited gives A, B,
// C.
QCoro::Task<> StudyDetailScreen::followRefs(QString itemId, QList<RefTarget> refs)
{
    // Turns null if the page is destroyed during a wait, so it has to be tested after each
    // co_await before any member is used.
    QPointer<StudyDetailScreen> self(this);
    const StudyItem *found = itemById(itemId);
    if (!found || !found->ref)
        co_return;
    const StudyItem item = *found;
    const QString question = StudyEdit::question(item, *study());
    auto previewing = showRefPreview(this, refs, question, std::nullopt);
    const std::optional<QList<RefTarget>> visited = co_await std::move(previewing);
    if (!self || !visited || visited->isEmpty())
        co_return;
    auto thread = StudyThread::start(question, *item.ref, item.chunk);
    for (const RefTarget &ref : *visited)
        thread->goTo(ref);
    ThreadScreen::open(self, thread, false);
}

// For a note item the dialog edits the text, which is the item itself; for other kinds it edits
// the note attached to the item. A dismissed dialog changes nothing.
QCoro::Task<> StudyDetailScreen::editItemNote(QString itemId)
{
    QPointer<StudyDetailScreen> self(this);
    const StudyItem *found = itemById(itemId);
    if (!found)
        co_return;
    // Worked out before the wait, because the pointer may no longer be valid afterwards.
    const bool isNote = found->kind == QLatin1String("note");
    auto asking = askText(this,
                          loc(isNote ? QStringLiteral("study_edit_note")
                                     : QStringLiteral("study_item_note")),
                          isNote ? found->text : found->note, QStringLiteral("study_note_hint"),
                          true);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer)
        co_return;
    const QString text = answer->trimmed();
    // A note without text has nothing left to show, so emptying it removes the item. On other
    // kinds an empty answer just clears the attached note.
    if (isNote && text.isEmpty()) {
        removeItem(itemId);
        co_return;
    }
    // Found again: the list may have changed while the dialog was open.
    const std::shared_ptr<Study> s = study();
    for (StudyItem &item : s->items) {
        if (item.id != itemId)
            continue;
        if (isNote)
            item.text = text;
        else
            item.note = text;
        auto saving = save();
        co_await std::move(saving);
        co_return;
    }
}

// The study itself is not changed here. The page hears of an edited draft through DraftStore's
// changed signal, which leads to rebuild().
QCoro::Task<> StudyDetailScreen::editDraft(QString itemId)
{
    const StudyItem *item = itemById(itemId);
    if (!item)
        co_return;
    const std::optional<Draft> draft = StudyEdit::linkedDraft(*item, draftByUid);
    if (!draft)
        co_return;
    auto editing = showDraftEditor(this, *draft);
    co_await std::move(editing);
}

// Takes the item out of the study first, then the card out of the list, and offers an undo. An id
// that is not in the study ends it before anything is stored.
void StudyDetailScreen::removeItem(const QString &itemId)
{
    const std::shared_ptr<Study> s = study();
    const std::optional<StudyEdit::Removed> removed = StudyEdit::remove(*s, itemId);
    if (!removed)
        return;
    // A card already built is taken out alone and the count lowered with it: 36 built cards become
    // 35, still matching the first 35 items. Without a card in that range, rebuild() sorts the
    // rows out.
    if (StudyItemCard *card = m_cards.take(itemId); card && removed->index < m_built) {
        m_list->removeRow(card);
        --m_built;
        refreshHeader();
    } else {
        rebuild();
    }
    StudyStore::instance().putSoon(s);
    // The undo outlives the page: it puts the item back into whichever object holds the
    // study by then.
    const QString uid = m_uid;
    const std::shared_ptr<Study> fallback = m_argument;
    const StudyEdit::Removed undo = *removed;
    // The action captures its values by copy and not the page, which may be gone when it is
    // pressed. If the store no longer has the study, the item goes back into the object the page
    // was opened with, and put() stores that.
    Snackbar::show(this, loc(QStringLiteral("study_item_removed")), 0ms, loc(QStringLiteral("undo")),
                   [uid, fallback, undo] {
                       std::shared_ptr<Study> target = StudyStore::instance().byUid(uid);
                       if (!target)
                           target = fallback;
                       StudyEdit::restore(*target, undo);
                       fireAndForget(StudyStore::instance().put(target), "StudyDetail");
                   });
}

// The target is the index the item has after the move, not a gap between items; dragEnd() converts
// its drop slot accordingly.
void StudyDetailScreen::moveItem(int from, int to)
{
    const std::shared_ptr<Study> s = study();
    const int last = int(s->items.size()) - 1;
    // An empty list makes last -1, and std::clamp needs a lower bound no greater than the upper,
    // hence the max. With 10 items, a target of 12 becomes 9.
    from = std::clamp(from, 0, std::max(last, 0));
    to = std::clamp(to, 0, std::max(last, 0));
    if (!StudyEdit::move(*s, from, to))
        return;
    // Cards already made move in place (the header is row 0); a card not yet made comes
    // with its batch.
    if (from < m_built && to < m_built)
        m_list->moveRow(from + 1, to + 1);
    else
        rebuild();
    // The study has been reordered by now, so index to holds the moved item. It may have no card
    // if it went beyond the built ones.
    if (StudyItemCard *card = m_cards.value(s->items.at(to).id))
        m_list->ensureWidgetVisible(card, 0, 40);
    StudyStore::instance().putSoon(s);
}

// Whether an item is expanded is kept by the page and not in the study, so nothing is stored.
// remove() returns false for an id that was not in the set, which is the case for adding it.
void StudyDetailScreen::toggleCommentary(const QString &itemId)
{
    if (!m_expanded.remove(itemId))
        m_expanded.insert(itemId);
    rebuild();
    // The changed key made rebuild() put a new card in place of the old one, so the focus has to
    // be given to the new card for keyboard use to go on from there.
    if (StudyItemCard *card = m_cards.value(itemId))
        card->setFocus(Qt::OtherFocusReason);
}

// The sheet closes with the key of the row that was clicked, and that key selects what to run
// next. Dismissing it yields no value and adds nothing.
QCoro::Task<> StudyDetailScreen::addMenu()
{
    QPointer<StudyDetailScreen> self(this);
    auto builder = [](AppSheet *sheet) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("StudyAddSheet"));
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(16, 4, 16, 16);
        layout->setSpacing(2);
        QPointer<AppSheet> guard(sheet);
        const std::pair<const char *, const char *> rows[] = {
            {"study_add_note", "study_add_note_help"},
            {"study_add_ref", "study_add_ref_help"},
            {"study_add_drafts", ""},
        };
        // Runs parallel to the rows above, and the loop counts to 3 by hand, so a new row needs an
        // entry here, a higher count and its own branch below; otherwise its key would be treated
        // as drafts.
        const char *icons[] = {"sticky_note_2", "menu_book", "edit_note"};
        for (int i = 0; i < 3; ++i) {
            const QString key = QString::fromLatin1(rows[i].first);
            const QString help = *rows[i].second ? loc(QString::fromLatin1(rows[i].second))
                                                 : QString();
            QPushButton *row = listRow(key, QString::fromLatin1(icons[i]), loc(key), help, false,
                                       QString(), content);
            QObject::connect(row, &QPushButton::clicked, content, [guard, key] {
                if (guard)
                    guard->closeWith(key);
            });
            layout->addWidget(row);
        }
        return content;
    };
    auto showing = showAppSheet<QString>(this, builder);
    const std::optional<QString> chosen = co_await std::move(showing);
    if (!self || !chosen)
        co_return;
    if (*chosen == QLatin1String("study_add_note")) {
        auto adding = addNote();
        co_await std::move(adding);
    } else if (*chosen == QLatin1String("study_add_ref")) {
        auto adding = addReference();
        co_await std::move(adding);
    } else {
        auto adding = addDrafts();
        co_await std::move(adding);
    }
}

// A blank answer adds nothing. The page is not redrawn here; that is left to the store's changed
// signal, as in the other methods that add items.
QCoro::Task<> StudyDetailScreen::addNote()
{
    QPointer<StudyDetailScreen> self(this);
    auto asking = askText(this, loc(QStringLiteral("study_add_note")), QString(),
                          QStringLiteral("study_note_hint"), true);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer || answer->trimmed().isEmpty())
        co_return;
    QList<StudyItem> items{StudyItem(QStringLiteral("note"), answer->trimmed())};
    auto adding = StudyStore::instance().addItems(study(), items);
    co_await std::move(adding);
}

// Reads the typed text against the book catalog. A chapter alone becomes an item without text,
// while a verse has its words fetched first. Text that cannot be read and a failed request end the
// same way: no item, and a message quoting what was typed.
QCoro::Task<> StudyDetailScreen::addReference()
{
    QPointer<StudyDetailScreen> self(this);
    auto asking = askText(this, loc(QStringLiteral("study_add_ref")), QString(),
                          QStringLiteral("study_ref_hint"));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer || answer->trimmed().isEmpty())
        co_return;
    const QString typed = answer->trimmed();
    std::optional<StudyItem> item;
    try {
        auto cataloging = BibleApi::instance().catalog();
        const BookCatalog catalog = co_await std::move(cataloging);
        if (const std::optional<ReaderPos> pos = RefParser::parse(typed, catalog)) {
            const QString label = catalog.chapterLabel(pos->book, pos->chapter);
            if (pos->verse < 1) {
                item = StudyItem(QStringLiteral("verse"));
                item->ref = RefTarget(pos->book, pos->chapter, std::nullopt, std::nullopt,
                                      std::nullopt, label);
            } else {
                // The label is built from its parts: a chapter label of "John 3" and verse 16 give
                // "John 3:16".
                const RefTarget ref = RefTarget::verse(
                    pos->book, pos->chapter, pos->verse,
                    label + QLatin1Char(':') + QString::number(pos->verse));
                auto fetching = BibleApi::instance().verse(ref);
                const VersePreview preview = co_await std::move(fetching);
                QStringList texts;
                for (const PreviewVerse &verse : preview.verses)
                    texts << StudyItems::plain(verse.text);
                item = StudyItem(QStringLiteral("verse"), texts.join(QLatin1Char(' ')));
                item->ref = ref;
            }
        }
    } catch (const std::exception &) {
        item.reset();
    }
    // One check after the block is enough, because the code between the waits above uses only
    // local variables and the shared API object, not the page.
    if (!self)
        co_return;
    if (!item) {
        Snackbar::show(self, loc(QStringLiteral("study_ref_bad"), {typed}));
        co_return;
    }
    QList<StudyItem> items{*item};
    auto adding = StudyStore::instance().addItems(study(), items);
    co_await std::move(adding);
}

// Drafts are loaded before they are listed, so the picker does not work from a store that has not
// been read yet.
QCoro::Task<> StudyDetailScreen::addDrafts()
{
    QPointer<StudyDetailScreen> self(this);
    auto loading = DraftStore::instance().load();
    co_await std::move(loading);
    if (!self)
        co_return;
    QList<Draft> candidates;
    // A draft with no writing still counts if it has a colour; one with neither is not offered.
    for (const Draft &draft : DraftStore::instance().drafts())
        if (draft.isWritten() || draft.color > 0)
            candidates << draft;
    // Tells the picker which drafts the study already links to. Items without a draft uid play no
    // part.
    QSet<QString> inStudy;
    for (const StudyItem &item : study()->items)
        if (item.draftUid)
            inStudy.insert(*item.draftUid);
    auto picking = showDraftsPicker(this, candidates, inStudy);
    const std::optional<QList<Draft>> chosen = co_await std::move(picking);
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    QList<StudyItem> items;
    for (const Draft &draft : *chosen)
        items << StudyItems::fromDraft(draft);
    auto adding = StudyStore::instance().addItems(study(), items);
    co_await std::move(adding);
}

// A blank answer keeps the old title, unlike editStudyNote(), where it clears the note.
QCoro::Task<> StudyDetailScreen::rename()
{
    QPointer<StudyDetailScreen> self(this);
    auto asking = askText(this, loc(QStringLiteral("study_rename")), study()->title,
                          QStringLiteral("study_name_hint"));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer || answer->trimmed().isEmpty())
        co_return;
    // The title is set through one study() call and save() makes another, so this relies on both
    // returning the same object, with no wait between them.
    study()->title = answer->trimmed();
    auto saving = save();
    co_await std::move(saving);
}

// An empty answer is valid and clears the note, after which the header shows its placeholder
// again; only a dismissed dialog leaves it as it was.
QCoro::Task<> StudyDetailScreen::editStudyNote()
{
    QPointer<StudyDetailScreen> self(this);
    auto asking = askText(this, loc(QStringLiteral("study_note")), study()->note,
                          QStringLiteral("study_note_hint"), true);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer)
        co_return;
    study()->note = answer->trimmed();
    auto saving = save();
    co_await std::move(saving);
}

// Once the store has dropped the study, study() falls back to the object the page was opened with,
// so a change notice that arrives before the page closes still finds something to draw.
QCoro::Task<> StudyDetailScreen::deleteStudy()
{
    QPointer<StudyDetailScreen> self(this);
    auto asking = askConfirm(this, loc(QStringLiteral("study_delete_title")),
                             loc(QStringLiteral("study_delete_body"), {titleOf(*study())}),
                             QStringLiteral("delete"));
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    auto removing = StudyStore::instance().remove(m_uid);
    co_await std::move(removing);
    // Tested again because the page may have been closed while the store was removing the study.
    if (self)
        self->closePage();
}

// The button is disabled for a study without items; the check also covers calls that do not come
// from the button.
void StudyDetailScreen::share()
{
    const std::shared_ptr<Study> s = study();
    if (s->items.isEmpty())
        return;
    Share::text(this, StudyEdit::shareText(*s, draftByUid, loc(QStringLiteral("study_question"))),
                titleOf(*s));
}

// Parented to the page, and the caller sets it to delete itself on closing. An id no longer in the
// study gives an empty menu rather than null, so the caller needs no check.
QMenu *StudyDetailScreen::buildItemMenu(const QString &itemId)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("study_item_menu"));
    const StudyItem *item = itemById(itemId);
    if (!item)
        return menu;
    const QColor iconColor = themeColor(Theme::Role::OnSurface);
    const auto entry = [&](const QString &key, const QString &icon, auto action) {
        QAction *a = menu->addAction(Icons::icon(icon, iconColor, 20), loc(key));
        a->setObjectName(key);
        connect(a, &QAction::triggered, this, action);
    };
    // Includes what a linked draft contributes, so the wording follows the note the card shows:
    // edit when there is one, add when there is none.
    const StudyEdit::Shown shown = StudyEdit::shown(*item, StudyEdit::linkedDraft(*item, draftByUid));
    const auto editNote = [this, itemId] { fireAndForget(editItemNote(itemId), "StudyDetail"); };
    if (item->kind == QLatin1String("note"))
        entry(QStringLiteral("study_edit_note"), QStringLiteral("edit"), editNote);
    else if (!shown.note.isEmpty())
        entry(QStringLiteral("study_item_note"), QStringLiteral("edit"), editNote);
    else
        entry(QStringLiteral("study_item_note_add"), QStringLiteral("note_add"), editNote);
    if (shown.hasDraft)
        entry(QStringLiteral("study_edit_draft"), QStringLiteral("edit_note"),
              [this, itemId] { fireAndForget(editDraft(itemId), "StudyDetail"); });
    entry(QStringLiteral("study_item_remove"), QStringLiteral("delete"),
          [this, itemId] { removeItem(itemId); });
    return menu;
}

// Built for each click. The entries start coroutines that go on after the menu has closed, so the
// actions capture the page and not the menu.
QMenu *StudyDetailScreen::buildStudyMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("study_menu"));
    const QColor iconColor = themeColor(Theme::Role::OnSurface);
    QAction *renameAction = menu->addAction(Icons::icon(QStringLiteral("edit"), iconColor, 20),
                                            loc(QStringLiteral("study_rename")));
    renameAction->setObjectName(QStringLiteral("study_rename"));
    connect(renameAction, &QAction::triggered, this, [this] { fireAndForget(rename(), "StudyDetail"); });
    QAction *noteAction = menu->addAction(Icons::icon(QStringLiteral("lightbulb"), iconColor, 20),
                                          loc(QStringLiteral("study_note")));
    noteAction->setObjectName(QStringLiteral("study_note"));
    connect(noteAction, &QAction::triggered, this,
            [this] { fireAndForget(editStudyNote(), "StudyDetail"); });
    QAction *deleteAction = menu->addAction(Icons::icon(QStringLiteral("delete"), iconColor, 20),
                                            loc(QStringLiteral("study_delete_title")));
    deleteAction->setObjectName(QStringLiteral("study_delete_title"));
    connect(deleteAction, &QAction::triggered, this,
            [this] { fireAndForget(deleteStudy(), "StudyDetail"); });
    return menu;
}

void StudyDetailScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the button, so each new size has to move it by hand.
    placeButton();
}

void StudyDetailScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeButton();
    // The navigator gives the page itself the focus once it is shown; the reader starts on the
    // first item (arrows and Alt+arrows work at once), or on the add button of an empty study.
    QTimer::singleShot(0, this, [this] {
        // If something other than the page has the focus by now, it is left there.
        if (QApplication::focusWidget() != this)
            return;
        const auto s = study();
        StudyItemCard *first = s && !s->items.isEmpty() ? m_cards.value(s->items.first().id) : nullptr;
        if (first)
            first->setFocus(Qt::OtherFocusReason);
        else
            m_add->setFocus(Qt::OtherFocusReason);
    });
}

// Keeps the button 20 pixels from the right and bottom edges. On a page of 400 by 800, a button of
// 160 by 48 lands at 220, 732. Raising it keeps it above the list, which covers the same area.
void StudyDetailScreen::placeButton()
{
    const QSize size = m_add->sizeHint().expandedTo(QSize(0, 48));
    m_add->setGeometry(width() - size.width() - 20, height() - size.height() - 20, size.width(),
                       size.height());
    m_add->raise();
}

// Returns a gap, not an item: the index of the first card whose middle lies below the pointer, or
// m_built when it is below them all. With middles at 100, 200 and 300, a pointer at 150 gives 1
// and at 350 gives 3. Items without a card cannot be dropped on.
int StudyDetailScreen::dropIndexAt(const QPoint &globalPos) const
{
    const QPoint at = m_list->content()->mapFromGlobal(globalPos);
    const auto &items = study()->items;
    for (int i = 0; i < m_built && i < items.size(); ++i) {
        const StudyItemCard *card = m_cards.value(items.at(i).id);
        if (card && at.y() < card->geometry().center().y())
            return i;
    }
    return m_built;
}

void StudyDetailScreen::dragStart(StudyItemCard *card, const QPoint &globalPos)
{
    m_dragged = card;
    m_dropIndex = -1;
    // Runs one move at once, so the line shows before the pointer has travelled.
    dragMove(globalPos);
}

void StudyDetailScreen::dragMove(const QPoint &globalPos)
{
    if (!m_dragged)
        return;
    // Near the edges the list scrolls under the pointer.
    const QPoint inView = m_list->viewport()->mapFromGlobal(globalPos);
    QScrollBar *scroll = m_list->verticalScrollBar();
    if (inView.y() < 40)
        scroll->setValue(scroll->value() - 20);
    else if (inView.y() > m_list->viewport()->height() - 40)
        scroll->setValue(scroll->value() + 20);
    // Worked out after the scrolling, which shifts the cards under a pointer that stays still.
    m_dropIndex = dropIndexAt(globalPos);
    const auto &items = study()->items;
    int y = 0;
    if (m_dropIndex < m_built && m_dropIndex < items.size()) {
        const StudyItemCard *card = m_cards.value(items.at(m_dropIndex).id);
        // The line is 3 pixels high and starts 6 above the card, so it lies clear of the card's
        // top edge. Past the last built card it goes below that card instead.
        y = card ? card->geometry().top() - 6 : 0;
    } else if (m_built > 0) {
        const StudyItemCard *card = m_cards.value(items.at(m_built - 1).id);
        y = card ? card->geometry().bottom() + 4 : 0;
    }
    const QRect cardRect = m_dragged->geometry();
    m_dropLine->setGeometry(cardRect.left(), y, cardRect.width(), 3);
    m_dropLine->show();
    m_dropLine->raise();
}

// Ends the drag and turns the drop slot into a move. With the item at 1, slot 3 means final index
// 2, slots 1 and 2 both leave it where it is, and slot 0 moves it to the top.
void StudyDetailScreen::dragEnd(const QPoint &globalPos)
{
    m_dropLine->hide();
    if (!m_dragged)
        return;
    const QString id = m_dragged->itemId();
    m_dragged = nullptr;
    // Measured again at the point of release rather than taken from the last move, which may have
    // been elsewhere.
    const int slot = dropIndexAt(globalPos);
    const auto &items = study()->items;
    int from = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).id == id)
            from = i;
    // The item may have left the study during the drag, in which case there is nothing to move.
    if (from < 0)
        return;
    // The slot counts the dragged item itself: below its old place the final position is
    // one less.
    const int to = slot > from ? slot - 1 : slot;
    moveItem(from, to);
    // Looked up again by id, since moveItem() may have rebuilt the rows. Focus on the moved card
    // lets keyboard moves go on from it.
    if (StudyItemCard *card = m_cards.value(id))
        card->setFocus(Qt::OtherFocusReason);
}

} // namespace lumora
