/*
 * Reads one stored document a page at a time, with sheets for its contents and for searching it.
 * _load() fetches the document and its table of contents and picks the first page; from there
 * showPage() takes a page from the cache or the service and render() lays it out. Later moves go
 * through _goTo(), which limits the page number, remembers the place and sets the words to mark.
 * m_error, m_loaded and m_doc decide which view is shown. Since the screen can close during a
 * wait, coroutines that use it afterwards hold a QPointer and test it first.
 */
#include "doc_reader_screen.h"

#include "components/app_sheet.h"
#include "components/ask_dialog.h"
#include "components/draft_editor.h"
#include "components/study_picker.h"
#include "models/draft.h"
#include "models/study.h"
#include "platform/async.h"
#include "platform/key_value_store.h"
#include "platform/localization.h"
#include "platform/service_error.h"
#include "screens/docs_screen.h"
#include "services/docs_api.h"
#include "services/reader_controller.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/busy_indicator.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"

#include <QAbstractTextDocumentLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace lumora {

namespace {

// The key serves as the object name only; the caller sets the icon, tooltip and accessible name,
// for the reader's own bar in retranslate(), so that they follow a language change.
QPushButton *iconButton(const QString &key, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(key);
    b->setFlat(true);
    b->setProperty("variant", QStringLiteral("text"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *smallLabel(QWidget *parent, Theme::Role role)
{
    auto *l = new QLabel(parent);
    l->setFont(Theme::instance().font(12));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(role).name()));
    return l;
}

// Text with the searched words on a coloured ground.
QString markedHtml(const QString &text, const QString &highlight)
{
    // Each piece is escaped on its own, because escaping the whole text first would shift the
    // offsets of the spans. For "In <the> ark" with a span at 9 of length 3, the first nine
    // characters are escaped and added, then "ark" inside the coloured span, and the empty rest.
    // The spans must come in order and not overlap, or start - at would turn negative and mid()
    // would return the whole remainder.
    QString html;
    int at = 0;
    const QString style = QStringLiteral("<span style=\"background:%1;color:%2\">")
                              .arg(themeColor(Theme::Role::TertiaryContainer).name(),
                                   themeColor(Theme::Role::OnTertiaryContainer).name());
    for (const auto &[start, length] : highlightSpans(text, highlight)) {
        html += text.mid(at, start - at).toHtmlEscaped() + style
                + text.mid(start, length).toHtmlEscaped() + QStringLiteral("</span>");
        at = start + length;
    }
    return html + text.mid(at).toHtmlEscaped();
}

// The search sheet: a field, a run button, and the hits; closes with {page, query}.
class DocSearchSheet : public QWidget
{
public:
    DocSearchSheet(AppSheet *sheet, UserDoc doc)
        : QWidget(sheet)
        , m_sheet(sheet)
        , m_doc(std::move(doc))
    {
        setObjectName(QStringLiteral("DocSearchSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 8, 16, 16);
        column->setSpacing(8);
        auto *row = new QHBoxLayout;
        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("docs_search_hint"));
        m_field->setPlaceholderText(loc(QStringLiteral("docs_search_hint")));
        m_field->setAccessibleName(loc(QStringLiteral("docs_search")));
        m_field->addAction(Icons::icon(QStringLiteral("search"), themeColor(Theme::Role::OnSurfaceVariant)),
                           QLineEdit::LeadingPosition);
        row->addWidget(m_field, 1);
        m_go = iconButton(QStringLiteral("docs_search_go"), this);
        m_go->setIcon(Icons::icon(QStringLiteral("arrow_forward"), themeColor(Theme::Role::Primary)));
        m_go->setAccessibleName(loc(QStringLiteral("docs_search")));
        m_go->setToolTip(m_go->accessibleName());
        row->addWidget(m_go);
        m_busy = new BusyIndicator(this, 20);
        m_busy->hide();
        row->addWidget(m_busy);
        column->addLayout(row);
        m_none = new QLabel(loc(QStringLiteral("docs_search_none")), this);
        m_none->setObjectName(QStringLiteral("docs_search_none"));
        m_none->hide();
        column->addWidget(m_none);
        m_hits = new QVBoxLayout;
        m_hits->setSpacing(4);
        column->addLayout(m_hits);
        column->addStretch(1);
        connect(m_go, &QPushButton::clicked, this, [this] { fireAndForget(run(), "DocSearchSheet"); });
        connect(m_field, &QLineEdit::returnPressed, this, [this] { fireAndForget(run(), "DocSearchSheet"); });
        // Focus is asked for on the next pass of the event loop, when the constructor has returned
        // and the sheet has had a chance to take this widget in. The pointer guards against the
        // field being gone by then.
        QTimer::singleShot(0, m_field, [f = QPointer<QLineEdit>(m_field)] {
            if (f)
                f->setFocus();
        });
    }

    QLineEdit *field() const { return m_field; }

    // Runs one search and replaces the list of hits. It is started by the button and by the Return
    // key, so both paths meet the same checks here.
    QCoro::Task<> run()
    {
        const QString query = m_field->text().trimmed();
        // Hiding the button does not stop the Return key, so m_running is what keeps a second
        // search from starting during the first. Queries under two characters after trimming are
        // ignored and leave the earlier hits in place.
        if (query.size() < 2 || m_running)
            co_return;
        QPointer<DocSearchSheet> self(this);
        m_running = true;
        m_go->hide();
        m_busy->show();
        QList<DocHit> hits;
        try {
            auto searching = DocsApi::instance().search(m_doc.uid, query, this);
            hits = co_await std::move(searching);
        } catch (const std::exception &) {
            hits.clear(); // a failed search reads as no hits
        }
        // The sheet may have been closed during the search; past this point every line touches its
        // members.
        if (!self)
            co_return;
        m_running = false;
        m_busy->hide();
        m_go->show();
        // Deleting a layout item leaves its widget alive, so the widget is removed separately. It
        // is hidden at once because deleteLater() waits for the event loop, and old hits would
        // otherwise stay visible among the new ones.
        while (QLayoutItem *item = m_hits->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        m_none->setVisible(hits.isEmpty());
        const QString typed = m_field->text();
        for (const DocHit &hit : hits) {
            auto *button = new QPushButton(this);
            button->setObjectName(QStringLiteral("doc_hit"));
            button->setProperty("page", hit.page);
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
            auto *lay = new QVBoxLayout(button);
            lay->setContentsMargins(8, 6, 8, 6);
            lay->setSpacing(2);
            auto *top = new QHBoxLayout;
            auto *place = new QLabel(docPlace(m_doc.kind, hit.page), button);
            place->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(themeColor(Theme::Role::Primary).name()));
            top->addWidget(place);
            if (hit.heading && !hit.heading->isEmpty()) {
                auto *heading = new ElidedLabel(*hit.heading, 1, button);
                top->addWidget(heading, 1);
            } else {
                top->addStretch(1);
            }
            lay->addLayout(top);
            // The snippet goes in as rich text, so it has to pass through markedHtml(), which
            // escapes it; a raw "<" from the document would be read as a tag.
            auto *snippet = new QLabel(markedHtml(hit.snippet, typed), button);
            snippet->setTextFormat(Qt::RichText);
            snippet->setWordWrap(true);
            // Caps the snippet at about three lines: with a line spacing of 16 that is 52 pixels,
            // and longer text is cut off.
            snippet->setMaximumHeight(3 * snippet->fontMetrics().lineSpacing() + 4);
            // The labels lie on top of the button, so they let mouse events through and a click on
            // the text counts as a click on the hit.
            snippet->setAttribute(Qt::WA_TransparentForMouseEvents);
            place->setAttribute(Qt::WA_TransparentForMouseEvents);
            lay->addWidget(snippet);
            // The button does not take its size from the layout inside it, so without this the
            // labels would be squeezed into the height of an empty button.
            button->setMinimumHeight(lay->sizeHint().height());
            button->setAccessibleName(place->text() + QStringLiteral(": ") + hit.snippet);
            connect(button, &QPushButton::clicked, this, [this, page = hit.page, query] {
                // The order of the pair is a contract with _search(), which reads the page from
                // index 0 and the query from index 1. The query is the trimmed one that was
                // searched, even if the field has been edited since.
                m_sheet->closeWith(QVariantList{page, query});
            });
            m_hits->addWidget(button);
        }
    }

private:
    AppSheet *m_sheet;
    UserDoc m_doc;
    QLineEdit *m_field;
    QPushButton *m_go;
    BusyIndicator *m_busy;
    QLabel *m_none;
    QVBoxLayout *m_hits;
    bool m_running = false;
};

} // namespace

void DocReaderScreen::open(QWidget *context, const QString &docUid, int page, const QString &highlight)
{
    AppNavigator::push(context, new DocReaderScreen(docUid, page, highlight));
}

// A page below 1 means that no page was asked for, and _load() then falls back to the remembered
// place.
DocReaderScreen::DocReaderScreen(QString uid, int page, QString highlight, QWidget *parent)
    : QWidget(parent)
    , m_uid(std::move(uid))
    , m_startPage(page)
    , m_highlight(std::move(highlight))
{
    setObjectName(QStringLiteral("DocReaderScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Its own bar: the title takes two lines (the title and the page it is at).
    m_title = new QWidget(this);
    m_title->setObjectName(QStringLiteral("doc_reader_bar"));
    auto *bar = new QHBoxLayout(m_title);
    bar->setContentsMargins(8, 4, 8, 4);
    bar->setSpacing(4);
    m_back = iconButton(QStringLiteral("back"), m_title);
    connect(m_back, &QPushButton::clicked, this, [this] { AppNavigator::pop(this); });
    bar->addWidget(m_back);
    auto *titleBox = new QWidget(m_title);
    auto *tb = new QVBoxLayout(titleBox);
    tb->setContentsMargins(0, 0, 0, 0);
    tb->setSpacing(0);
    m_titleText = new ElidedLabel(QString(), 1, titleBox);
    m_titleText->setObjectName(QStringLiteral("doc_title"));
    m_titleText->setFont(Theme::instance().font(16, QFont::DemiBold));
    tb->addWidget(m_titleText);
    m_pageOf = smallLabel(titleBox, Theme::Role::OnSurfaceVariant);
    m_pageOf->setObjectName(QStringLiteral("doc_page_of"));
    tb->addWidget(m_pageOf);
    bar->addWidget(titleBox, 1);
    m_searchButton = iconButton(QStringLiteral("docs_search"), m_title);
    connect(m_searchButton, &QPushButton::clicked, this, [this] { fireAndForget(_search(), "DocReaderScreen"); });
    bar->addWidget(m_searchButton);
    m_contentsButton = iconButton(QStringLiteral("docs_contents"), m_title);
    connect(m_contentsButton, &QPushButton::clicked, this, [this] { fireAndForget(_contents(), "DocReaderScreen"); });
    bar->addWidget(m_contentsButton);
    layout->addWidget(m_title);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("color: %1; background: %1;").arg(themeColor(Theme::Role::OutlineVariant).name()));
    layout->addWidget(divider);

    // The order in which views are added matters: error, spinner, no text, pager. showState()
    // picks the spinner by index 1 and the others by their widgets.
    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);

    m_errorView = new QWidget(m_body);
    auto *ev = new QVBoxLayout(m_errorView);
    ev->addStretch(1);
    m_errorText = new QLabel(m_errorView);
    m_errorText->setObjectName(QStringLiteral("doc_error"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    ev->addWidget(m_errorText);
    m_retry = new QPushButton(m_errorView);
    m_retry->setObjectName(QStringLiteral("retry"));
    connect(m_retry, &QPushButton::clicked, this, [this] { fireAndForget(_load(), "DocReaderScreen"); });
    ev->addWidget(m_retry, 0, Qt::AlignHCenter);
    ev->addStretch(2);
    m_body->addWidget(m_errorView);

    auto *spin = new QWidget(m_body);
    auto *sl = new QVBoxLayout(spin);
    m_spinner = new BusyIndicator(spin);
    sl->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_body->addWidget(spin);

    m_noText = new QLabel(m_body);
    m_noText->setObjectName(QStringLiteral("docs_no_text"));
    m_noText->setAlignment(Qt::AlignCenter);
    m_noText->setWordWrap(true);
    m_body->addWidget(m_noText);

    m_pager = new QWidget(m_body);
    auto *pl = new QVBoxLayout(m_pager);
    pl->setContentsMargins(20, 12, 20, 8);
    pl->setSpacing(8);
    auto *header = new QHBoxLayout;
    m_heading = new QLabel(m_pager);
    m_heading->setObjectName(QStringLiteral("doc_heading"));
    m_heading->setWordWrap(true);
    header->addWidget(m_heading, 1);
    m_place = smallLabel(m_pager, Theme::Role::Outline);
    m_place->setObjectName(QStringLiteral("doc_place"));
    header->addWidget(m_place, 0, Qt::AlignRight | Qt::AlignTop);
    pl->addLayout(header);
    // A second stack inside the pager, for the state of a single page: spinner at 0, retry at 1,
    // then the empty page and the text. showPage() uses the first two by number, so a new view
    // belongs at the end.
    m_pageState = new QStackedWidget(m_pager);
    auto *ps = new QWidget(m_pageState);
    auto *psl = new QVBoxLayout(ps);
    m_pageSpinner = new BusyIndicator(ps);
    psl->addWidget(m_pageSpinner, 0, Qt::AlignCenter);
    m_pageState->addWidget(ps);
    auto *pr = new QWidget(m_pageState);
    auto *prl = new QVBoxLayout(pr);
    m_pageRetry = new QPushButton(pr);
    m_pageRetry->setObjectName(QStringLiteral("load_error"));
    // Retries m_page as it is at the moment of the click, which is the page the failed request was
    // for.
    connect(m_pageRetry, &QPushButton::clicked, this, [this] { fireAndForget(showPage(m_page), "DocReaderScreen"); });
    prl->addWidget(m_pageRetry, 0, Qt::AlignCenter);
    m_pageState->addWidget(pr);
    m_emptyPage = new QLabel(m_pageState);
    m_emptyPage->setObjectName(QStringLiteral("docs_empty_page"));
    m_emptyPage->setAlignment(Qt::AlignCenter);
    m_pageState->addWidget(m_emptyPage);
    m_text = new QTextBrowser(m_pageState);
    m_text->setObjectName(QStringLiteral("doc_text"));
    m_text->setFrameShape(QFrame::NoFrame);
    // Links are not followed, so a click cannot replace the page in the browser with another
    // source.
    m_text->setOpenLinks(false);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The menu is built in showContextMenu(), which adds the draft and study actions to the
    // standard ones.
    m_text->setContextMenuPolicy(Qt::CustomContextMenu);
    m_text->viewport()->setAutoFillBackground(false);
    m_text->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; }"));
    connect(m_text, &QWidget::customContextMenuRequested, this, &DocReaderScreen::showContextMenu);
    m_pageState->addWidget(m_text);
    pl->addWidget(m_pageState, 1);
    auto *nav = new QHBoxLayout;
    m_prev = iconButton(QStringLiteral("doc_prev"), m_pager);
    connect(m_prev, &QPushButton::clicked, this, [this] { _goTo(m_page - 1, m_highlight); });
    nav->addWidget(m_prev);
    nav->addStretch(1);
    m_next = iconButton(QStringLiteral("doc_next"), m_pager);
    connect(m_next, &QPushButton::clicked, this, [this] { _goTo(m_page + 1, m_highlight); });
    nav->addWidget(m_next);
    pl->addLayout(nav);
    m_body->addWidget(m_pager);

    connect(&Localization::instance(), &Localization::languageChanged, this, &DocReaderScreen::retranslate);
    // The reader's text settings apply to the page at once.
    connect(&ReaderController::instance(), &ReaderController::changed, this, [this] {
        if (!m_doc)
            return;
        // Settings are applied from the cached page alone and start no request. While a page is
        // still on its way nothing is drawn here; it picks up the new settings when it is
        // rendered.
        if (const auto cached = DocsApi::instance().cachedPage(m_uid, m_page))
            render(*cached);
    });
    retranslate();
    // Loading comes last because the task runs at once up to its first wait, and on that stretch
    // showState() already uses the views built above.
    fireAndForget(_load(), "DocReaderScreen");
}

// Sets the texts and icons that depend on the language, once from the constructor and again on
// each language change. The page text itself is left alone.
void DocReaderScreen::retranslate()
{
    const QColor onSurface = themeColor(Theme::Role::OnSurface);
    m_back->setIcon(Icons::icon(QStringLiteral("arrow_back"), onSurface));
    m_back->setToolTip(loc(QStringLiteral("back")));
    m_back->setAccessibleName(loc(QStringLiteral("back")));
    m_searchButton->setIcon(Icons::icon(QStringLiteral("search"), onSurface));
    m_searchButton->setToolTip(loc(QStringLiteral("docs_search")));
    m_searchButton->setAccessibleName(loc(QStringLiteral("docs_search")));
    m_contentsButton->setIcon(Icons::icon(QStringLiteral("toc"), onSurface));
    m_contentsButton->setToolTip(loc(QStringLiteral("docs_contents")));
    m_contentsButton->setAccessibleName(loc(QStringLiteral("docs_contents")));
    m_retry->setText(loc(QStringLiteral("retry")));
    m_noText->setText(loc(QStringLiteral("docs_no_text")));
    m_pageRetry->setText(loc(QStringLiteral("load_error")));
    m_emptyPage->setText(loc(QStringLiteral("docs_empty_page")));
    m_prev->setIcon(Icons::icon(QStringLiteral("chevron_left"), onSurface));
    m_prev->setToolTip(loc(QStringLiteral("docs_prev")));
    m_prev->setAccessibleName(loc(QStringLiteral("docs_prev")));
    m_next->setIcon(Icons::icon(QStringLiteral("chevron_right"), onSurface));
    m_next->setToolTip(loc(QStringLiteral("docs_next")));
    m_next->setAccessibleName(loc(QStringLiteral("docs_next")));
    m_heading->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(themeColor(Theme::Role::Primary).name()));
    updateTitle();
    // m_error holds a key and not a finished text, which is why a visible error can be worded
    // again in the new language.
    if (m_error)
        m_errorText->setText(loc(*m_error));
}

// Without a document the title and both sheet buttons disappear, since search and contents have
// nothing to work on. With one, the arrows follow the range: on page 1 of 5 only the next arrow is
// enabled, on page 5 only the previous one.
void DocReaderScreen::updateTitle()
{
    if (!m_doc) {
        m_titleText->setText(QString());
        m_pageOf->clear();
        m_searchButton->hide();
        m_contentsButton->hide();
        return;
    }
    m_titleText->setText(m_doc->title);
    // A docx file is counted in sections and other kinds in pages, so the wording depends on the
    // kind.
    m_pageOf->setText(loc(m_doc->isDocx() ? QStringLiteral("docs_section_of") : QStringLiteral("docs_page_of"),
                          {QString::number(m_page), QString::number(m_doc->pages)}));
    m_searchButton->setVisible(m_doc->hasText());
    m_contentsButton->setVisible(m_doc->hasText());
    m_prev->setEnabled(m_page > 1);
    m_next->setEnabled(m_page < m_doc->pages);
}

// The order of the tests matters. A failed load leaves m_loaded false, so the error has to be
// looked at before the spinner, and m_doc may be dereferenced only after m_loaded is known to be
// true.
void DocReaderScreen::showState()
{
    if (m_error) {
        m_errorText->setText(loc(*m_error));
        m_body->setCurrentWidget(m_errorView);
    } else if (!m_loaded) {
        m_body->setCurrentIndex(1);
    } else if (!m_doc->hasText()) {
        m_body->setCurrentWidget(m_noText);
    } else {
        m_body->setCurrentWidget(m_pager);
    }
    updateTitle();
}

// Also serves the retry button, so it first puts everything back to the unloaded state and shows
// the spinner. The document, contents and page are then set together, with no wait in between,
// before m_loaded turns true.
QCoro::Task<> DocReaderScreen::_load()
{
    QPointer<DocReaderScreen> self(this);
    m_error.reset();
    m_loaded = false;
    m_doc.reset();
    m_toc.clear();
    showState();
    try {
        auto loading = DocsApi::instance().toc(m_uid, this);
        const auto loaded = co_await std::move(loading);
        if (!self)
            co_return;
        const UserDoc &doc = loaded.first;
        const QList<DocPage> &toc = loaded.second;
        int start = m_startPage;
        if (start < 1)
            start = int(KeyValueStore::instance().integer(positionKey(m_uid)).value_or(1));
        // The remembered place can lie beyond the end: 40 in a document of 12 pages becomes 12.
        // The inner max() keeps the upper bound at 1 or more, because clamp() needs its bounds in
        // order even for a document with no pages.
        start = std::clamp(start, 1, std::max(doc.pages, 1));
        m_doc = doc;
        m_toc = toc;
        m_page = start;
        m_loaded = true;
    } catch (const DocsError &e) {
        // An exception can also arrive after the screen has closed, so the handlers test the
        // pointer before storing the error. The service's own errors get a message by their code,
        // and others the general one.
        if (self)
            m_error = DocsScreen::errorKey(e.code());
    } catch (const std::exception &) {
        if (self)
            m_error = QStringLiteral("load_error");
    }
    if (!self)
        co_return;
    showState();
    if (!m_loaded || !m_doc->hasText())
        co_return;
    // A document can claim to have text and still count no pages. Asking for page 1 would then be
    // pointless, so the empty view is shown directly.
    if (m_doc->pages == 0) {
        m_place->clear();
        m_pageState->setCurrentWidget(m_emptyPage);
        co_return;
    }
    auto showing = showPage(m_page);
    co_await std::move(showing);
}

// The way to another page for the arrows, the keys and both sheets. The highlight is stored before
// the page is shown, since render() reads it from m_highlight; callers that only turn the page
// pass the current one back, which keeps the marks from page to page.
void DocReaderScreen::_goTo(int page, const QString &highlight)
{
    if (!m_doc)
        return;
    m_highlight = highlight;
    m_page = std::clamp(page, 1, std::max(m_doc->pages, 1));
    // A failed write only loses the place; reading goes on.
    KeyValueStore::instance().setInteger(positionKey(m_uid), m_page);
    updateTitle();
    fireAndForget(showPage(m_page), "DocReaderScreen");
}

// Shows page n from the cache at once, or behind a spinner while it is fetched. m_doc must be set,
// as its kind is read before any check.
QCoro::Task<> DocReaderScreen::showPage(int n)
{
    QPointer<DocReaderScreen> self(this);
    // Each call takes a new number, even when the page is cached. If page 3 is waiting as request
    // 7 and the reader turns to page 4 as request 8, the late answer for page 3 finds 8 in
    // m_pageRequest and is dropped, so it does not overwrite page 4.
    const quint64 request = ++m_pageRequest;
    m_pageShown = false;
    m_place->setText(docPlace(m_doc->kind, n));
    std::optional<DocPage> page = DocsApi::instance().cachedPage(m_uid, n);
    if (!page) {
        m_heading->clear();
        m_pageState->setCurrentIndex(0);
        try {
            auto fetching = DocsApi::instance().page(m_uid, n, this);
            page = co_await std::move(fetching);
        } catch (const std::exception &) {
            page.reset();
        }
        // This stands after the handler so that a late failure is dropped as well and does not put
        // the retry button over a newer page. The pointer is tested first, because m_pageRequest
        // is a member of the screen that may be gone.
        if (!self || request != m_pageRequest)
            co_return;
    }
    // Reached without a page only when the request failed; the heading is cleared so that no
    // earlier page's heading stands over the retry button.
    if (!page) {
        m_heading->clear();
        m_pageState->setCurrentIndex(1);
        co_return;
    }
    render(*page);
}

// Lays out one page with the current text settings and marks. It is called for a new page and
// again when the settings change, and both times the text is rebuilt from nothing and scrolled to
// the top.
void DocReaderScreen::render(const DocPage &page)
{
    m_heading->setText(page.heading.value_or(QString()));
    m_heading->setVisible(!m_heading->text().isEmpty());
    const QStringList paragraphs = docParagraphs(page.text);
    if (paragraphs.isEmpty()) {
        m_pageState->setCurrentWidget(m_emptyPage);
    } else {
        const ReaderController &rc = ReaderController::instance();
        // The reader's size is divided by the interface scale before it goes to the theme: 18 at a
        // scale of 1.5 asks for 12. The lower limit of 0.1 keeps a zero scale from causing a
        // division by zero.
        QFont font = Theme::instance().font(rc.fontSize() / std::max(rc.uiScale(), 0.1));
        if (rc.serif())
            font.setFamilies({QStringLiteral("Noto Serif"), QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
        auto *doc = m_text->document();
        doc->clear();
        doc->setDefaultFont(font);
        doc->setDocumentMargin(0);
        QTextCursor cursor(doc);
        QTextBlockFormat block;
        block.setBottomMargin(12);
        // Proportional height is given in percent, so a line height of 1.5 becomes 150.
        block.setLineHeight(rc.lineHeight() * 100, QTextBlockFormat::ProportionalHeight);
        QTextCharFormat plain;
        plain.setForeground(themeColor(Theme::Role::OnSurface));
        QTextCharFormat marked = plain;
        marked.setBackground(themeColor(Theme::Role::TertiaryContainer));
        marked.setForeground(themeColor(Theme::Role::OnTertiaryContainer));
        bool first = true;
        for (const QString &p : paragraphs) {
            // A cleared document still has one empty block. The first paragraph fills that block,
            // and only the later ones insert their own; otherwise the page would begin with a
            // blank line.
            if (first)
                cursor.setBlockFormat(block);
            else
                cursor.insertBlock(block);
            first = false;
            int at = 0;
            // The spans are found in each paragraph separately, so their offsets count from its
            // start. The text between two spans goes in plain, the span marked, and the remainder
            // after the loop. insertText() takes plain text, so nothing needs escaping here.
            for (const auto &[start, length] : highlightSpans(p, m_highlight)) {
                cursor.insertText(p.mid(at, start - at), plain);
                cursor.insertText(p.mid(start, length), marked);
                at = start + length;
            }
            cursor.insertText(p.mid(at), plain);
        }
        m_text->verticalScrollBar()->setValue(0);
        m_pageState->setCurrentWidget(m_text);
    }
    m_pageShown = true;
    // Sent for an empty page too, and with the page's own number, after the view has been
    // switched.
    emit pageReady(page.page);
}

void DocReaderScreen::showContextMenu(const QPoint &at)
{
    QMenu *menu = m_text->createStandardContextMenu(at);
    menu->setObjectName(QStringLiteral("doc_text_menu"));
    // popup() returns at once and the caller owns the standard menu, so it has to delete itself
    // when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Qt separates paragraphs in a selection with U+2029, which is turned into a line feed here.
    // The string is copied now, so the actions work on what was selected when the menu opened.
    const QString selection = m_text->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QAction *first = menu->actions().value(0);
    auto *draft = new QAction(Icons::icon(QStringLiteral("edit_note"), themeColor(Theme::Role::OnSurface), 20),
                              loc(QStringLiteral("act_draft")), menu);
    draft->setObjectName(QStringLiteral("act_draft"));
    draft->setEnabled(!selection.trimmed().isEmpty());
    QPointer<DocReaderScreen> self(this);
    connect(draft, &QAction::triggered, this, [self, selection] {
        if (self && !selection.trimmed().isEmpty())
            fireAndForget(self->_toDraft(selection), "DocReaderScreen");
    });
    // Both new actions go in before the same first entry, which gives draft, study, a separator
    // and then the standard ones. With an empty menu first is null, insertAction() appends, and
    // the separator is left out.
    menu->insertAction(first, draft);
    auto *study = new QAction(Icons::icon(QStringLiteral("library_add"), themeColor(Theme::Role::OnSurface), 20),
                              loc(QStringLiteral("act_study")), menu);
    study->setObjectName(QStringLiteral("act_study"));
    study->setEnabled(!selection.trimmed().isEmpty());
    connect(study, &QAction::triggered, this, [self, selection] {
        if (self && !selection.trimmed().isEmpty())
            fireAndForget(self->_toStudy(selection), "DocReaderScreen");
    });
    menu->insertAction(first, study);
    if (first)
        menu->insertSeparator(first);
    menu->popup(m_text->viewport()->mapToGlobal(at));
}

// The text is taken by value so that it lives in the coroutine for as long as the editor is open.
// The source is the page open when the action is chosen, and nothing of the screen is used after
// the wait.
QCoro::Task<> DocReaderScreen::_toDraft(QString text)
{
    if (!m_doc)
        co_return;
    DraftSource source;
    source.kind = QStringLiteral("doc");
    source.book = m_doc->uid;
    source.chapter = m_page;
    source.vs = 0;
    source.ve = 0;
    source.label = docSourceLabel(m_doc->title, m_doc->kind, m_page);
    Draft draft(source);
    draft.quote = text.trimmed();
    auto editing = showDraftEditor(this, draft);
    co_await std::move(editing);
}

QCoro::Task<> DocReaderScreen::_toStudy(QString text)
{
    if (!m_doc)
        co_return;
    // A copy of the document, so the title and uid stay valid even if a reload resets m_doc.
    const UserDoc doc = *m_doc;
    QList<StudyItem> items{StudyItems::fromDoc(doc.uid, doc.title, doc.kind, m_page, text)};
    auto adding = addToStudy(this, items, QString(), doc.title);
    co_await std::move(adding);
}

// Offers the pages in a sheet and goes to the one chosen. The sheet works on copies of the
// document, contents and page, because m_doc and m_toc may be reset while it is open.
QCoro::Task<> DocReaderScreen::_contents()
{
    if (!m_doc)
        co_return;
    QPointer<DocReaderScreen> self(this);
    const UserDoc doc = *m_doc;
    const QList<DocPage> toc = m_toc;
    const int current = m_page;
    auto choosing = showAppSheet<int>(
        this,
        [doc, toc, current](AppSheet *sheet) -> QWidget * {
            sheet->setExtent({0.6, 0.3, 0.75});
            auto *w = new QWidget;
            w->setObjectName(QStringLiteral("DocContentsSheet"));
            auto *column = new QVBoxLayout(w);
            column->setContentsMargins(16, 8, 16, 16);
            column->setSpacing(8);
            auto *head = new QHBoxLayout;
            auto *title = new QLabel(loc(QStringLiteral("docs_contents")), w);
            title->setProperty("role", QStringLiteral("title"));
            head->addWidget(title, 1);
            // Jumping by number is offered for paged documents only, not for the sections of a
            // docx file.
            if (!doc.isDocx()) {
                auto *go = new QPushButton(loc(QStringLiteral("docs_goto")), w);
                go->setObjectName(QStringLiteral("docs_goto"));
                go->setProperty("variant", QStringLiteral("text"));
                QObject::connect(go, &QPushButton::clicked, sheet, [sheet, doc] {
                    // The question opens on top of this sheet, which may be closed before the
                    // answer comes, so the sheet is guarded as well.
                    QPointer<AppSheet> guard(sheet);
                    fireAndForget(
                        [guard, doc]() -> QCoro::Task<> {
                            auto asking = askText(guard, loc(QStringLiteral("docs_goto")), QString(),
                                                  QStringLiteral("docs_goto_hint"));
                            const auto typed = co_await std::move(asking);
                            if (!guard || !typed)
                                co_return;
                            bool ok = false;
                            const int n = typed->trimmed().toInt(&ok);
                            // A number outside the document is moved to the nearest end: in a
                            // document of 120 pages 500 becomes 120 and -3 becomes 1. Input that
                            // is not a number closes the question but leaves the contents sheet
                            // open.
                            if (ok)
                                guard->closeWith(std::clamp(n, 1, std::max(doc.pages, 1)));
                        },
                        "DocContentsSheet");
                });
                head->addWidget(go);
            }
            column->addLayout(head);
            // Pages without a heading, or with a blank one, are left out of the list. If none
            // remain, the sheet falls back to a grid of page numbers, so there is still a way to
            // choose.
            QList<DocPage> named;
            for (const DocPage &e : toc)
                if (e.heading && !e.heading->trimmed().isEmpty())
                    named << e;
            if (!named.isEmpty()) {
                for (const DocPage &e : named) {
                    auto *row = new QPushButton(w);
                    row->setObjectName(QStringLiteral("doc_toc_entry"));
                    row->setProperty("page", e.page);
                    row->setCheckable(true);
                    row->setChecked(e.page == current);
                    row->setFlat(true);
                    auto *lay = new QHBoxLayout(row);
                    lay->setContentsMargins(8, 4, 8, 4);
                    auto *name = new ElidedLabel(*e.heading, 1, row);
                    name->setAttribute(Qt::WA_TransparentForMouseEvents);
                    lay->addWidget(name, 1);
                    auto *place = new QLabel(docPlace(doc.kind, e.page), row);
                    place->setAttribute(Qt::WA_TransparentForMouseEvents);
                    lay->addWidget(place);
                    row->setMinimumHeight(36);
                    row->setAccessibleName(*e.heading + QStringLiteral(", ") + place->text());
                    if (e.page == current)
                        row->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 8px; }")
                                               .arg(themeColor(Theme::Role::SecondaryContainer).name()));
                    QObject::connect(row, &QPushButton::clicked, sheet, [sheet, p = e.page] { sheet->closeWith(p); });
                    column->addWidget(row);
                }
            } else {
                auto *grid = new QGridLayout;
                grid->setSpacing(6);
                for (int p = 1; p <= doc.pages; ++p) {
                    auto *b = new QPushButton(QString::number(p), w);
                    b->setObjectName(QStringLiteral("doc_page_button"));
                    b->setProperty("page", p);
                    b->setFixedSize(48, 48);
                    // The page being read stands out; the others are quiet.
                    b->setProperty("variant", p == current ? QStringLiteral("tonal") : QStringLiteral("text"));
                    b->setAccessibleName(docPlace(doc.kind, p));
                    QObject::connect(b, &QPushButton::clicked, sheet, [sheet, p] { sheet->closeWith(p); });
                    // Six buttons to a row, counted from zero: page 8 gives 7 / 6 = 1 and 7 % 6 =
                    // 1, the second place in the second row.
                    grid->addWidget(b, (p - 1) / 6, (p - 1) % 6);
                }
                column->addLayout(grid);
            }
            column->addStretch(1);
            return w;
        },
        true);
    const std::optional<int> chosen = co_await std::move(choosing);
    // No value means that the sheet was dismissed, and the reader stays where it is. After a
    // choice the focus returns to the screen, so that the page keys reach keyPressEvent() again.
    if (self && chosen) {
        self->_goTo(*chosen);
        self->setFocus();
    }
}

// Opens the search sheet and goes to the chosen hit, with the searched words as the new highlight.
QCoro::Task<> DocReaderScreen::_search()
{
    if (!m_doc)
        co_return;
    QPointer<DocReaderScreen> self(this);
    const UserDoc doc = *m_doc;
    auto asking = showAppSheet<QVariantList>(
        this,
        [doc](AppSheet *sheet) -> QWidget * {
            sheet->setExtent({0.6, 0.3, 0.75});
            return new DocSearchSheet(sheet, doc);
        },
        true);
    const std::optional<QVariantList> chosen = co_await std::move(asking);
    // The list must hold exactly the page and the query, as DocSearchSheet hands them over;
    // anything else is ignored, so at() stays within range.
    if (self && chosen && chosen->size() == 2) {
        self->_goTo(chosen->at(0).toInt(), chosen->at(1).toString());
        self->setFocus();
    }
}

// Escape and the system back key leave the reader, and the arrow and page keys turn pages.
void DocReaderScreen::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
        AppNavigator::pop(this);
        return;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        // While loading there is no document and the key does nothing. It is still consumed, as it
        // is on the last page, so it does not travel on to the parent widget.
        if (m_doc && m_page < m_doc->pages)
            _goTo(m_page + 1, m_highlight);
        return;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        if (m_doc && m_page > 1)
            _goTo(m_page - 1, m_highlight);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace lumora
