/*
 * Carries out the reader's actions on verses: quoting them to copy or share, finding related ones,
 * colouring, drafting notes and opening a thread. Related verses and colours are chosen in a sheet
 * whose content closes it with an int index; the coroutine that opened the sheet wakes with that
 * index, checks its range and acts on it. The list of related verses travels beside the index in a
 * shared pointer. The coroutines take their verses, labels and targets by value, because the
 * caller's own may be gone once they resume after a wait.
 */
#include "reader_actions.h"

#include "app_sheet.h"
#include "draft_editor.h"
#include "thread_opener.h"
#include "models/study_thread.h"
#include "services/draft_store.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/bible_api.h"
#include "services/reader_controller.h"
#include "theme/theme.h"
#include "verse_text.h"
#include "widgets/busy_indicator.h"
#include "widgets/icons.h"
#include "widgets/share.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QToolButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace lumora {

namespace {

// One related verse: its label and text; a click closes the sheet with its index.
class RelatedCard : public QWidget
{
public:
    // The card keeps the verse's position in the answer, not the verse itself; the code that
    // opened the sheet looks it up again from that index.
    RelatedCard(const RelatedVerse &verse, int index, AppSheet *sheet, QWidget *parent)
        : QWidget(parent)
        , m_index(index)
        , m_sheet(sheet)
    {
        setObjectName(QStringLiteral("related_card_%1").arg(index));
        setAccessibleName(verse.target.label());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 12);
        layout->setSpacing(4);
        auto *label = new QLabel(verse.target.label(), this);
        label->setFont(Theme::instance().font(15, QFont::DemiBold));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::Primary).name()));
        layout->addWidget(label);
        auto *text = new VerseText(this);
        text->setLineHeight(1.45);
        text->setVerse(verse.text, Theme::instance().font(15));
        layout->addWidget(text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Keyboard focus and hover look the same, so a card reached with Tab is as visible as one
        // under the mouse.
        p.setBrush(themeColor(hasFocus() || underMouse() ? Theme::Role::SurfaceContainerHighest
                                                         : Theme::Role::SurfaceContainerHigh));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    // A plain QWidget does not repaint when the mouse enters or leaves, and the fill depends on
    // underMouse().
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Qt sends the release to the widget where the press began, so the position check lets the
        // user cancel by dragging off the card.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            choose();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space) {
            choose();
            return;
        }
        // Other keys go to the base class, which ignores them, so they travel on to the parent
        // widgets.
        QWidget::keyPressEvent(event);
    }

private:
    void choose()
    {
        if (m_sheet)
            m_sheet->closeWith(m_index);
    }

    int m_index;
    QPointer<AppSheet> m_sheet;
};

// The related-verses sheet: waits for the answer, then shows a card per verse.
class RelatedContent : public QWidget
{
public:
    RelatedContent(RefTarget target, AppSheet *sheet, std::shared_ptr<QList<RelatedVerse>> answer)
        : m_target(std::move(target))
        , m_sheet(sheet)
        , m_answer(std::move(answer))
    {
        setObjectName(QStringLiteral("RelatedSheet"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(20, 4, 20, 20);
        m_layout->setSpacing(10);
        auto *busy = new BusyIndicator(this);
        // Stretches of 1 above and 2 below put the spinner a third of the way down the free space.
        m_layout->addStretch(1);
        m_layout->addWidget(busy, 0, Qt::AlignHCenter);
        m_layout->addStretch(2);
        // Starts at 0.6 of the window; dragged up to 0.95, never over the whole window.
        sheet->setExtent({0.6, 0.3, 0.95});
        // Comes last because a QCoro task starts running at once: if the answer needs no wait,
        // load() already clears and refills m_layout inside this constructor.
        fireAndForget(load(), "ReaderActions");
    }

private:
    QCoro::Task<> load()
    {
        // Closing the sheet during the request can destroy this widget. The guard lives in the
        // coroutine's own frame, so it can still be read after the wait, when members may not be.
        QPointer<RelatedContent> self(this);
        // Stays without a value when the request throws, which shows the error text. An empty list
        // is a success and shows the title and help with no cards.
        std::optional<QList<RelatedVerse>> verses;
        try {
            auto awaited = BibleApi::instance().related(m_target, this);
            verses = co_await std::move(awaited);
        } catch (const std::exception &) {
        }
        if (!self)
            co_return;
        clear();
        if (!verses) {
            auto *error = new QLabel(loc(QStringLiteral("load_error")), this);
            error->setObjectName(QStringLiteral("load_error"));
            error->setProperty("role", QStringLiteral("body"));
            error->setAlignment(Qt::AlignCenter);
            m_layout->addStretch(1);
            m_layout->addWidget(error);
            m_layout->addStretch(2);
            co_return;
        }
        *m_answer = *verses;
        auto *title = new QLabel(loc(QStringLiteral("related_title"), {m_target.label()}), this);
        title->setObjectName(QStringLiteral("related_title"));
        title->setProperty("role", QStringLiteral("title"));
        title->setWordWrap(true);
        m_layout->addWidget(title);
        auto *help = new QLabel(loc(QStringLiteral("related_help")), this);
        help->setProperty("role", QStringLiteral("body"));
        help->setFont(Theme::instance().font(13));
        help->setWordWrap(true);
        m_layout->addWidget(help);
        // `i` is also the position in *m_answer, filled just before, so the index a card returns
        // finds the same verse there. Sorting or filtering one list alone would open the wrong
        // verse.
        for (int i = 0; i < verses->size(); ++i)
            m_layout->addWidget(new RelatedCard(verses->at(i), i, m_sheet, this));
        m_layout->addStretch(1);
    }

    void clear()
    {
        while (QLayoutItem *item = m_layout->takeAt(0)) {
            // Deleting a layout item leaves its widget alive, so the widget is released
            // separately. Stretches have no widget, and for them only the item goes.
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
    }

    RefTarget m_target;
    QPointer<AppSheet> m_sheet;
    // Shared with related(), which reads it after the sheet closes. It stays empty when loading
    // fails.
    std::shared_ptr<QList<RelatedVerse>> m_answer;
    QVBoxLayout *m_layout;
};

// A round swatch of the palette; 0 is "no colour", drawn empty with a crossed-out symbol.
class Swatch : public QToolButton
{
public:
    static constexpr int kSize = 44;

    Swatch(int index, bool current, QWidget *parent)
        : QToolButton(parent)
        , m_index(index)
        , m_current(current)
    {
        setObjectName(QStringLiteral("swatch_%1").arg(index));
        setFixedSize(kSize, kSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The checked state is for assistive tools. Painting reads m_current instead, so a click
        // that toggles the button does not move the ring.
        setCheckable(true);
        setChecked(current);
        const QString name = index == 0 ? loc(QStringLiteral("color_none"))
                                        : loc(QStringLiteral("color_swatch"), {QString::number(index)});
        setAccessibleName(name);
        setToolTip(name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 3-pixel ring is centred on the outline and reaches 1.5 pixels beyond it; the inset
        // of 2 keeps it from being cut off.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        // Looked up at each paint, because the same index has a different colour in the dark and
        // the light palette.
        const auto brightness = Theme::instance().isDark() ? DraftColors::Brightness::Dark
                                                           : DraftColors::Brightness::Light;
        p.setBrush(m_index == 0 ? QBrush(Qt::NoBrush)
                                : QBrush(QColor::fromRgba(DraftColors::of(brightness, m_index))));
        if (m_current)
            p.setPen(QPen(themeColor(Theme::Role::Primary), 3));
        else
            p.setPen(QPen(themeColor(Theme::Role::OutlineVariant), 1));
        p.drawEllipse(r);
        // For a 44-pixel swatch rect().center() is (21, 21), so the 22-pixel icon starts at (10,
        // 10).
        if (m_index == 0)
            p.drawPixmap(rect().center() - QPoint(11, 11),
                         Icons::pixmap(QStringLiteral("format_color_reset"), 22,
                                       themeColor(Theme::Role::OnSurfaceVariant)));
        if (hasFocus()) {
            p.setPen(QPen(themeColor(Theme::Role::Primary), 1.5, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    int m_index;
    bool m_current;
};

// The palette sheet: seven swatches; choosing one closes the sheet with its index.
QWidget *colorSheet(AppSheet *sheet, std::optional<int> current)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ColorSheet"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 4, 20, 24);
    layout->setSpacing(14);
    auto *title = new QLabel(loc(QStringLiteral("draft_color")), content);
    title->setProperty("role", QStringLiteral("title"));
    layout->addWidget(title);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // The click handlers hold this guard instead of the raw pointer, so a click after the sheet is
    // gone does nothing.
    QPointer<AppSheet> guard(sheet);
    QWidget *previous = nullptr;
    for (int i = 0; i < DraftColors::kCount; ++i) {
        // Without a current colour no swatch is ringed, which differs from a current 0, where "no
        // colour" itself is ringed.
        auto *swatch = new Swatch(i, current && *current == i, content);
        QObject::connect(swatch, &QToolButton::clicked, content, [guard, i] {
            if (guard)
                guard->closeWith(i);
        });
        grid->addWidget(swatch, 0, i);
        if (previous)
            QWidget::setTabOrder(previous, swatch);
        previous = swatch;
    }
    // The empty column after the last swatch takes the spare width, so the swatches stay together
    // at the left.
    grid->setColumnStretch(DraftColors::kCount, 1);
    layout->addLayout(grid);
    // Focus starts on the current colour, or on swatch 1 when there is none; an index outside the
    // palette finds no swatch and sets no focus. The zero timer waits for the event loop, as the
    // content is still being built here, and is dropped if the swatch dies first.
    if (auto *first = content->findChild<QToolButton *>(
            QStringLiteral("swatch_%1").arg(current.value_or(1))))
        QTimer::singleShot(0, first, [first] { first->setFocus(Qt::TabFocusReason); });
    return content;
}

} // namespace

// A single verse is quoted without its number, several each with theirs: verses 3 and 4 with texts
// A and B give „3 A 4 B”, then the label on a line of its own. An empty list gives empty quotation
// marks.
QString ReaderActions::quote(const QString &label, const QList<PreviewVerse> &verses)
{
    QString body;
    if (verses.size() == 1) {
        body = VerseText::plain(verses.first().text);
    } else {
        QStringList parts;
        for (const PreviewVerse &v : verses)
            parts << QString::number(v.verse) + QLatin1Char(' ') + VerseText::plain(v.text);
        body = parts.join(QLatin1Char(' '));
    }
    return QStringLiteral("„") + body + QStringLiteral("”\n— ") + label + QStringLiteral(" (VDC)");
}

void ReaderActions::copy(QWidget *context, const QString &label, const QList<PreviewVerse> &verses)
{
    Share::copy(context, quote(label, verses));
}

void ReaderActions::share(QWidget *context, const QString &label, const QList<PreviewVerse> &verses)
{
    Share::text(context, quote(label, verses), label);
}

// Finishes after the sheet has closed and the chosen verse was handed on. A given `onOpen`
// replaces the jump in the shared reader; closing without a choice does neither.
QCoro::Task<> ReaderActions::related(QWidget *context, RefTarget target,
                                     std::function<void(const RefTarget &)> onOpen)
{
    // The sheet's content writes the answer here; both hold it, as either may outlive the other.
    auto answer = std::make_shared<QList<RelatedVerse>>();
    // A named builder: GCC destroys temporaries inside a co_await expression twice.
    AppSheet::Builder builder = [target, answer](AppSheet *sheet) -> QWidget * {
        return new RelatedContent(target, sheet, answer);
    };
    auto awaited2 = showAppSheet<int>(context, std::move(builder), true);
    const std::optional<int> chosen = co_await std::move(awaited2);
    // The size is that of the shared list, 0 if loading failed, so at() below cannot go out of
    // range.
    if (!chosen || *chosen < 0 || *chosen >= answer->size())
        co_return;
    const RefTarget picked = answer->at(*chosen).target;
    if (onOpen) {
        onOpen(picked);
        co_return;
    }
    ReaderController &reader = ReaderController::instance();
    // A target without a first verse is passed as verse 0. The reader's present query goes along
    // with the new position.
    reader.open(ReaderPos{picked.book(), picked.chapter(), picked.vs().value_or(0)}, reader.query());
}

// None means the sheet was closed without a choice, while 0 is the real choice "no colour";
// callers must keep the two apart.
QCoro::Task<std::optional<int>> ReaderActions::askColor(QWidget *context, std::optional<int> current)
{
    AppSheet::Builder builder = [current](AppSheet *sheet) { return colorSheet(sheet, current); };
    auto awaited = showAppSheet<int>(context, std::move(builder));
    const std::optional<int> chosen = co_await std::move(awaited);
    if (!chosen || *chosen < 0 || *chosen >= DraftColors::kCount)
        co_return std::nullopt;
    co_return chosen;
}

// Gives all the passed verses one colour, chosen in the sheet, and finishes once the store has
// written it.
QCoro::Task<> ReaderActions::pickColor(QWidget *context, QString book, int chapter,
                                       QString chapterLabel, QList<PreviewVerse> verses)
{
    if (verses.isEmpty())
        co_return;
    std::optional<int> current;
    // Several verses may have different colours, so the present one is looked up for a single
    // verse only; otherwise the sheet opens with no swatch ringed.
    if (verses.size() == 1)
        current = DraftStore::instance().colorOf(book, chapter, verses.first().verse);
    auto asked = askColor(context, current);
    const std::optional<int> chosen = co_await std::move(asked);
    // Tests for a missing choice, not for zero: 0 must go on to the store so that a colour can be
    // removed.
    if (!chosen)
        co_return;
    QList<int> numbers;
    QHash<int, QString> texts;
    for (const PreviewVerse &v : verses) {
        numbers << v.verse;
        texts.insert(v.verse, VerseText::plain(v.text));
    }
    // Both callbacks hold copies, so they do not depend on this function's variables whenever the
    // store calls them. With the chapter label "Ioan 3", verse 16 becomes "Ioan 3:16".
    auto written = DraftStore::instance().setColor(
        book, chapter, numbers, *chosen,
        [chapterLabel](int verse) { return chapterLabel + QLatin1Char(':') + QString::number(verse); },
        [texts](int verse) { return texts.value(verse); });
    co_await std::move(written);
}

// Needs at least one verse, since first() and last() are read unchecked; draftFromVerses() returns
// early on an empty list. The range comes from the two ends, so the verses must be in reading
// order: 3, 4, 5 gives vs 3, ve 5 and a label ending in ":3–5".
Draft ReaderActions::newVerseDraft(const QString &book, int chapter, const QString &chapterLabel,
                                   const QList<PreviewVerse> &verses,
                                   const std::optional<QString> &query)
{
    DraftSource source;
    source.kind = QStringLiteral("verse");
    source.book = book;
    source.chapter = chapter;
    source.vs = verses.first().verse;
    source.ve = verses.last().verse;
    source.label = chapterLabel + QLatin1Char(':') + QString::number(source.vs);
    if (verses.size() > 1)
        source.label += QStringLiteral("–") + QString::number(source.ve);
    source.query = query;
    Draft draft(source);
    if (verses.size() == 1) {
        // Stored without quotation marks or label, unlike the text quote() builds; the source
        // already carries the label.
        draft.quote = VerseText::plain(verses.first().text);
    } else {
        QStringList parts;
        for (const PreviewVerse &v : verses)
            parts << QString::number(v.verse) + QLatin1Char(' ') + VerseText::plain(v.text);
        draft.quote = parts.join(QLatin1Char(' '));
    }
    return draft;
}

QCoro::Task<> ReaderActions::draftFromVerses(QWidget *context, QString book, int chapter,
                                             QString chapterLabel, QList<PreviewVerse> verses,
                                             std::optional<QString> query)
{
    if (verses.isEmpty())
        co_return;
    std::optional<Draft> draft;
    // Only a single verse can lead back to an existing draft; a selection of several starts a new
    // one each time.
    if (verses.size() == 1) {
        const int verse = verses.first().verse;
        for (const Draft &d : DraftStore::instance().forVerse(book, chapter, verse)) {
            // Accepts just a draft of kind "verse" that begins and ends on this verse. For verse
            // 4, a commentary draft or one covering 3–5 is passed over. The first match wins.
            if (d.source.kind == QLatin1String("verse") && d.source.vs == d.source.ve
                && d.source.vs == verse) {
                draft = d;
                break;
            }
        }
    }
    // `query` goes into a new draft only; a draft found above keeps the one it was made with.
    if (!draft)
        draft = newVerseDraft(book, chapter, chapterLabel, verses, query);
    // `draft` lives in this coroutine's frame, so it stays valid until the editor is done.
    auto editing = showDraftEditor(context, *draft);
    co_await std::move(editing);
}

Draft ReaderActions::newCommentaryDraft(const RefTarget &target, const QString &text,
                                        const std::optional<QString> &query)
{
    DraftSource source;
    source.kind = QStringLiteral("commentary");
    source.book = target.book();
    source.chapter = target.chapter();
    // A target without a first verse is filed under verse 1, while the label below stays the
    // target's own.
    source.vs = target.vs().value_or(1);
    source.ve = source.vs;
    source.label = target.label();
    source.query = query;
    Draft draft(source);
    // The commentary text is only trimmed; it does not go through VerseText::plain() as verse
    // texts do.
    draft.quote = text.trimmed();
    return draft;
}

// Starts a new draft on each call, with no search for an earlier one as in draftFromVerses().
QCoro::Task<> ReaderActions::draftFromCommentary(QWidget *context, RefTarget target, QString text,
                                                 std::optional<QString> query)
{
    auto editing = showDraftEditor(context, newCommentaryDraft(target, text, query));
    co_await std::move(editing);
}

void ReaderActions::thread(QWidget *context, const RefTarget &target)
{
    // The question comes from the shared reader, not from the caller; when there is none, the
    // thread starts with an empty one.
    const std::optional<QString> &query = ReaderController::instance().query();
    ThreadOpener::open(context, StudyThread::start(query.value_or(QString()), target), true);
}

} // namespace lumora
