// The widgets of the search screen: controls, the body states and the two lists.
#include "search_screen.h"

#include "card_list.h"
#include "components/settings_sheet.h"
#include "components/theme_panel.h"
#include "models/search_rules.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "result_card.h"
#include "search_box.h"
#include "theme/theme.h"
#include "widgets/icons.h"
#include "widgets/thin_progress.h"
#include "widgets/title_bar.h"
#include "widgets/wrap_label.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Caps both the control column and the card list, so the two stay equally wide on a large window.
constexpr int kMaxBodyWidth = 760;

// Colour and font size are fixed in the style sheet when the label is made, the size scaled by the
// theme and rounded to whole pixels. A theme change reaches these labels by replacement: render
// builds the rows that hold them anew.
QLabel *smallLabel(const QString &text, QWidget *parent, Theme::Role role = Theme::Role::OnSurfaceVariant)
{
    auto *label = new WrapLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                             .arg(themeColor(role).name())
                             .arg(qRound(Theme::instance().scaled(13))));
    return label;
}

// The glyph is pinned to the top and the text takes the remaining width, so a text that wraps
// keeps the icon beside its first line.
QWidget *iconRow(const QString &icon, const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *glyph = new QLabel(row);
    glyph->setPixmap(Icons::pixmap(icon, 18, themeColor(Theme::Role::OnSurfaceVariant)));
    glyph->setAlignment(Qt::AlignTop);
    layout->addWidget(glyph, 0, Qt::AlignTop);
    layout->addWidget(smallLabel(text, row), 1);
    return row;
}

// The key becomes the object name, which does not change with the language, while the text doubles
// as the accessible name. buildControls passes an empty text because retranslate, renderControls
// and showMessage fill it in later.
QPushButton *button(const QString &key, const QString &text, const char *variant, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setProperty("variant", QString::fromLatin1(variant));
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// Creates and connects the widgets but leaves their texts and icons to render, which has to
// follow. The outer layout is filled in screen order: title bar, controls, progress line, body.
void SearchScreen::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new TitleBar(this);
    m_settingsButton = new QToolButton(m_bar);
    m_settingsButton->setObjectName(QStringLiteral("settings_button"));
    m_settingsButton->setIconSize(QSize(24, 24));
    m_settingsButton->setAutoRaise(true);
    m_settingsButton->setCursor(Qt::PointingHandCursor);
    m_bar->addAction(m_settingsButton);
    outer->addWidget(m_bar);

    auto *top = new QWidget(this);
    top->setMaximumWidth(kMaxBodyWidth);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(16, 12, 16, 8);
    topLayout->setSpacing(10);

    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    m_box = new SearchBox(top);
    inputRow->addWidget(m_box, 1);
    m_searchButton = new QPushButton(top);
    m_searchButton->setObjectName(QStringLiteral("search_button"));
    m_searchButton->setProperty("variant", QStringLiteral("icon"));
    m_searchButton->setFixedSize(48, 48);
    m_searchButton->setIconSize(QSize(24, 24));
    inputRow->addWidget(m_searchButton, 0, Qt::AlignTop);
    topLayout->addLayout(inputRow);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(8);
    m_scopeChip = button(QStringLiteral("scope_chip"), QString(), "chip", top);
    controls->addWidget(m_scopeChip);
    auto *segments = new QWidget(top);
    auto *segLayout = new QHBoxLayout(segments);
    segLayout->setContentsMargins(0, 0, 0, 0);
    segLayout->setSpacing(0);
    m_senseButton = button(QStringLiteral("mode_sense"), QString(), "segment-left", segments);
    m_wordsButton = button(QStringLiteral("mode_words"), QString(), "segment-right", segments);
    for (auto *b : {m_senseButton, m_wordsButton}) {
        b->setCheckable(true);
        segLayout->addWidget(b);
    }
    // A QButtonGroup is exclusive by default, so checking one segment unchecks the other, and a
    // click on the checked one leaves it checked.
    auto *group = new QButtonGroup(segments);
    group->addButton(m_senseButton);
    group->addButton(m_wordsButton);
    controls->addWidget(segments);
    m_wordModeChip = button(QStringLiteral("words_mode_chip"), QString(), "chip", top);
    controls->addWidget(m_wordModeChip);
    controls->addStretch(1);
    topLayout->addLayout(controls);

    // The 1:100:1 stretch gives the controls nearly the whole row until they reach their maximum
    // width; the rest is then split between the sides. In a 1000 pixel window the column takes 760
    // and about 120 stay free on either side.
    auto *topRow = new QHBoxLayout;
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->addStretch(1);
    topRow->addWidget(top, 100);
    topRow->addStretch(1);
    outer->addLayout(topRow);

    m_progress = thinProgress(this, QStringLiteral("search_progress"));
    m_progress->hide();
    outer->addWidget(m_progress);

    m_body = new QStackedWidget(this);
    outer->addWidget(m_body, 1);

    m_messagePage = new QWidget(m_body);
    // Added while still empty: the stack shows its first page at once, and laying out a
    // filled page here would be done again when the window shows.
    m_body->addWidget(m_messagePage);
    auto *msgLayout = new QVBoxLayout(m_messagePage);
    msgLayout->setContentsMargins(32, 32, 32, 32);
    msgLayout->setSpacing(12);
    // One part of the free height goes above the message and two parts below, so it sits higher
    // than the middle of the page.
    msgLayout->addStretch(1);
    m_messageIcon = new QLabel(m_messagePage);
    m_messageIcon->setAlignment(Qt::AlignCenter);
    msgLayout->addWidget(m_messageIcon);
    m_messageText = new WrapLabel(m_messagePage);
    m_messageText->setObjectName(QStringLiteral("search_message"));
    m_messageText->setProperty("role", QStringLiteral("body"));
    m_messageText->setAlignment(Qt::AlignCenter);
    m_messageText->setFixedWidth(460);
    auto *msgRow = new QHBoxLayout;
    msgRow->addStretch(1);
    msgRow->addWidget(m_messageText);
    msgRow->addStretch(1);
    msgLayout->addLayout(msgRow);
    m_messageButton = button(QStringLiteral("search_whole_bible"), QString(), "tonal", m_messagePage);
    msgLayout->addWidget(m_messageButton, 0, Qt::AlignHCenter);
    msgLayout->addStretch(2);

    m_list = new CardList(kMaxBodyWidth, QMargins(16, 8, 16, 24), 12, m_body);
    m_list->setObjectName(QStringLiteral("search_list"));
    m_body->addWidget(m_list);

    connect(m_settingsButton, &QToolButton::clicked, this,
            [this] { fireAndForget(showSettingsSheet(this), "settings"); });
    connect(m_box, &SearchBox::submitted, this, &SearchScreen::newSearch);
    connect(m_box, &SearchBox::cleared, this, &SearchScreen::clearAll);
    connect(m_searchButton, &QPushButton::clicked, this, &SearchScreen::newSearch);
    connect(m_scopeChip, &QPushButton::clicked, this, &SearchScreen::pickScope);
    // These use clicked, which setChecked does not emit. renderControls can therefore set the
    // check marks from the state without starting another mode change.
    connect(m_senseButton, &QPushButton::clicked, this, [this] { setWordsMode(false); });
    connect(m_wordsButton, &QPushButton::clicked, this, [this] { setWordsMode(true); });
    // The menu is built on each click, so its texts and its check mark match the current language
    // and mode. popup returns at once, so the menu has to live on the heap and delete itself when
    // it closes.
    connect(m_wordModeChip, &QPushButton::clicked, this, [this] {
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("words_mode_menu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (WordMode mode : {WordMode::exact, WordMode::extended, WordMode::context}) {
            // Each entry has two lines: the mode's label and, after the line feed, its help text,
            // found under the same key with "_help" added. The untranslated key serves as the
            // object name.
            QAction *a = menu->addAction(loc(labelKey(mode)) + QLatin1Char('\n') + loc(labelKey(mode) + QStringLiteral("_help")));
            a->setObjectName(labelKey(mode));
            a->setCheckable(true);
            a->setChecked(mode == m_state.wordMode);
            connect(a, &QAction::triggered, this, [this, mode] { setWordsMode(true, mode); });
        }
        // The point (0, height) is the chip's lower left corner, so the menu opens directly below
        // it.
        menu->popup(m_wordModeChip->mapToGlobal(QPoint(0, m_wordModeChip->height())));
    });
    connect(m_messageButton, &QPushButton::clicked, this, &SearchScreen::searchWholeBible);
    // More words are asked for once the view is less than 800 pixels from the end: with a maximum
    // of 5000, a value of 4201 calls loadMore and 4200 does not. The signal comes for each scroll
    // step within that zone, so loadMore is called repeatedly.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_state.wordsMode && value > m_list->verticalScrollBar()->maximum() - 800)
            loadMore();
    });
    // Both changes need a full render, because translated texts and tinted icons are stored in the
    // widgets and do not follow the language or the theme by themselves.
    connect(&Localization::instance(), &Localization::languageChanged, this, &SearchScreen::render);
    connect(&Theme::instance(), &Theme::changed, this, &SearchScreen::render);
    // Each call puts its second widget right after its first, so the pairs must run in chain
    // order. The settings button comes last for the keyboard although it stands at the top of the
    // screen.
    setTabOrder(m_box, m_searchButton);
    setTabOrder(m_searchButton, m_scopeChip);
    setTabOrder(m_scopeChip, m_senseButton);
    setTabOrder(m_senseButton, m_wordsButton);
    setTabOrder(m_wordsButton, m_wordModeChip);
    setTabOrder(m_wordModeChip, m_settingsButton);
}

// Sets what depends on language and theme. The placeholder also depends on the words mode, so a
// mode change has to come through here too. The texts of the scope and word mode chips are left to
// renderControls, as they depend on further state.
void SearchScreen::retranslate()
{
    m_bar->setTitle(loc(QStringLiteral("app_title")));
    m_settingsButton->setIcon(Icons::icon(QStringLiteral("settings"), themeColor(Theme::Role::OnSurfaceVariant), 24));
    m_settingsButton->setToolTip(loc(QStringLiteral("settings")));
    m_settingsButton->setAccessibleName(m_settingsButton->toolTip());
    m_box->setPlaceholderText(loc(m_state.wordsMode ? QStringLiteral("words_hint") : QStringLiteral("search_hint")));
    m_box->setAccessibleName(m_box->placeholderText());
    // Qt repaints the placeholder only when it appears or goes, not when its text changes.
    m_box->viewport()->update();
    m_searchButton->setToolTip(loc(QStringLiteral("search_button")));
    m_searchButton->setAccessibleName(loc(QStringLiteral("search_button")));
    m_searchButton->setIcon(Icons::icon(QStringLiteral("search"), themeColor(Theme::Role::OnPrimary), 24));
    m_senseButton->setText(loc(QStringLiteral("mode_sense")));
    m_senseButton->setAccessibleName(m_senseButton->text());
    m_wordsButton->setText(loc(QStringLiteral("mode_words")));
    m_wordsButton->setAccessibleName(m_wordsButton->text());
    m_scopeChip->setToolTip(loc(QStringLiteral("scope_title")));
    m_wordModeChip->setToolTip(loc(QStringLiteral("words_mode_title")));
}

// Brings the whole screen in line with m_state and can be repeated at will: the controls are
// updated in place, while the body builds new rows around the result and theme cards it can reuse.
void SearchScreen::render()
{
    retranslate();
    renderControls();
    renderBody();
}

void SearchScreen::renderControls()
{
    const bool narrowed = !m_state.scope.isAll();
    m_scopeChip->setText(QLatin1Char(' ') + loc(QStringLiteral("scope_in")) + QLatin1Char(' ')
                         + scopeLabel(m_state.scope, m_state.catalog));
    m_scopeChip->setAccessibleName(m_scopeChip->text());
    m_scopeChip->setProperty("active", narrowed);
    m_scopeChip->setIcon(Icons::icon(narrowed ? QStringLiteral("filter_list") : QStringLiteral("menu_book"),
                                     themeColor(narrowed ? Theme::Role::Primary : Theme::Role::OnSurfaceVariant), 18));
    // A style sheet evaluates property selectors when a widget is polished. Without this pair, a
    // change of "active" would not show until something else polished the chip again.
    m_scopeChip->style()->unpolish(m_scopeChip);
    m_scopeChip->style()->polish(m_scopeChip);
    // The order of these two calls does not matter. An exclusive group ignores unchecking its
    // checked button, so when words mode goes on, the first call does nothing and the second
    // checks the words button, which unchecks this one.
    m_senseButton->setChecked(!m_state.wordsMode);
    m_wordsButton->setChecked(m_state.wordsMode);
    m_wordModeChip->setVisible(m_state.wordsMode);
    m_wordModeChip->setText(loc(labelKey(m_state.wordMode)));
    m_wordModeChip->setAccessibleName(m_wordModeChip->text());
    m_wordModeChip->setIcon(Icons::icon(QStringLiteral("arrow_drop_down"), themeColor(Theme::Role::OnSurfaceVariant), 18));
    // A button draws its icon at the leading edge. Reversing the direction of this chip alone
    // moves the arrow behind the text.
    m_wordModeChip->setLayoutDirection(Qt::RightToLeft);
    m_searchButton->setEnabled(!m_state.busy);
    m_progress->setVisible(m_state.busy);
}

// Swaps the body to the message page. The text arrives already translated, while buttonKey is a
// translation key; an empty icon or key hides that widget. The list is emptied as well, so its
// cards and their state are gone after a message.
void SearchScreen::showMessage(const QString &icon, const QString &text, const QString &buttonKey)
{
    m_messageIcon->setVisible(!icon.isEmpty());
    if (!icon.isEmpty())
        m_messageIcon->setPixmap(Icons::pixmap(icon, 48, themeColor(Theme::Role::OnSurfaceVariant)));
    m_messageText->setText(text);
    m_messageButton->setVisible(!buttonKey.isEmpty());
    if (!buttonKey.isEmpty())
        m_messageButton->setText(loc(buttonKey));
    m_body->setCurrentWidget(m_messagePage);
    // With no answer on record, the next list counts as new in showList and starts at its top,
    // even if it is the same answer as before the message.
    m_shownAnswer.clear();
    fillList({});
}

void SearchScreen::fillList(QList<QWidget *> rows)
{
    // Cards that stay keep their state; the list deletes every other row.
    const QSet<QWidget *> kept(rows.begin(), rows.end());
    // The lookup has to let go of the outgoing cards before setRows deletes them, or a later
    // render would find a dangling pointer under their id. erase returns the next iterator, so the
    // loop steps forward by itself only for cards that stay.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!kept.contains(it.value()))
            it = m_cards.erase(it);
        else
            ++it;
    }
    m_list->setRows(rows);
}

// The first state that applies wins: an error hides an answer that is still held, then the mode
// decides between the word list and the search by meaning. m_state.busy plays no part, so an
// answer still held in the state stays on view while a search runs. Every branch ends in
// showMessage or showList, and so in fillList.
void SearchScreen::renderBody()
{
    if (m_state.error) {
        showMessage(*m_state.error == QLatin1String("error_network") ? QStringLiteral("cloud_off")
                                                                      : QStringLiteral("hourglass_empty"),
                    loc(*m_state.error));
        return;
    }
    QWidget *column = m_list->content();
    QList<QWidget *> rows;
    // A card belongs to one answer: a later answer that shares a verse gets a card of its own,
    // or the old question's number, marks and feedback would go with it.
    if (m_cardsAnswer != m_answerSerial) {
        // This empties just the lookup. The old cards are still rows of m_list and are deleted
        // when fillList sets the rows that replace them.
        m_cards.clear();
        m_cardsAnswer = m_answerSerial;
    }
    if (m_state.wordsMode) {
        if (!m_state.wordAnswer) {
            showMessage(QStringLiteral("search"), loc(QStringLiteral("words_intro")));
            return;
        }
        const WordResponse &answer = *m_state.wordAnswer;
        if (answer.totalVerses == 0) {
            showMessage(QStringLiteral("search"),
                        loc(QStringLiteral("words_none"), {answer.query, scopeLabel(effectiveScope(), m_state.catalog)}));
            return;
        }
        rows << wordHeader();
        // Cards are numbered from 1. appendWordCards goes on with index + 1, so the numbering has
        // no gap when more hits are loaded.
        int position = 0;
        for (const WordHit &hit : answer.results)
            rows << wordCard(hit, ++position, column);
        rows << wordTail(column);
        // The key holds the query, the chosen book and the mode, so a change in one of them sends
        // the list back to its top. Without a chosen book its place stays empty, as in "w|light||"
        // followed by the mode name. The arg call with three strings fills them in one pass, so a
        // "%2" typed in the query is left alone.
        showList(rows, QStringLiteral("w|%1|%2|%3").arg(answer.query, m_state.bookFilter.value_or(QString()),
                                                         wordModeName(m_state.wordMode)));
        return;
    }

    if (!m_state.response) {
        showMessage(QStringLiteral("auto_stories"), loc(QStringLiteral("empty_intro")));
        return;
    }
    const SearchResponse &response = *m_state.response;
    if (response.results.isEmpty() && !response.themes.isEmpty()) {
        rows << smallLabel(loc(QStringLiteral("no_results_but_theme")), column);
        for (const ThemePanel &panel : response.themes)
            rows << themePanelCard(panel, response, column);
        showList(rows, QStringLiteral("t|") + response.query);
        return;
    }
    if (response.results.isEmpty()) {
        // Over the whole Bible there is nothing wider to offer. With a narrowed scope, the message
        // names it and shows the button that leads to searchWholeBible.
        if (m_state.scope.isAll())
            showMessage(QStringLiteral("search_off"), loc(QStringLiteral("no_results")));
        else
            showMessage(QStringLiteral("filter_list"),
                        loc(QStringLiteral("no_results_scoped"), {scopeLabel(m_state.scope, m_state.catalog)}),
                        LKEY("search_whole_bible"));
        return;
    }
    rows << meaningHeader();
    QList<double> scores;
    for (const SearchResult &hit : response.results)
        scores << hit.score;
    // The slot is the index of the result that the theme panels go in front of. With ten results,
    // slot 3 puts them between the third and fourth card, and slot 10 or more puts them after the
    // last one. The two tests exclude each other, so the panels are not added twice.
    const int slot = SearchRules::themeSlot(scores);
    for (int i = 0; i < response.results.size(); ++i) {
        if (i == slot)
            for (const ThemePanel &panel : response.themes)
                rows << themePanelCard(panel, response, column);
        const SearchResult &hit = response.results.at(i);
        // The "m" sets these ids apart from the "t" of theme panels and the "w" of word hits,
        // which share one hash. Within an answer the ref alone identifies the card, so two hits
        // with the same ref would resolve to a single widget.
        const QString id = QStringLiteral("m") + hit.ref;
        QWidget *card = m_cards.value(id);
        if (!card) {
            card = new ResultCard(hit, response.query, response.isLexicalOnly(), false, {}, i + 1, column);
            m_cards.insert(id, card);
        }
        rows << card;
    }
    if (slot >= response.results.size())
        for (const ThemePanel &panel : response.themes)
            rows << themePanelCard(panel, response, column);
    // moreResults compares the number shown with the total and yields a value when there is more
    // to offer. The last row is then a button naming the offered number or, while the results are
    // being fetched, a progress line in its place. It is not kept in m_cards, so each render makes
    // it anew.
    if (const auto more = SearchRules::moreResults(int(response.results.size()), response.total)) {
        if (m_state.loadingMoreResults) {
            rows << thinProgress(column);
        } else {
            auto *b = button(QStringLiteral("more_results"),
                             locCount(QStringLiteral("more_results"), more->offered), "tonal", column);
            connect(b, &QPushButton::clicked, this, &SearchScreen::showMoreResults);
            auto *row = new QWidget(column);
            auto *l = new QHBoxLayout(row);
            l->setContentsMargins(0, 0, 0, 0);
            l->addStretch(1);
            l->addWidget(b);
            l->addStretch(1);
            rows << row;
        }
    }
    // The same query with the same log id keeps its scroll position, while another id makes it a
    // new answer, as with "m|hope|42" and "m|hope|43". An answer without an id counts as -1.
    showList(rows, QStringLiteral("m|%1|%2").arg(response.query).arg(response.logId.value_or(-1)));
}

// The caller's key says which answer the rows belong to. Its first letter tells the lists apart,
// so moving from words to meaning with the same query still starts at the top.
void SearchScreen::showList(const QList<QWidget *> &rows, const QString &answerKey)
{
    m_body->setCurrentWidget(m_list);
    fillList(rows);
    // A new answer starts at its top; a longer list of the same answer keeps its place.
    if (answerKey != m_shownAnswer) {
        m_shownAnswer = answerKey;
        m_list->verticalScrollBar()->setValue(0);
    }
}

QWidget *SearchScreen::themePanelCard(const ThemePanel &panel, const SearchResponse &response,
                                      QWidget *column)
{
    // Kept across renders, so an opened panel stays open when the hints or counts arrive.
    const QString id = QStringLiteral("t") + panel.id + QLatin1Char('|') + panel.title;
    // An unknown id gives a null pointer, which the cast passes on, so a new card is made below. A
    // card that is found gets the current panel, query and log id, because these may have changed
    // since the last render.
    if (auto *card = qobject_cast<ThemePanelCard *>(m_cards.value(id))) {
        card->setPanel(panel, response.query, response.logId);
        return card;
    }
    auto *card = new ThemePanelCard(panel, response.query, response.logId, column);
    m_cards.insert(id, card);
    return card;
}

// Needs m_state.wordAnswer to be set. A card that already exists comes back unchanged, so position
// counts only when the card is made; that works because further hits are added at the end.
QWidget *SearchScreen::wordCard(const WordHit &hit, int position, QWidget *column)
{
    // Book, chapter and verse identify the hit: book "JHN", chapter 3, verse 16 gives "wJHN3:16".
    const QString id = QStringLiteral("w%1%2:%3").arg(hit.book).arg(hit.chapter).arg(hit.verse);
    if (QWidget *card = m_cards.value(id))
        return card;
    // The hit is copied into a SearchResult so that both lists can use ResultCard. Fields not set
    // here, such as the score, keep their defaults.
    SearchResult asHit;
    asHit.ref = hit.ref;
    asHit.book = hit.book;
    asHit.chapter = hit.chapter;
    asHit.verse = hit.verse;
    asHit.verseText = hit.text;
    asHit.hasCommentary = hit.hasCommentary;
    QWidget *card = new ResultCard(asHit, m_state.wordAnswer->query, true, true, hit.highlights, position, column);
    m_cards.insert(id, card);
    return card;
}

// Makes a new last row, a progress line while more hits exist or else a closing line with the
// total, and records it in m_wordTail for appendWordCards. The previous tail is not removed here;
// the caller has to take it off the list.
QWidget *SearchScreen::wordTail(QWidget *column)
{
    const WordResponse &answer = *m_state.wordAnswer;
    if (answer.hasMore) {
        m_wordTail = thinProgress(column, QStringLiteral("words_loading"));
    } else {
        auto *end = smallLabel(locCount(QStringLiteral("words_end"), answer.totalVerses), column);
        end->setObjectName(QStringLiteral("words_end"));
        end->setAlignment(Qt::AlignCenter);
        m_wordTail = end;
    }
    return m_wordTail;
}

// Adds the hits from index `from` on without touching the rows above. m_state.wordAnswer must
// already hold the longer list. With 50 hits shown, the header is row 0 and the tail row 51; a
// call with 50 inserts cards 51 onwards at row 51, followed by a new tail.
void SearchScreen::appendWordCards(qsizetype from)
{
    // m_wordTail turns null by itself when the list deletes the row, for instance after a message.
    // With no tail to insert at, or in the other mode, a full render takes over.
    const qsizetype tailAt = m_wordTail ? m_list->indexOf(m_wordTail) : -1;
    if (!m_state.wordsMode || tailAt < 0) {
        render();
        return;
    }
    QWidget *column = m_list->content();
    const WordResponse &answer = *m_state.wordAnswer;
    QList<QWidget *> rows;
    for (qsizetype i = from; i < answer.results.size(); ++i)
        rows << wordCard(answer.results.at(i), int(i) + 1, column);
    // The old tail has to be remembered before wordTail overwrites m_wordTail. The insertion
    // pushes it below the new rows, so it is removed by pointer and not by its former index.
    QWidget *old = m_wordTail;
    rows << wordTail(column);
    m_list->insertRows(tailAt, rows);
    m_list->removeRow(old);
}

// Needs m_state.response to be set. The header is not cached, so a word hint or a count that
// arrives after the answer gets its button with the next render.
QWidget *SearchScreen::meaningHeader()
{
    const SearchResponse &response = *m_state.response;
    auto *header = new QWidget(m_list->content());
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(6);
    auto *statsRow = new QHBoxLayout;
    statsRow->setSpacing(8);
    // The number is that of the results on view, not response.total. It is passed twice: once to
    // choose the plural form and once as the text to insert.
    statsRow->addWidget(smallLabel(locCount(QStringLiteral("stats"), response.results.size(),
                                            {QString::number(response.results.size()),
                                             QString::number(response.ms)}),
                                   header),
                        1);
    auto *save = button(QStringLiteral("study_save_search"), loc(QStringLiteral("study_save_search")),
                        "text", header);
    save->setIcon(Icons::icon(QStringLiteral("library_add"), themeColor(Theme::Role::Primary), 18));
    // The answer is read at the click, not when the header was built, and may be gone by then.
    // saveAsStudy takes it by value, so its coroutine keeps its own copy even if m_state.response
    // is replaced meanwhile.
    connect(save, &QPushButton::clicked, this, [this] {
        if (m_state.response)
            fireAndForget(saveAsStudy(*m_state.response), "SearchScreen");
    });
    statsRow->addWidget(save, 0, Qt::AlignVCenter);
    layout->addLayout(statsRow);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    if (m_state.wordHint && m_state.wordHint->totalVerses > 0) {
        auto *b = button(QStringLiteral("see_all_occurrences"),
                         loc(QStringLiteral("see_all_occurrences"), {QString::number(m_state.wordHint->totalVerses)}),
                         "tonal", header);
        connect(b, &QPushButton::clicked, this, [this] { setWordsMode(true, WordMode::exact); });
        actions->addWidget(b);
    }
    // The intent, its result and at least one verse are needed. The click handler below holds a
    // copy of the intent, since m_state.countIntent may change while the button is on view.
    if (m_state.countIntent && m_state.countResult && m_state.countResult->totalVerses > 0) {
        const CountIntent intent = *m_state.countIntent;
        const int count = m_state.countResult->totalVerses;
        const QString verses = QString::number(count);
        // An intent limited to a book names that book. Until the catalog is there, the bare value
        // from the intent stands in for the name.
        const QString text = intent.book()
                                 ? locCount(QStringLiteral("count_in_book"), count,
                                            {intent.phrase(), verses,
                                             m_state.catalog ? m_state.catalog->nameOf(*intent.book()) : *intent.book()})
                                 : locCount(QStringLiteral("count_all"), count, {intent.phrase(), verses});
        auto *b = button(QStringLiteral("count_button"), text, "tonal", header);
        b->setStyleSheet(QStringLiteral("text-align: left;"));
        connect(b, &QPushButton::clicked, this, [this, intent] { openCount(intent); });
        actions->addWidget(b);
    }
    actions->addStretch(1);
    layout->addLayout(actions);
    if (!response.periods.isEmpty())
        layout->addWidget(iconRow(QStringLiteral("schedule"),
                                  loc(QStringLiteral("period_hint"), {response.periods.join(QStringLiteral(" · "))}),
                                  header));
    if (response.isLexicalOnly())
        layout->addWidget(iconRow(QStringLiteral("info"), loc(QStringLiteral("lexical_only")), header));
    return header;
}

// Needs m_state.wordAnswer to be set. appendWordCards leaves this header in place, so further hits
// of the same answer neither rebuild the book chips nor announce the totals again.
QWidget *SearchScreen::wordHeader()
{
    const WordResponse &answer = *m_state.wordAnswer;
    auto *header = new QWidget(m_list->content());
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    auto *statsRow = new QHBoxLayout;
    // Verses and occurrences are put into words separately, each with its own plural form, and
    // then inserted into the sentence.
    auto *stats = new QLabel(loc(QStringLiteral("words_stats"),
                                 {locCount(QStringLiteral("n_verses"), answer.totalVerses),
                                  locCount(QStringLiteral("n_occurrences"), answer.totalOcc),
                                  scopeLabel(effectiveScope(), m_state.catalog)}),
                             header);
    stats->setObjectName(QStringLiteral("words_stats"));
    stats->setWordWrap(true);
    stats->setProperty("role", QStringLiteral("label"));
    stats->setAccessibleName(stats->text());
    statsRow->addWidget(stats, 1);
    statsRow->addWidget(smallLabel(QString::number(answer.ms) + QStringLiteral(" ms"), header));
    layout->addLayout(statsRow);
    // A live region: the new totals are read out when they change.
    QAccessibleEvent announce(stats, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&announce);

    // With a single book there is nothing to choose between, so the strip is left out. Its height
    // is fixed and the vertical bar is off, so a long row of chips scrolls sideways.
    if (m_state.bookCounts.size() > 1) {
        auto *strip = new QScrollArea(header);
        strip->setObjectName(QStringLiteral("book_chips"));
        strip->setWidgetResizable(true);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setFixedHeight(52);
        auto *chips = new QWidget(strip);
        auto *row = new QHBoxLayout(chips);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(6);
        // The total comes from the counts per book and not from the answer on view. Books with 12,
        // 8 and 30 verses give 50 on the first chip, whichever book is chosen.
        int sum = 0;
        for (const auto &count : m_state.bookCounts)
            sum += count.verses;
        // The helper captures by reference because it is used just within this function. The click
        // handler outlives it and so copies the book; no book means all of them.
        auto addChip = [&](const QString &name, const QString &text, bool selected, std::optional<QString> book) {
            auto *chip = button(name, text, "chip", chips);
            chip->setCheckable(true);
            chip->setChecked(selected);
            chip->setProperty("active", selected);
            connect(chip, &QPushButton::clicked, this, [this, book] { chooseBook(book); });
            row->addWidget(chip);
        };
        addChip(QStringLiteral("words_all_books"), loc(QStringLiteral("words_all_books"), {QString::number(sum)}),
                !m_state.bookFilter, std::nullopt);
        for (const auto &count : m_state.bookCounts)
            addChip(QStringLiteral("book_") + count.code, count.name + QLatin1Char(' ') + QString::number(count.verses),
                    m_state.bookFilter == count.code, count.code);
        row->addStretch(1);
        strip->setWidget(chips);
        layout->addWidget(strip);
    }
    return header;
}

} // namespace lumora
