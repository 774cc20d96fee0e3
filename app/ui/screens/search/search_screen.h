#pragma once

#include "models/book_catalog.h"
#include "models/count_intent.h"
#include "models/search_result.h"
#include "models/search_scope.h"
#include "models/word_result.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QStackedWidget;

namespace lumora {

class CardList;
class SearchApi;
class SearchBox;
class TitleBar;

// The first tab: a question answered by meaning, a typed reference opened in the reader, or a
// word counted and listed over the chosen part of the Bible.
class SearchScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SearchScreen(QWidget *parent = nullptr);
    ~SearchScreen() override;

    // What the screen holds (tests read it).
    struct State
    {
        bool busy = false;
        std::optional<QString> error; // translation key
        SearchScope scope;
        std::optional<BookCatalog> catalog;
        bool wordsMode = false;
        WordMode wordMode = WordMode::exact;
        std::optional<SearchResponse> response;
        std::optional<WordResponse> wordHint;
        std::optional<CountIntent> countIntent;
        std::optional<WordResponse> countResult;
        WordMode countMode = WordMode::exact;
        std::optional<WordResponse> wordAnswer;
        std::optional<QString> bookFilter;
        QList<WordBookCount> bookCounts;
        bool loadingMore = false;
        bool loadingMoreResults = false;
    };
    const State &state() const { return m_state; }
    SearchBox *searchBox() const { return m_box; }

    // The actions of the screen, as its controls start them.
    void newSearch();
    void clearAll();
    void setWordsMode(bool on, std::optional<WordMode> mode = std::nullopt);
    void pickScope();
    void searchWholeBible();
    void openCount(const CountIntent &intent);
    void chooseBook(const std::optional<QString> &book);
    void showMoreResults();
    void loadMore();
    // Keeps the answer as a new study, one item per hit, and offers to open it.
    QCoro::Task<> saveAsStudy(SearchResponse response);

private:
    QCoro::Task<> loadStart();
    QCoro::Task<> runSearch();
    QCoro::Task<> runCount(SearchResponse response, CountIntent intent, SearchScope scope);
    QCoro::Task<> runWordHint(QString text, SearchResponse response);
    QCoro::Task<> fetchMoreResults(int serial, QString text, int limit);
    QCoro::Task<> fetchMoreWords(int serial, WordResponse answer);
    QCoro::Task<> pickScopeAsync();
    void storeMode();
    void storeScope();
    SearchScope effectiveScope() const;

    void buildControls();
    void render();
    void renderControls();
    void renderBody();
    void showMessage(const QString &icon, const QString &text, const QString &buttonKey = {});
    QWidget *meaningHeader();
    QWidget *wordHeader();
    QWidget *wordCard(const WordHit &hit, int position, QWidget *column);
    QWidget *wordTail(QWidget *column);
    QWidget *themePanelCard(const ThemePanel &panel, const SearchResponse &response, QWidget *column);
    void appendWordCards(qsizetype from);
    void fillList(QList<QWidget *> rows);
    void showList(const QList<QWidget *> &rows, const QString &answerKey);
    void retranslate();

    State m_state;
    std::unique_ptr<SearchApi> m_api;
    // Grow with every new answer shown; a background result applies only to its own answer.
    int m_responseSerial = 0;
    int m_wordSerial = 0;
    // Grows with every answer that replaces the shown one (not with more of the same answer);
    // the kept cards belong to the answer they were made for.
    int m_answerSerial = 0;
    int m_cardsAnswer = 0;

    TitleBar *m_bar = nullptr;
    QToolButton *m_settingsButton = nullptr;
    SearchBox *m_box = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_scopeChip = nullptr;
    QPushButton *m_senseButton = nullptr;
    QPushButton *m_wordsButton = nullptr;
    QPushButton *m_wordModeChip = nullptr;
    QProgressBar *m_progress = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_messagePage = nullptr;
    QLabel *m_messageIcon = nullptr;
    QLabel *m_messageText = nullptr;
    QPushButton *m_messageButton = nullptr;
    CardList *m_list = nullptr;
    // Result cards by their identity, so that a card keeps its state while its list grows.
    QHash<QString, QWidget *> m_cards;
    QString m_shownAnswer;
    QPointer<QWidget> m_wordTail; // the last row of the word list
};

} // namespace lumora
