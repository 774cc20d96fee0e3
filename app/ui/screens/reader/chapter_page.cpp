#include "chapter_page.h"

#include "platform/async.h"
#include "platform/localization.h"
#include "services/bible_api.h"
#include "services/draft_store.h"
#include "theme/theme.h"
#include "verse_row.h"
#include "widgets/busy_indicator.h"
#include "widgets/icons.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace lumora {

namespace {

constexpr int kReadingWidth = 820;
constexpr int kColumnLeft = 14;
constexpr int kColumnRight = 18;
// Longest share of a turn of the event loop that building a page takes.
constexpr int kSliceMs = 4;

enum Face { Loading, Failed, Text };

} // namespace

ChapterPage::ChapterPage(QString book, int chapter, QString label, QWidget *parent)
    : QWidget(parent)
    , m_book(std::move(book))
    , m_chapter(chapter)
    , m_label(std::move(label))
    , m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("page_") + key());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    auto *loading = new QWidget(m_stack);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new BusyIndicator(loading), 0, Qt::AlignCenter);
    m_stack->addWidget(loading);

    auto *failed = new QWidget(m_stack);
    auto *failedLayout = new QVBoxLayout(failed);
    auto *retry = new QPushButton(failed);
    retry->setObjectName(QStringLiteral("load_error"));
    retry->setProperty("variant", QStringLiteral("tonal"));
    failedLayout->addWidget(retry, 0, Qt::AlignCenter);
    connect(retry, &QPushButton::clicked, this, &ChapterPage::load);
    m_stack->addWidget(failed);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("chapter_scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);
    m_stack->setCurrentIndex(Loading);
    connect(&DraftStore::instance(), &DraftStore::changed, this, &ChapterPage::refreshDraftMarks);

    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setDuration(kScrollMs);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_scroll->verticalScrollBar()->setValue(v.toInt()); });

    auto retranslate = [retry] {
        retry->setText(loc(QStringLiteral("load_error")));
        retry->setAccessibleName(retry->text());
        retry->setIcon(Icons::icon(QStringLiteral("refresh"),
                                   themeColor(Theme::Role::OnSecondaryContainer), 20));
    };
    retranslate();
    connect(&Localization::instance(), &Localization::languageChanged, retry, retranslate);
    connect(&Theme::instance(), &Theme::changed, this, [this, retranslate] {
        retranslate();
        restyle();
    });
}

QString ChapterPage::key() const
{
    return m_book + QLatin1Char('.') + QString::number(m_chapter);
}

void ChapterPage::load()
{
    if (m_fetching || m_answer)
        return;
    fireAndForget(fetch(), "ChapterPage");
}

QCoro::Task<> ChapterPage::fetch()
{
    QPointer<ChapterPage> self(this);
    m_fetching = true;
    m_failed = false;
    m_stack->setCurrentIndex(Loading);
    std::optional<VersePreview> answer;
    try {
        auto awaited = BibleApi::instance().verse(RefTarget(m_book, m_chapter), this);
        answer = co_await std::move(awaited);
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    m_fetching = false;
    if (!answer) {
        showFailure();
        co_return;
    }
    m_answer = std::move(answer);
    showText();
}

void ChapterPage::showFailure()
{
    m_failed = true;
    m_stack->setCurrentIndex(Failed);
}

void ChapterPage::showText()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("chapter_text"));
    content->setAutoFillBackground(false);
    // A column of reading width in the middle of a wide window: long lines tire the eye.
    content->setMaximumWidth(kReadingWidth);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(kColumnLeft, 12, kColumnRight, kBottomSpace);
    m_column->setSpacing(2);
    m_header = new QLabel(m_label, content);
    m_header->setObjectName(QStringLiteral("chapter_header"));
    m_header->setProperty("role", QStringLiteral("headline"));
    m_header->setContentsMargins(10, 4, 0, 10);
    m_headerBookmark = new QLabel(content);
    m_headerBookmark->setObjectName(QStringLiteral("chapter_bookmark"));
    m_headerBookmark->hide();
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(6);
    headerRow->addWidget(m_header);
    headerRow->addWidget(m_headerBookmark, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    m_column->addLayout(headerRow);
    // Handed over while nearly empty: the scroll area lays its widget out at once, and would
    // do it for a size of no meaning while the progress indicator stands in front of it.
    m_scroll->setWidget(content);
    m_rows.clear();
    m_built = 0;
    restyle();
    showHeaderBookmark(bookmarkedVerses());
    // The page the reader looks at, standing still, is built at once. A page beside it, or
    // sliding in, is built a slice per turn of the event loop, so a swipe never waits for a
    // long chapter; one off screen starts once the pager has placed it.
    const bool still = isVisible() && parentWidget()
                       && parentWidget()->rect().contains(geometry());
    if (still)
        addRows(false);
    else if (isVisible())
        addRows(true);
    else
        QTimer::singleShot(0, this, [this] { addRows(true); });
}

void ChapterPage::addRows(bool sliced)
{
    QElapsedTimer clock;
    clock.start();
    const QSet<int> bookmarked = bookmarkedVerses();
    const int width = likelyRowWidth();
    const QList<PreviewVerse> &verses = m_answer->verses;
    while (m_built < verses.size()) {
        if (sliced && clock.elapsed() >= kSliceMs) {
            QTimer::singleShot(0, this, [this] { addRows(true); });
            return;
        }
        addRow(verses.at(m_built), bookmarked, width);
        ++m_built;
    }
    m_column->addStretch(1);
    // The text shows once whole: never a part of the chapter as if it were all of it.
    m_stack->setCurrentIndex(Text);
    m_scrolledTo = 0;
    scrollToTarget();
}

void ChapterPage::addRow(const PreviewVerse &verse, const QSet<int> &bookmarked, int width)
{
    auto *row = new VerseRow(verse, m_style, m_scroll->widget());
    row->setMarks(m_selection.contains(verse.verse), m_highlight == verse.verse);
    markRow(row, bookmarked);
    // Broken into lines for the width it will likely have and styled while it is made, so that
    // showing the page, or sliding it in, costs neither.
    row->heightForWidth(width);
    row->ensurePolished();
    connect(row, &VerseRow::tapped, this, &ChapterPage::verseTapped);
    connect(row, &VerseRow::longPressed, this, &ChapterPage::verseLongPressed);
    m_rows.insert(verse.verse, row);
    m_column->addWidget(row);
}

int ChapterPage::likelyRowWidth() const
{
    // The column is as wide as the page, up to the reading width, less the scroll bar that
    // long chapters, the costly ones, have. A short chapter is laid out again without it, at
    // little cost.
    const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
    return qMin(width() - bar, kReadingWidth) - kColumnLeft - kColumnRight;
}

QSet<int> ChapterPage::bookmarkedVerses() const
{
    QSet<int> marked;
    for (const Draft &b : DraftStore::instance().bookmarks())
        if (b.source.book == m_book && b.source.chapter == m_chapter)
            marked.insert(b.source.vs);
    return marked;
}

void ChapterPage::restyle()
{
    if (m_header)
        m_header->setStyleSheet(
            QStringLiteral("color: %1;").arg(themeColor(Theme::Role::Primary).name()));
    for (VerseRow *row : std::as_const(m_rows))
        row->setTextStyle(m_style);
}

void ChapterPage::refreshDraftMarks()
{
    if (!m_headerBookmark)
        return;
    const QSet<int> marked = bookmarkedVerses();
    for (VerseRow *row : std::as_const(m_rows))
        markRow(row, marked);
    showHeaderBookmark(marked);
}

void ChapterPage::markRow(VerseRow *row, const QSet<int> &bookmarked) const
{
    const DraftStore &drafts = DraftStore::instance();
    const int v = row->verse();
    row->setDraftMarks(drafts.colorOf(m_book, m_chapter, v), drafts.hasNote(m_book, m_chapter, v),
                       bookmarked.contains(v));
}

void ChapterPage::showHeaderBookmark(const QSet<int> &bookmarked)
{
    m_headerBookmark->setPixmap(
        Icons::pixmap(QStringLiteral("bookmark"), 20, themeColor(Theme::Role::Tertiary)));
    m_headerBookmark->setVisible(bookmarked.contains(0));
}

void ChapterPage::setTextStyle(const ReaderTextStyle &style)
{
    if (style == m_style)
        return;
    m_style = style;
    for (VerseRow *row : std::as_const(m_rows))
        row->setTextStyle(m_style);
}

void ChapterPage::setSelection(const QSet<int> &verses)
{
    m_selection = verses;
    for (VerseRow *row : std::as_const(m_rows))
        row->setMarks(m_selection.contains(row->verse()), m_highlight == row->verse());
}

void ChapterPage::setHighlight(int verse)
{
    m_highlight = verse;
    for (VerseRow *row : std::as_const(m_rows))
        row->setMarks(m_selection.contains(row->verse()), m_highlight == row->verse());
}

void ChapterPage::setScrollTarget(int verse)
{
    m_scrollTarget = verse;
    scrollToTarget();
}

void ChapterPage::cancelLongPress()
{
    for (VerseRow *row : std::as_const(m_rows))
        row->cancelLongPress();
}

QWidget *ChapterPage::rowOf(int verse) const
{
    return m_rows.value(verse);
}

void ChapterPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scrollToTarget();
}

void ChapterPage::scrollToTarget()
{
    if (!isLoaded())
        return;
    if (m_scrollTarget < 1) {
        m_scrolledTo = 0;
        return;
    }
    if (m_scrollTarget == m_scrolledTo)
        return;
    const int verse = m_scrollTarget;
    m_scrolledTo = verse;
    // After the frame, when the rows have their places; a page off screen scrolls once shown.
    QTimer::singleShot(0, this, [this, verse] {
        if (!isVisible()) {
            m_scrolledTo = 0;
            return;
        }
        VerseRow *row = m_rows.value(verse);
        if (!row || !m_scroll->widget()) {
            emit scrolledToTarget(verse);
            return;
        }
        m_scroll->widget()->layout()->activate();
        QScrollBar *bar = m_scroll->verticalScrollBar();
        const int wanted = row->y() - m_scroll->viewport()->height() / 4;
        const int value = qBound(bar->minimum(), wanted, bar->maximum());
        m_scrollAnimation->stop();
        disconnect(m_scrollAnimation, &QVariantAnimation::finished, this, nullptr);
        connect(m_scrollAnimation, &QVariantAnimation::finished, this,
                [this, verse] { emit scrolledToTarget(verse); });
        m_scrollAnimation->setStartValue(bar->value());
        m_scrollAnimation->setEndValue(value);
        m_scrollAnimation->start();
    });
}

} // namespace lumora
