/*
 * Shows one search hit as a card that can step to neighbouring verses, unfold commentary and open
 * a study thread or the reader. The hit itself stays fixed; m_moved holds the verse stepped to and
 * is empty while the card shows the hit, and this choice runs through nearly every method. A
 * change of state is followed by rebuild(), which throws the drawing away and builds a new one
 * from the members, so the members must be set first. Loads run as coroutines that store their
 * result under the verse's reference and then rebuild, checking after each wait that the card
 * still exists.
 */
#include "result_card.h"

#include "components/commentary_view.h"
#include "components/explained_segments.h"
#include "components/mark_answer_button.h"
#include "components/ref_preview_sheet.h"
#include "components/study_picker.h"
#include "components/thread_opener.h"
#include "components/verse_swipe.h"
#include "components/verse_text.h"
#include "models/study_thread.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/bible_api.h"
#include "services/feedback_api.h"
#include "services/reader_controller.h"
#include "theme/theme.h"
#include "widgets/busy_indicator.h"
#include "widgets/haptics.h"
#include "widgets/icons.h"
#include "widgets/thin_progress.h"
#include "widgets/wrap_label.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace lumora {

namespace {

QLabel *plainLabel(const QString &text, QWidget *parent, const QString &name = {})
{
    auto *label = new WrapLabel(text, parent);
    // Without this QLabel guesses the format, and text that looks like markup would be interpreted
    // instead of shown.
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// The colour is written into the style sheet as a fixed value, so a label does not follow a theme
// change by itself; the card's rebuild makes new ones.
QLabel *smallLabel(const QString &text, QWidget *parent, const QString &name,
                   Theme::Role role = Theme::Role::OnSurfaceVariant, int weight = QFont::Normal)
{
    auto *label = plainLabel(text, parent, name);
    label->setFont(Theme::instance().font(12, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(role).name()));
    return label;
}

// The key does double duty as object name and as localization key. The translated text serves as
// tooltip and as accessible name, since the button shows no words.
QToolButton *iconButton(const QString &icon, const QString &key, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setIcon(Icons::icon(icon, themeColor(Theme::Role::OnSurfaceVariant), 20));
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    const QString text = loc(key);
    button->setToolTip(text);
    button->setAccessibleName(text);
    return button;
}

} // namespace

// m_hitTarget is computed from the member m_hit, because the parameter hit has been moved from by
// then; m_hit must therefore stay declared before m_hitTarget in the class.
ResultCard::ResultCard(SearchResult hit, QString query, bool lexicalOnly, bool wordMode,
                       QList<std::pair<int, int>> highlights, int position, QWidget *parent)
    : QWidget(parent)
    , m_hit(std::move(hit))
    , m_hitTarget(m_hit.target())
    , m_query(std::move(query))
    , m_lexicalOnly(lexicalOnly)
    , m_wordMode(wordMode)
    , m_highlights(std::move(highlights))
    , m_position(position)
    , m_layout(new QVBoxLayout(this))
    , m_pressTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("ResultCard"));
    m_pressTimer->setSingleShot(true);
    m_pressTimer->setInterval(kLongPressMs);
    connect(m_pressTimer, &QTimer::timeout, this, &ResultCard::longPress);
    setAccessibleName(m_hit.ref);
    // A click on the card gives it the keys, so Alt+arrows move this card.
    setFocusPolicy(Qt::StrongFocus);
    m_layout->setContentsMargins(14, 10, 10, 12);
    m_layout->setSpacing(0);
    // Needs the layout and the press timer, both made in the initializer list.
    rebuild();
    // Colours, fonts and translated strings are fixed into the widgets when they are built, so a
    // new theme or language takes a full rebuild.
    connect(&Theme::instance(), &Theme::changed, this, &ResultCard::rebuild);
    connect(&Localization::instance(), &Localization::languageChanged, this, &ResultCard::rebuild);
}

// Adds the plus sign that plain number formatting leaves out: 2 becomes "+2", while -1 stays "-1"
// and 0 stays "0".
QString ResultCard::offsetText(int offset)
{
    return offset < 1 ? QString::number(offset) : QStringLiteral("+%1").arg(offset);
}

// Rounds instead of cutting off, since 0.29 * 100.0 comes out just below 29 in floating point and
// a bare cast would give 28. The result is not clamped: a score of 1.2 gives 120.
int ResultCard::relevancePercent(double score)
{
    return static_cast<int>(std::lround(score * 100.0));
}

// In word mode the reader is opened without a query; otherwise it receives the one that found this
// hit.
std::optional<QString> ResultCard::readerQuery() const
{
    if (m_wordMode)
        return std::nullopt;
    return m_query;
}

void ResultCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inwards puts the 1 pixel outline on pixel centres, where it is drawn crisp and
    // is not cut at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, themeColor(Theme::Role::SurfaceContainerLow));
    // The ring shows which card the keys move.
    const bool keyed = hasFocus();
    p.setPen(QPen(themeColor(keyed ? Theme::Role::Primary : Theme::Role::OutlineVariant), keyed ? 2 : 1));
    p.drawPath(path);
}

void ResultCard::keyPressEvent(QKeyEvent *event)
{
    // The card itself holds the keys after a click; its swipe actions answer only inside it.
    if (event->modifiers() == Qt::AltModifier
        && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        // The right arrow steps forward, the left one back. Key repeat does not pile up steps,
        // because move() returns at once while an earlier step is still waiting.
        fireAndForget(move(event->key() == Qt::Key_Right ? +1 : -1), "ResultCard");
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ResultCard::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The outline's width and colour depend on hasFocus(), so gaining or losing the focus calls
    // for a repaint.
    update();
}

void ResultCard::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

// Replaces the whole drawing from the current members. Pointers to widgets of the old drawing must
// not be kept across a call; the controls' handlers reach the card, not each other.
void ResultCard::rebuild()
{
    // The previous drawing leaves the tree at once; it is deleted later because the control
    // that caused the redraw may be part of it.
    // The drawing that goes may hold the focus; it stays with this card, not the next one.
    const bool hadFocus = hasFocus() || isAncestorOf(QApplication::focusWidget());
    // Null only before the first drawing. Detaching the old one also takes it out of m_layout, so
    // the new one does not end up below it.
    if (m_body) {
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    // The swipe area's callbacks hold a guarded pointer: a detached drawing is no longer the
    // card's child and could outlive it until its deferred deletion.
    QPointer<ResultCard> self(this);
    auto *swipe = new VerseSwipe(
        [self] {
            if (self)
                fireAndForget(self->move(+1), "ResultCard");
        },
        [self] {
            if (self)
                fireAndForget(self->move(-1), "ResultCard");
        },
        this);
    swipe->setObjectName(QStringLiteral("card_swipe"));
    // Built in place: a finished drawing moved under another parent would be restyled whole.
    auto *content = new QWidget(swipe);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (m_moved)
        layout->addWidget(contextBar(content));
    layout->addLayout(titleRow(content));
    auto *body = new QVBoxLayout;
    body->setSpacing(6);
    layout->addLayout(body);
    // The two bodies differ because a hit brings its text and perhaps a commentary fragment along,
    // while for a verse stepped to everything has to be loaded.
    if (m_moved)
        movedBody(content, body);
    else
        hitBody(content, body);
    swipe->setChild(content);
    m_body = swipe;
    m_layout->addWidget(m_body);
    // The focus goes to the card itself, as the button that may have held it belongs to the old
    // drawing. Alt and the arrows thus keep working step after step.
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    // A long press anywhere on the card, except on its buttons.
    m_pressTimer->stop();
    // Whether a verse stepped to has commentary is not known here, so the long press is offered
    // for each of them; for the hit the flag decides.
    const bool canLongPress = m_hit.hasCommentary || m_moved.has_value();
    setAccessibleDescription(canLongPress ? loc(QStringLiteral("long_press_hint")) : QString());
    if (canLongPress) {
        // Mouse events go to the innermost widget under the pointer, so the filter is put on each
        // descendant. It covers the widgets that exist now, and each rebuild has to install it
        // anew.
        swipe->installEventFilter(this);
        for (QWidget *w : swipe->findChildren<QWidget *>())
            w->installEventFilter(this);
    }
}

// Watches without consuming: the base class answers false, so text selection, buttons and the
// swipe still receive their events.
bool ResultCard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && !qobject_cast<QAbstractButton *>(watched)) {
            // Global coordinates, because the press and the later moves may be reported by
            // different widgets, each with its own origin.
            m_pressAt = mouse->globalPosition().toPoint();
            m_pressTimer->start();
        }
        break;
    }
    case QEvent::MouseMove:
        // Horizontal and vertical distance are added up: 6 across and 5 down make 11 and cancel
        // the hold, 5 and 5 make 10 and do not.
        if (m_pressTimer->isActive()
            && (static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_pressAt)
                       .manhattanLength()
                   > 10)
            m_pressTimer->stop();
        break;
    case QEvent::MouseButtonRelease:
        m_pressTimer->stop();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Returns whether a thread was opened. The condition is the same as in rebuild(), checked again
// because the method can also be called without the timer.
bool ResultCard::longPress()
{
    m_pressTimer->stop();
    if (!m_hit.hasCommentary && !m_moved)
        return false;
    openThread(true);
    return true;
}

// Builds the thread as a path: first the hit, then the verse stepped to if there is one, then the
// further targets in their order. From a hit with chosen references A and B the path is hit, A, B.
void ResultCard::openThread(bool expanded, QList<RefTarget> further)
{
    // The chunk number only means something together with a commentary fragment, so without a
    // fragment none is passed on.
    const std::optional<int> chunk = m_hit.commentary ? m_hit.commentaryChunk : std::nullopt;
    const std::shared_ptr<StudyThread> thread = StudyThread::start(m_query, m_hitTarget, chunk);
    if (m_moved)
        thread->goTo(*m_moved);
    // Reports the verse on show; the hit goes along as the origin only if the card has moved away
    // from it. The thread opens without waiting for the report.
    fireAndForget(FeedbackApi::instance().send(m_query, m_moved.value_or(m_hitTarget),
                                               FeedbackSignal::thread,
                                               m_moved ? std::optional<RefTarget>(m_hitTarget)
                                                       : std::nullopt),
                  "ResultCard");
    for (const RefTarget &target : further)
        thread->goTo(target);
    // Expansion applies only to a card still on its hit; after a step the thread opens unexpanded
    // even when the caller asked for it.
    ThreadOpener::open(this, thread, expanded && !m_moved);
}

// Call only while m_moved is set: it is dereferenced for the answer button below.
QWidget *ResultCard::contextBar(QWidget *host)
{
    auto *bar = new QWidget(host);
    bar->setObjectName(QStringLiteral("context_bar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);

    // The label takes the hit's reference and the signed distance, for instance "+2" after two
    // steps forward.
    auto *backButton = new QPushButton(
        loc(QStringLiteral("back_to"), {m_hit.ref, offsetText(m_offset)}), bar);
    backButton->setObjectName(QStringLiteral("back_to"));
    backButton->setAccessibleName(backButton->text());
    backButton->setProperty("variant", "text");
    backButton->setIcon(Icons::icon(QStringLiteral("undo"), themeColor(Theme::Role::Primary), 18));
    backButton->setCursor(Qt::PointingHandCursor);
    connect(backButton, &QPushButton::clicked, this, &ResultCard::back);
    row->addWidget(backButton);
    row->addStretch();

    auto *prev = iconButton(QStringLiteral("chevron_left"), QStringLiteral("prev_verse"), bar);
    // Disabled while a step is under way. This only shows the state; move() does its own check,
    // which also covers the swipe and the keys.
    prev->setEnabled(!m_moving);
    connect(prev, &QToolButton::clicked, this,
            [this] { fireAndForget(move(-1), "ResultCard"); });
    row->addWidget(prev);
    auto *next = iconButton(QStringLiteral("chevron_right"), QStringLiteral("next_verse"), bar);
    next->setEnabled(!m_moving);
    connect(next, &QToolButton::clicked, this,
            [this] { fireAndForget(move(+1), "ResultCard"); });
    row->addWidget(next);
    row->addWidget(new MarkAnswerButton(m_query, *m_moved, m_hitTarget, bar));
    return bar;
}

QHBoxLayout *ResultCard::titleRow(QWidget *box)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);

    // The number belongs to the hit's place in the results, so it goes away after a step. A
    // position of 0 or less means no number.
    if (m_wordMode && m_position > 0 && !m_moved) {
        auto *badge = new QLabel(QString::number(m_position), box);
        badge->setObjectName(QStringLiteral("number_badge"));
        badge->setAlignment(Qt::AlignCenter);
        const int size = qRound(Theme::instance().scaled(24));
        // A minimum and not a fixed size: a long number widens the badge, while the radius of half
        // the size keeps its ends round. A size of 30 gives a radius of 15.
        badge->setMinimumSize(size, size);
        badge->setFont(Theme::instance().font(11, QFont::DemiBold));
        badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px;"
                                            " padding: 0 4px;")
                                 .arg(themeColor(Theme::Role::PrimaryContainer).name(),
                                      themeColor(Theme::Role::OnPrimaryContainer).name())
                                 .arg(size / 2));
        row->addWidget(badge, 0, Qt::AlignVCenter);
    }

    auto *title = plainLabel(m_moved ? m_moved->label() : m_hit.ref, box,
                             QStringLiteral("card_title"));
    title->setFont(Theme::instance().font(15, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::OnSurface).name()));
    row->addWidget(title, 0, Qt::AlignVCenter);

    // One indicator at a time: the busy sign during a step, the relevance on the hit, the context
    // label after a step. A purely lexical hit shows no relevance at all.
    if (m_moving) {
        row->addWidget(new BusyIndicator(box, 16), 0, Qt::AlignVCenter);
    } else if (!m_moved && !m_lexicalOnly) {
        auto *relevance = smallLabel(
            loc(QStringLiteral("relevance"), {QString::number(relevancePercent(m_hit.score))}), box,
            QStringLiteral("relevance"), Theme::Role::Primary, QFont::DemiBold);
        relevance->setWordWrap(false);
        row->addWidget(relevance, 0, Qt::AlignVCenter);
    } else if (m_moved) {
        auto *context = smallLabel(loc(QStringLiteral("context")), box, QStringLiteral("context"),
                                   Theme::Role::Secondary, QFont::DemiBold);
        context->setWordWrap(false);
        row->addWidget(context, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);

    // After a step the context bar carries this button instead, for the verse stepped to.
    if (!m_moved && !m_wordMode)
        row->addWidget(new MarkAnswerButton(m_query, m_hitTarget, std::nullopt, box));
    // The study item is made from the hit and not from the verse on show, so the button is offered
    // only while the two are the same.
    if (!m_moved) {
        auto *add = iconButton(QStringLiteral("library_add"), QStringLiteral("study_add_to"), box);
        connect(add, &QToolButton::clicked, this, [this] {
            startAddToStudy(this, {StudyItems::fromSearch(m_hit, m_query)}, QString(), m_query);
        });
        row->addWidget(add);
    }
    auto *open = iconButton(QStringLiteral("open_in_new"), QStringLiteral("open_in_reader"), box);
    connect(open, &QToolButton::clicked, this, &ResultCard::openInReader);
    row->addWidget(open);
    return row;
}

void ResultCard::hitBody(QWidget *box, QVBoxLayout *col)
{
    auto *verse = new VerseText(box);
    verse->setObjectName(QStringLiteral("hit_verse"));
    verse->setBaseColor(themeColor(Theme::Role::OnSurface));
    verse->setLineHeight(1.5);
    verse->setVerse(m_hit.verseText, Theme::instance().font(16), m_highlights);
    col->addWidget(verse);

    const bool learned = m_hit.learnedDevices > 0;
    // In word mode without learned marks the line would be empty, and its spacing would still take
    // room.
    if (!m_wordMode || learned) {
        auto *meta = new QHBoxLayout;
        meta->setSpacing(6);
        if (!m_wordMode) {
            meta->addWidget(smallLabel(loc(m_hit.matchedOn == QLatin1String("commentary")
                                               ? LKEY("matched_commentary")
                                               : LKEY("matched_verse")),
                                       box, QStringLiteral("matched_label")),
                            1);
        } else {
            // Takes the place of the stretching label, so the pin and its text stay at the right
            // edge in both modes.
            meta->addStretch(1);
        }
        if (learned) {
            auto *pin = new QLabel(box);
            pin->setPixmap(Icons::pixmap(QStringLiteral("push_pin"), 14,
                                         themeColor(Theme::Role::Tertiary)));
            meta->addWidget(pin);
            // One device that is the reader's own gets the personal wording. With learnedOwn set
            // and 3 devices the text gives the count of 3 instead.
            const QString text = m_hit.learnedOwn && m_hit.learnedDevices < 2
                                     ? loc(QStringLiteral("learned_own"))
                                     : locCount(QStringLiteral("learned_readers"), m_hit.learnedDevices);
            auto *count = smallLabel(text, box, QStringLiteral("learned"), Theme::Role::Tertiary);
            count->setWordWrap(false);
            meta->addWidget(count);
        }
        col->addLayout(meta);
    }

    // A hit with a commentary fragment unfolds that fragment, with a button leading on to the full
    // text. Without a fragment the full commentary is loaded into the card itself.
    if (m_hit.commentary) {
        addCommentaryToggle(box, col);
        if (m_expanded) {
            // Explained segments are preferred; the plain fragment is the fallback when there are
            // none.
            if (!m_hit.commentarySegments.isEmpty()) {
                auto *fragment = new ExplainedSegments(box);
                fragment->setObjectName(QStringLiteral("fragment_explained"));
                ExplainedSegments::Params params;
                params.question = m_query;
                params.target = m_hitTarget;
                params.chunk = m_hit.commentaryChunk;
                params.index = m_hit.commentaryChunk.value_or(0);
                params.segments = m_hit.commentarySegments;
                params.font = Theme::instance().font(14);
                QPointer<ResultCard> self(this);
                // The callback is handed to another widget, which may be waiting for deletion when
                // the card is already gone, hence the guarded pointer.
                params.onRefs = [self](const QList<RefTarget> &refs) {
                    if (self)
                        fireAndForget(self->openRefs(refs), "ResultCard");
                };
                params.legend = true;
                fragment->setParams(std::move(params));
                col->addWidget(fragment);
            } else {
                auto *fragment = plainLabel(*m_hit.commentary, box,
                                            QStringLiteral("fragment_text"));
                fragment->setFont(Theme::instance().font(14));
                fragment->setTextInteractionFlags(Qt::TextSelectableByMouse);
                col->addWidget(fragment);
            }
            auto *full = new QPushButton(loc(QStringLiteral("comment_full")), box);
            full->setObjectName(QStringLiteral("comment_full"));
            full->setAccessibleName(full->text());
            full->setProperty("variant", QStringLiteral("text"));
            full->setIcon(Icons::icon(QStringLiteral("unfold_more"),
                                      themeColor(Theme::Role::Primary), 18));
            full->setCursor(Qt::PointingHandCursor);
            connect(full, &QPushButton::clicked, this, [this] { openThread(true); });
            // The absolute alignment keeps the button on the left even in a right-to-left layout,
            // where a plain left alignment would be mirrored.
            col->addWidget(full, 0, Qt::AlignLeft | Qt::AlignAbsolute);
        }
    } else {
        if (m_hit.hasCommentary) {
            addCommentaryToggle(box, col);
            if (m_expanded)
                col->addWidget(fullCommentary(m_hitTarget, box));
        }
        // Independent of the commentary check above: a folded hit shows the hint with or without a
        // commentary button.
        if (!m_expanded && !m_wordMode) {
            auto *hint = smallLabel(loc(QStringLiteral("swipe_hint")), box,
                                    QStringLiteral("swipe_hint"));
            QFont f = hint->font();
            f.setItalic(true);
            hint->setFont(f);
            col->addWidget(hint);
        }
    }
}

// Needs m_moved to be set. The verse text comes from m_movedTexts; until it is there a progress
// bar stands in, and the rebuild at the end of loadMovedVerse() replaces it.
void ResultCard::movedBody(QWidget *box, QVBoxLayout *col)
{
    const auto text = m_movedTexts.constFind(m_moved->apiRef());
    if (text == m_movedTexts.cend()) {
        col->addWidget(thinProgress(box, QStringLiteral("moved_loading")));
    } else {
        auto *verse = new VerseText(box);
        verse->setObjectName(QStringLiteral("moved_verse"));
        verse->setBaseColor(themeColor(Theme::Role::OnSurface));
        verse->setLineHeight(1.5);
        verse->setVerse(*text, Theme::instance().font(16));
        col->addWidget(verse);
    }
    addCommentaryToggle(box, col);
    // The commentary is requested only once it is unfolded, so stepping through verses with it
    // folded loads nothing but their text.
    if (m_expanded)
        col->addWidget(fullCommentary(*m_moved, box));
}

// m_expanded is shared by the hit and the verses stepped to, so commentary left open stays open
// from verse to verse.
void ResultCard::addCommentaryToggle(QWidget *box, QVBoxLayout *col)
{
    auto *toggle = new QPushButton(loc(QStringLiteral("commentary_label")), box);
    toggle->setObjectName(QStringLiteral("commentary_label"));
    toggle->setAccessibleName(toggle->text());
    toggle->setProperty("variant", "text");
    // The expand arrow after the word; the layout places it with an absolute left alignment.
    toggle->setLayoutDirection(Qt::RightToLeft);
    toggle->setIcon(Icons::icon(m_expanded ? QStringLiteral("expand_less")
                                           : QStringLiteral("expand_more"),
                                themeColor(Theme::Role::Primary), 18));
    toggle->setCursor(Qt::PointingHandCursor);
    // The click leads to a rebuild that discards this very button while its signal is still being
    // handled; the deferred deletion there makes that possible.
    connect(toggle, &QPushButton::clicked, this, &ResultCard::toggleCommentary);
    col->addWidget(toggle, 0, Qt::AlignLeft | Qt::AlignAbsolute);
}

// Returns the widget for the present state of the load: progress, error or commentary. The first
// call for a verse starts the load, later ones read the entry in m_commentaries.
QWidget *ResultCard::fullCommentary(const RefTarget &target, QWidget *host)
{
    const QString key = target.apiRef();
    auto it = m_commentaries.find(key);
    if (it == m_commentaries.end()) {
        // The entry goes in before the request starts, so a rebuild during the wait finds it and
        // sends no second request.
        m_commentaries.insert(key, CommentaryLoad{});
        fireAndForget(loadCommentary(target), "ResultCard");
        // Looked up again because loadCommentary() writes to the same container, which may
        // invalidate an earlier iterator.
        it = m_commentaries.find(key);
    }
    if (it->state == Load::pending)
        return thinProgress(host, QStringLiteral("commentary_loading"));
    // A failed entry stays in the container, so later redraws show the error without asking again.
    if (it->state == Load::failed || !it->data)
        return smallLabel(loc(QStringLiteral("load_error")), host, QStringLiteral("load_error"),
                          Theme::Role::Error);
    auto *view = new CommentaryView(host);
    view->setObjectName(QStringLiteral("full_commentary"));
    view->setAccessibleDescription(key);
    CommentaryView::Params params;
    params.data = *it->data;
    params.question = m_query;
    params.target = target;
    QPointer<ResultCard> self(this);
    params.onRefs = [self](const QList<RefTarget> &refs) {
        if (self)
            fireAndForget(self->openRefs(refs), "ResultCard");
    };
    view->setParams(std::move(params));
    return view;
}

// The target is taken by value: a reference to the caller's *m_moved could dangle or change while
// the coroutine waits.
QCoro::Task<> ResultCard::loadCommentary(RefTarget target)
{
    QPointer<ResultCard> self(this);
    const QString key = target.apiRef();
    // The outcome is gathered in a local, so nothing of the card is touched until it is known to
    // exist still.
    CommentaryLoad done;
    try {
        auto awaited = BibleApi::instance().commentary(target, this);
        done.data = co_await std::move(awaited);
        done.state = Load::done;
    } catch (...) {
        done.state = Load::failed;
    }
    // Placed after the try block so that it covers a failed load as well as a finished one.
    if (!self)
        co_return;
    m_commentaries.insert(key, std::move(done));
    rebuild();
}

QCoro::Task<> ResultCard::loadMovedVerse(RefTarget target)
{
    QPointer<ResultCard> self(this);
    try {
        auto awaited2 = BibleApi::instance().verse(target, this);
        const VersePreview preview = co_await std::move(awaited2);
        if (!self)
            co_return;
        // The reply can hold several verses; their texts are joined with single spaces into one
        // paragraph.
        QStringList texts;
        for (const PreviewVerse &v : preview.verses)
            texts << v.text;
        m_movedTexts.insert(target.apiRef(), texts.join(QLatin1Char(' ')));
        // By now the reader may have stepped on. The text is kept for a return to the verse, but
        // the card is redrawn only if it still shows it.
        if (m_moved && m_moved->apiRef() == target.apiRef())
            rebuild();
    } catch (...) {
        // The progress bar stays in place of a verse that could not be loaded.
    }
}

// Steps one verse on from the verse on show. The step waits for its neighbour to be found, and
// m_moving admits only one at a time.
QCoro::Task<> ResultCard::move(int delta)
{
    if (m_moving)
        co_return;
    m_moving = true;
    // Shows the busy sign and disables the arrows before the wait begins.
    rebuild();
    QPointer<ResultCard> self(this);
    const RefTarget from = m_moved.value_or(m_hitTarget);
    std::optional<RefTarget> answer;
    try {
        auto awaited3 = BibleApi::instance().neighbor(from, delta, this);
        answer = co_await std::move(awaited3);
    } catch (...) {
        // A failure is treated like having no neighbour: the card stays where it is and offers the
        // arrows again.
        answer.reset();
    }
    if (!self)
        co_return;
    m_moving = false;
    if (answer) {
        m_offset += delta;
        // Arriving back at the hit ends the moved state. From the hit +1 gives an offset of 1; a
        // following -1 finds the hit again, so m_moved is emptied and the offset is 0.
        m_moved = *answer == m_hitTarget ? std::nullopt : answer;
        if (!m_moved)
            m_offset = 0;
    }
    // A text loaded earlier is reused. One that failed to load left no entry, so stepping onto its
    // verse again makes a new attempt.
    if (m_moved && !m_movedTexts.contains(m_moved->apiRef()))
        fireAndForget(loadMovedVerse(*m_moved), "ResultCard");
    rebuild();
    // Only a step that succeeded and ended away from the hit is felt and reported; the hit goes
    // along as the origin.
    if (answer && m_moved) {
        Haptics::light();
        fireAndForget(FeedbackApi::instance().send(m_query, *answer, FeedbackSignal::context,
                                                   m_hitTarget),
                      "ResultCard");
    }
}

// Returns to the hit without any request. Loaded texts and commentaries are kept, so stepping out
// again can reuse them.
void ResultCard::back()
{
    m_moved.reset();
    m_offset = 0;
    rebuild();
}

void ResultCard::toggleCommentary()
{
    m_expanded = !m_expanded;
    rebuild();
}

void ResultCard::openInReader()
{
    const RefTarget target = m_moved.value_or(m_hitTarget);
    // A target without a verse number is passed as verse 0.
    ReaderController::instance().open(ReaderPos{target.book(), target.chapter(),
                                                target.vs().value_or(0)},
                                      readerQuery());
}

// Opens a thread from the references chosen in the preview. A dismissed preview or an empty choice
// ends here with no thread and no feedback sent.
QCoro::Task<> ResultCard::openRefs(QList<RefTarget> refs)
{
    QPointer<ResultCard> self(this);
    auto awaited4 = showRefPreview(this, refs, m_query, std::nullopt);
    const auto chosen = co_await std::move(awaited4);
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    openThread(false, *chosen);
}

} // namespace lumora
