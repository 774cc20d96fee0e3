/*
 * Shows one reference as a column of four slots: header, verse, note and commentary. The
 * constructor fills them all at once, with progress lines where data is missing, then starts the
 * requests; each request stores its result and state and rebuilds only its own slot. setInfo()
 * redraws the parts that depend on m_info without asking the server again. Every rebuild starts
 * with clearSlot(), so pointers to widgets in a slot have to be reset or set anew with it. User
 * actions leave through the callbacks in m_actions.
 */
#include "step_view.h"

#include "components/commentary_view.h"
#include "components/mark_answer_button.h"
#include "components/relevance_dot.h"
#include "components/verse_card.h"
#include "components/verse_text.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/bible_api.h"
#include "theme/theme.h"
#include "widgets/icons.h"
#include "widgets/thin_progress.h"
#include "widgets/wrap_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

// An empty container with its own column layout, added to the page once. Since the container
// stays, its content can be replaced later without disturbing the order of the parts around it.
QWidget *slot(QWidget *parent, QVBoxLayout *into)
{
    auto *w = new QWidget(parent);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    into->addWidget(w);
    return w;
}

// Empties a slot but keeps its layout. Widgets are removed with deleteLater() because a rebuild
// may be set off by a click on one of them, such as the note button, whose handler is then still
// running. They are hidden at once, as they would otherwise stay visible until the event loop
// deletes them. One level of nested rows is covered, which is as deep as the build methods here
// go.
void clearSlot(QWidget *slotWidget)
{
    QLayout *layout = slotWidget->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            // Nested rows: their widgets are children of the slot and go with the loop above
            // on the next clear; hide them now.
            for (int i = 0; i < inner->count(); ++i)
                if (QWidget *w = inner->itemAt(i)->widget()) {
                    w->hide();
                    w->deleteLater();
                }
        }
        // Frees the layout item or the nested row, but not the widgets it managed; that is why
        // they are dealt with separately above.
        delete item;
    }
}

// Plain text format makes any markup in the text appear as typed. Callers that put the label in a
// row beside others turn wrapping off afterwards.
QLabel *small(const QString &text, QWidget *parent, const QString &name, Theme::Role role)
{
    auto *label = new WrapLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::instance().font(12));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(role).name()));
    return label;
}

// The tinted box of a step's note; a tap edits it.
class NoteBox : public QFrame
{
public:
    // The note's text is also the accessible name, because the box itself takes the focus and acts
    // as a button. An empty callback is allowed and makes taps do nothing.
    NoteBox(const QString &text, std::function<void()> tapped, QWidget *parent)
        : QFrame(parent)
        , m_tapped(std::move(tapped))
    {
        setObjectName(QStringLiteral("step_note"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(text);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto *icon = new QLabel(this);
        icon->setPixmap(Icons::pixmap(QStringLiteral("sticky_note_2"), 18,
                                      themeColor(Theme::Role::Secondary)));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *label = new WrapLabel(text, this);
        label->setObjectName(QStringLiteral("step_note_text"));
        label->setTextFormat(Qt::PlainText);
        row->addWidget(label, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(themeColor(Theme::Role::SecondaryContainer), 0.55));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    // Acts on release and only inside the box, so a press can be taken back by dragging off before
    // letting go.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (rect().contains(event->position().toPoint()) && m_tapped)
            m_tapped();
    }
    // Gives the keyboard the same action as a tap. Other keys go to the base class, so that
    // parents can still handle them.
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Space) && m_tapped) {
            m_tapped();
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> m_tapped;
};

} // namespace

// The slots have to exist before anything is built, and the states have to be set before the first
// build reads them. A reference without a verse makes one request, with a verse two, and loaded()
// comes once for each that finishes while the view lives.
StepView::StepView(RefTarget ref, bool peek, Info info, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_ref(std::move(ref))
    , m_peek(peek)
    , m_info(std::move(info))
    , m_actions(std::move(actions))
{
    setObjectName(peek ? QStringLiteral("peek_view") : QStringLiteral("step_view"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 24);
    layout->setSpacing(10);
    m_headerSlot = slot(this, layout);
    m_verseSlot = slot(this, layout);
    m_noteSlot = slot(this, layout);
    m_commentSlot = slot(this, layout);
    layout->addStretch(1);
    // No commentary is requested without a verse, so its state must not stay pending, or the view
    // would seem to be loading for good.
    if (!m_ref.vs())
        m_commentState = Load::done;
    buildHeader();
    buildVerse();
    buildNote();
    buildCommentary();
    fireAndForget(loadVerse(), "ThreadScreen");
    if (m_ref.vs())
        fireAndForget(loadCommentary(), "ThreadScreen");
}

// Header and note are rebuilt every time, the commentary only when fullCommentary differs. A new
// note therefore leaves the commentary view, and whatever the reader has open in it, untouched.
void StepView::setInfo(Info info)
{
    // Has to be compared before the move below overwrites the old value.
    const bool fullChanged = info.fullCommentary != m_info.fullCommentary;
    m_info = std::move(info);
    buildHeader();
    buildNote();
    if (fullChanged)
        buildCommentary();
}

// The verses' plain text joined by single spaces, for example "A." and "B." as "A. B.". Empty
// until the verse has loaded, and also after a failure.
QString StepView::plainVerse() const
{
    QStringList texts;
    for (const PreviewVerse &v : m_verse.verses)
        texts << VerseText::plain(v.text);
    return texts.join(QLatin1Char(' '));
}

// Every outcome ends in a state that buildVerse() can show: an exception and an answer without
// verses both count as failed. Results stay in locals until the view is known to exist still.
QCoro::Task<> StepView::loadVerse()
{
    QPointer<StepView> self(this);
    VersePreview preview;
    Load state = Load::failed;
    try {
        auto asked = BibleApi::instance().verse(m_ref, this);
        preview = co_await std::move(asked);
        state = preview.verses.isEmpty() ? Load::failed : Load::done;
    } catch (...) {
        state = Load::failed;
    }
    // The view can be closed during the wait; from here on members are touched, so it has to be
    // alive.
    if (!self)
        co_return;
    m_verse = std::move(preview);
    m_verseState = state;
    buildVerse();
    // Sent after a failure too: it means the request is over, not that there is a verse.
    emit loaded();
}

// Works like loadVerse(), independently of it, so either may finish first.
QCoro::Task<> StepView::loadCommentary()
{
    QPointer<StepView> self(this);
    std::optional<CommentaryData> data;
    try {
        auto asked = BibleApi::instance().commentary(m_ref, this);
        data = co_await std::move(asked);
    } catch (...) {
        data.reset();
    }
    if (!self)
        co_return;
    m_comment = std::move(data);
    // An answer without chunks is treated as failed, even though m_comment then holds a value.
    m_commentState = m_comment && !m_comment->chunks.isEmpty() ? Load::done : Load::failed;
    buildCommentary();
    emit loaded();
}

// Rebuilds the title row and, below it, the optional lines for a mutual relation and an earlier
// visit. It uses only m_ref, m_peek, m_info and m_actions, so it does not depend on either
// request.
void StepView::buildHeader()
{
    clearSlot(m_headerSlot);
    // The cast holds because slot() gives each container a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(m_headerSlot->layout());
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *title = new QLabel(m_ref.label(), m_headerSlot);
    title->setObjectName(QStringLiteral("step_label"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(Theme::instance().font(20, QFont::Bold));
    row->addWidget(title, 0, Qt::AlignVCenter);
    if (m_peek) {
        auto *context = small(loc(QStringLiteral("context")), m_headerSlot,
                              QStringLiteral("context"), Theme::Role::Secondary);
        context->setWordWrap(false);
        row->addWidget(context, 0, Qt::AlignVCenter);
    }
    // With the value necunoscut neither the dot nor its words are shown.
    if (m_info.relevance != Relevance::necunoscut) {
        row->addWidget(new RelevanceDot(m_info.relevance, 12, m_headerSlot), 0, Qt::AlignVCenter);
        auto *words = small(RelevanceDot::text(m_info.relevance), m_headerSlot,
                            QStringLiteral("step_relevance"), Theme::Role::OnSurfaceVariant);
        words->setWordWrap(false);
        row->addWidget(words, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    row->addWidget(new MarkAnswerButton(m_info.query, m_ref, m_info.from, m_headerSlot));
    // Without an edit action there is no button at all. With one, icon, colour and tip tell
    // whether a note exists already or would be added.
    if (m_actions.editNote) {
        const bool has = m_info.note.has_value();
        auto *noteButton = new QToolButton(m_headerSlot);
        noteButton->setObjectName(QStringLiteral("note_button"));
        noteButton->setAutoRaise(true);
        noteButton->setIcon(Icons::icon(has ? QStringLiteral("sticky_note_2")
                                            : QStringLiteral("note_add"),
                                        themeColor(has ? Theme::Role::Secondary
                                                       : Theme::Role::OnSurfaceVariant),
                                        22));
        noteButton->setIconSize(QSize(22, 22));
        const QString tip = loc(has ? LKEY("note_edit") : LKEY("note_add"));
        noteButton->setToolTip(tip);
        noteButton->setAccessibleName(tip);
        noteButton->setCursor(Qt::PointingHandCursor);
        connect(noteButton, &QToolButton::clicked, this, [this] {
            if (m_actions.editNote)
                m_actions.editNote();
        });
        row->addWidget(noteButton);
    }
    layout->addLayout(row);
    if (m_info.mutual) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        auto *icon = new QLabel(m_headerSlot);
        icon->setPixmap(Icons::pixmap(QStringLiteral("sync_alt"), 16,
                                      themeColor(Theme::Role::Primary)));
        line->addWidget(icon);
        line->addWidget(small(loc(QStringLiteral("rel_mutual")), m_headerSlot,
                              QStringLiteral("rel_mutual"), Theme::Role::Primary),
                        1);
        layout->addLayout(line);
    }
    if (m_info.visitedBefore)
        layout->addWidget(small(*m_info.visitedBefore, m_headerSlot,
                                QStringLiteral("visited_before"), Theme::Role::Tertiary));
}

void StepView::buildVerse()
{
    clearSlot(m_verseSlot);
    // clearSlot() has just scheduled the old card for deletion, so the pointer must not outlive
    // it; it stays null unless the verse is there.
    m_card = nullptr;
    QLayout *layout = m_verseSlot->layout();
    switch (m_verseState) {
    case Load::pending:
        layout->addWidget(thinProgress(m_verseSlot, QStringLiteral("verse_loading")));
        break;
    case Load::failed:
        layout->addWidget(small(loc(QStringLiteral("load_error")), m_verseSlot,
                                QStringLiteral("load_error"), Theme::Role::Error));
        break;
    case Load::done:
        m_card = new VerseCard(m_verse, std::nullopt, m_verseSlot);
        m_card->setObjectName(QStringLiteral("step_verse"));
        layout->addWidget(m_card);
        break;
    }
}

// Without a note the slot stays empty. The box and the header's note button lead to the same edit
// action.
void StepView::buildNote()
{
    clearSlot(m_noteSlot);
    if (!m_info.note)
        return;
    m_noteSlot->layout()->addWidget(new NoteBox(*m_info.note, [this] {
        if (m_actions.editNote)
            m_actions.editNote();
    }, m_noteSlot));
}

// The tests run from least to most available: no verse leaves the slot empty, a running request
// shows progress, a failed one an error, and only then is the view built. m_comment is kept, so
// setInfo() can have the view built again without a new request.
void StepView::buildCommentary()
{
    clearSlot(m_commentSlot);
    // The old view is on its way to deletion, and the early returns below must leave null here.
    m_commentaryView = nullptr;
    if (!m_ref.vs())
        return;
    auto *layout = static_cast<QVBoxLayout *>(m_commentSlot->layout());
    if (m_commentState == Load::pending) {
        layout->addWidget(thinProgress(m_commentSlot, QStringLiteral("commentary_loading")));
        return;
    }
    // The second test guards the uses of m_comment below, which need a value.
    if (m_commentState == Load::failed || !m_comment) {
        layout->addWidget(small(loc(QStringLiteral("load_error")), m_commentSlot,
                                QStringLiteral("commentary_error"), Theme::Role::Error));
        return;
    }
    auto *row = new QHBoxLayout;
    auto *title = new QLabel(loc(QStringLiteral("commentary_label")), m_commentSlot);
    title->setObjectName(QStringLiteral("commentary_title"));
    title->setProperty("role", QStringLiteral("title"));
    row->addWidget(title);
    row->addStretch(1);
    // A count of zero gets no button, as there would be nothing to list.
    if (m_comment->citedBy > 0) {
        auto *cited = new QPushButton(locCount(QStringLiteral("cited_by"), m_comment->citedBy),
                                      m_commentSlot);
        cited->setObjectName(QStringLiteral("cited_by"));
        cited->setAccessibleName(cited->text());
        cited->setProperty("variant", QStringLiteral("text"));
        cited->setIcon(Icons::icon(QStringLiteral("format_quote"),
                                   themeColor(Theme::Role::Primary), 18));
        cited->setCursor(Qt::PointingHandCursor);
        connect(cited, &QPushButton::clicked, this, [this] {
            if (m_actions.citedBy)
                m_actions.citedBy(m_ref);
        });
        row->addWidget(cited);
    }
    layout->addLayout(row);
    m_commentaryView = new CommentaryView(m_commentSlot);
    m_commentaryView->setObjectName(QStringLiteral("step_commentary"));
    // The view receives m_info's values as they are now; a later setInfo() reaches it only through
    // another build.
    CommentaryView::Params params;
    params.data = *m_comment;
    params.focus = m_info.chunk;
    params.startFull = m_info.fullCommentary;
    params.onRefs = m_actions.openRefs;
    params.isVisited = m_actions.isVisited;
    params.question = m_info.query;
    params.target = m_ref.anchorVerse();
    m_commentaryView->setParams(std::move(params));
    layout->addWidget(m_commentaryView);
}

} // namespace lumora
