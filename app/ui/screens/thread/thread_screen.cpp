/*
 * Shows one step of a study thread at a time, with the path to it as a band of chips, and lets the
 * user look at neighbouring verses without adding them to the thread. The thread holds the steps
 * and signals its changes, and onThreadChanged redraws from them, while the peeked verse and its
 * offset live in the screen alone. Dialogs and requests run as coroutines, so code after a wait
 * checks a QPointer to the screen before touching its members. The thread is shared by pointer and
 * can outlive the screen.
 */
#include "thread_screen.h"

#include "context_bar.h"
#include "step_view.h"

#include "components/ref_preview_sheet.h"
#include "components/relevance_dot.h"
#include "components/study_picker.h"
#include "components/thread_opener.h"
#include "components/thread_sheets.h"
#include "components/verse_swipe.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/bible_api.h"
#include "services/feedback_api.h"
#include "services/thread_store.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/icons.h"
#include "widgets/snackbar.h"
#include "widgets/title_bar.h"

#include <QAction>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Unscaled height; the constructor passes it through the theme's scaling before fixing the band to
// it.
constexpr int kBandHeight = 52;

// Formats the peek distance for the "back to" label: 2 gives "+2" and -1 gives "-1", since
// QString::number already writes the minus sign.
QString signedOffset(int offset)
{
    return offset > 0 ? QStringLiteral("+%1").arg(offset) : QString::number(offset);
}

// Sets no icon or text. buildTitle() fills those in on each redraw, so that they follow the
// language and the saved state.
QToolButton *actionButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The map icon with the number of steps on a small badge.
QIcon mapIcon(int steps)
{
    // Drawn at twice the logical size, so 28x28 becomes 56x56 real pixels; setDevicePixelRatio
    // lets the drawing below keep using logical coordinates.
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(28, 28) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(0, 4, Icons::pixmap(QStringLiteral("account_tree"), 22,
                                     themeColor(Theme::Role::OnSurface)));
    const QString text = steps > 99 ? QStringLiteral("99+") : QString::number(steps);
    QFont font = Theme::instance().font(9, QFont::Bold);
    font.setPixelSize(9);
    p.setFont(font);
    // The badge grows with its text but never gets narrower than its height of 14, so a single
    // digit sits in a circle. It is anchored to the right edge: at width 14 it starts at x = 14.
    const int w = qMax(14, QFontMetrics(font).horizontalAdvance(text) + 6);
    const QRectF badge(28 - w, 0, w, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(themeColor(Theme::Role::Primary));
    p.drawRoundedRect(badge, 7, 7);
    p.setPen(themeColor(Theme::Role::OnPrimary));
    p.drawText(badge, Qt::AlignCenter, text);
    return QIcon(pixmap);
}

// The compact verse shown at the top while the verse has scrolled out of view.
class MiniVerseBar : public QFrame
{
public:
    // Takes a callback instead of offering a signal, because the class has no Q_OBJECT macro and
    // so cannot declare one.
    MiniVerseBar(std::function<void()> tapped, QWidget *parent)
        : QFrame(parent)
        , m_tapped(std::move(tapped))
    {
        setObjectName(QStringLiteral("mini_verse"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A press that is dragged off the bar and released outside it does not count as a tap.
        if (rect().contains(event->position().toPoint()) && m_tapped)
            m_tapped();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), withAlpha(themeColor(Theme::Role::PrimaryContainer), 0.3));
    }

private:
    std::function<void()> m_tapped;
};

} // namespace

// Builds the fixed frame once: title bar, band, mini verse, peek slot and scrolling list. What
// depends on the thread is filled in by redraw(), which therefore has to come after all these
// widgets exist.
ThreadScreen::ThreadScreen(std::shared_ptr<StudyThread> thread, bool showFullCommentary,
                           QWidget *parent)
    : QWidget(parent)
    , m_thread(std::move(thread))
    , m_showFullCommentary(showFullCommentary)
{
    setObjectName(QStringLiteral("ThreadScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_title = new TitleBar(this);
    m_back = new QPushButton(m_title);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setProperty("variant", QStringLiteral("text"));
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_title->setLeading(m_back);
    connect(m_back, &QPushButton::clicked, this, [this] { goBack(); });
    m_mapButton = actionButton(QStringLiteral("thread_map"), m_title);
    connect(m_mapButton, &QToolButton::clicked, this,
            [this] { fireAndForget(openMap(), "ThreadScreen"); });
    m_title->addAction(m_mapButton);
    m_studyButton = actionButton(QStringLiteral("study_add_to"), m_title);
    connect(m_studyButton, &QToolButton::clicked, this,
            [this] { fireAndForget(addThreadToStudy(this, m_thread), "ThreadScreen"); });
    m_title->addAction(m_studyButton);
    m_saveButton = actionButton(QStringLiteral("thread_save"), m_title);
    connect(m_saveButton, &QToolButton::clicked, this,
            [this] { fireAndForget(saveThread(), "ThreadScreen"); });
    m_title->addAction(m_saveButton);
    layout->addWidget(m_title);

    m_band = new QScrollArea(this);
    m_band->setObjectName(QStringLiteral("step_band"));
    m_band->setFrameShape(QFrame::NoFrame);
    m_band->setFixedHeight(qRound(Theme::instance().scaled(kBandHeight)));
    m_band->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_band->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_band->setWidgetResizable(true);
    m_band->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_band);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("color: %1; background: %1;")
                               .arg(themeColor(Theme::Role::OutlineVariant).name()));
    layout->addWidget(divider);

    // A tap scrolls the list back to the top in 300 ms. m_list is created further down, which is
    // fine because the lambda reads it only when tapped. As the verse card comes back into view,
    // onScroll() hides the bar again.
    auto *mini = new MiniVerseBar([this] {
        auto *animation = new QPropertyAnimation(m_list->verticalScrollBar(), "value", this);
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }, this);
    m_miniVerse = mini;
    auto *miniRow = new QHBoxLayout(mini);
    miniRow->setContentsMargins(16, 6, 16, 6);
    m_miniText = new QLabel(mini);
    m_miniText->setObjectName(QStringLiteral("mini_verse_text"));
    m_miniText->setWordWrap(true);
    m_miniText->setTextFormat(Qt::RichText);
    miniRow->addWidget(m_miniText, 1);
    m_miniVerse->hide();
    layout->addWidget(m_miniVerse);

    m_peekSlot = new QWidget(this);
    auto *peekLayout = new QVBoxLayout(m_peekSlot);
    peekLayout->setContentsMargins(12, 8, 12, 0);
    layout->addWidget(m_peekSlot);

    // The callbacks handed to other widgets hold a QPointer rather than a bare this, so a call
    // that arrives after the screen is gone does nothing.
    QPointer<ThreadScreen> self(this);
    auto *swipe = new VerseSwipe(
        [self] {
            if (self)
                fireAndForget(self->move(+1), "ThreadScreen");
        },
        [self] {
            if (self)
                fireAndForget(self->move(-1), "ThreadScreen");
        },
        this);
    swipe->setObjectName(QStringLiteral("step_swipe"));
    // Alt+Left is the page's back action here; the previous verse stays on the bar, the
    // context menu and swiping.
    if (auto *prev = swipe->findChild<QAction *>(QStringLiteral("prev_verse")))
        prev->setShortcut(QKeySequence());
    m_list = new QScrollArea(swipe);
    m_list->setObjectName(QStringLiteral("step_list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *listContent = new QWidget;
    m_listLayout = new QVBoxLayout(listContent);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_list->setWidget(listContent);
    swipe->setChild(m_list);
    layout->addWidget(swipe, 1);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &ThreadScreen::onScroll);

    // Lets the page itself take the focus by click or Tab, so keyPressEvent() also gets the back
    // keys when no control inside it is focused.
    setFocusPolicy(Qt::StrongFocus);

    connect(m_thread.get(), &StudyThread::changed, this, &ThreadScreen::onThreadChanged);
    connect(&Localization::instance(), &Localization::languageChanged, this, &ThreadScreen::redraw);
    // Recorded before the first redraw, so that a later change signal for this same step, such as
    // a new note, is not taken for a move to another step.
    m_shownNodeId = m_thread->currentId();
    redraw();
    scrollBandToEnd();
    refreshRelevance();
}

// Cut the connection by hand: members are destroyed before the QObject base does its own
// disconnecting, and a change signal in between would reach a half-destroyed screen.
ThreadScreen::~ThreadScreen()
{
    disconnect(m_thread.get(), nullptr, this, nullptr);
}

// The screen is created without a parent and handed to the navigator, which puts it on show; the
// returned pointer does not own it.
ThreadScreen *ThreadScreen::open(QWidget *context, std::shared_ptr<StudyThread> thread,
                                 bool showFullCommentary)
{
    auto *screen = new ThreadScreen(std::move(thread), showFullCommentary);
    AppNavigator::push(context, screen);
    return screen;
}

// Registers open() as a plain callback, so code that knows only ThreadOpener can open a thread
// without including this screen's header.
void ThreadScreen::registerOpener()
{
    ThreadOpener::set([](QWidget *context, std::shared_ptr<StudyThread> thread, bool full) {
        open(context, std::move(thread), full);
    });
}

// An unsaved thread shows a general localized title; its own title appears once it has been saved.
QString ThreadScreen::titleText() const
{
    return m_thread->saved() ? m_thread->title() : loc(QStringLiteral("thread_title"));
}

// Tells a change of step from a change within the step. A new step drops the peek and the mini
// verse before the redraw and goes back to the top; anything else, such as a note or fresh
// relevance, is redrawn with the reading position left alone.
void ThreadScreen::onThreadChanged()
{
    if (m_thread->currentId() != m_shownNodeId) {
        m_shownNodeId = m_thread->currentId();
        m_showMiniVerse = false;
        m_peek.reset();
        m_peekOffset = 0;
        redraw();
        m_list->verticalScrollBar()->setValue(0);
        scrollBandToEnd();
        return;
    }
    redraw();
}

// Rebuilds everything that depends on the state and can be called at any time. The title, band and
// peek bar are made anew, but showStep() keeps the current view if it still fits, so the loaded
// texts survive.
void ThreadScreen::redraw()
{
    buildTitle();
    buildBand();
    buildPeekBar();
    showStep();
    m_miniVerse->setVisible(m_showMiniVerse);
}

void ThreadScreen::buildTitle()
{
    const QString title = titleText();
    QLabel *label = m_title->titleLabel();
    // The room for the title is the page width less 210 for the buttons, with a floor of 120: a
    // width of 400 leaves 190, while 300 would leave 90 and gets 120. The tooltip carries the
    // uncut title.
    label->setText(label->fontMetrics().elidedText(title, Qt::ElideRight,
                                                   qMax(120, width() - 210)));
    label->setToolTip(title);
    m_back->setIcon(Icons::icon(QStringLiteral("arrow_back"), themeColor(Theme::Role::OnSurface)));
    m_back->setToolTip(loc(QStringLiteral("back")));
    m_back->setAccessibleName(loc(QStringLiteral("back")));
    const int steps = int(m_thread->allNodes().size());
    // With a single step there is nothing to navigate, so the map button appears from the second
    // step on.
    m_mapButton->setVisible(steps > 1);
    m_mapButton->setIcon(mapIcon(steps));
    m_mapButton->setIconSize(QSize(28, 28));
    m_mapButton->setToolTip(loc(QStringLiteral("thread_map")));
    m_mapButton->setAccessibleName(loc(QStringLiteral("thread_map")) + QStringLiteral(", ")
                                   + QString::number(steps));
    const bool saved = m_thread->saved();
    m_studyButton->setIcon(Icons::icon(QStringLiteral("library_add"),
                                       themeColor(Theme::Role::OnSurfaceVariant)));
    m_studyButton->setToolTip(loc(QStringLiteral("study_add_to")));
    m_studyButton->setAccessibleName(m_studyButton->toolTip());
    m_saveButton->setIcon(Icons::icon(saved ? QStringLiteral("bookmark")
                                            : QStringLiteral("bookmark_add"),
                                      themeColor(saved ? Theme::Role::Primary
                                                       : Theme::Role::OnSurface)));
    const QString tip = loc(saved ? LKEY("thread_rename") : LKEY("thread_save"));
    m_saveButton->setToolTip(tip);
    m_saveButton->setAccessibleName(tip);
}

// Draws the path to the current step, not the whole tree; other branches are reached through the
// map. The strip is built complete before it replaces the old one.
void ThreadScreen::buildBand()
{
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(4);
    const QList<ThreadNode> path = m_thread->pathTo(m_thread->currentId());
    const QString stepWord = loc(QStringLiteral("step"));
    for (qsizetype i = 0; i < path.size(); ++i) {
        const ThreadNode &node = path.at(i);
        if (i > 0) {
            auto *chevron = new QLabel(strip);
            chevron->setPixmap(Icons::pixmap(QStringLiteral("chevron_right"), 18,
                                             themeColor(Theme::Role::Outline)));
            row->addWidget(chevron);
        }
        const bool current = node.id == m_thread->currentId();
        const Relevance relevance = m_thread->relevanceOf(node.ref);
        auto *chip = new QPushButton(node.ref.label(), strip);
        chip->setObjectName(QStringLiteral("step_chip_%1").arg(i + 1));
        chip->setProperty("variant", QStringLiteral("chip"));
        chip->setProperty("active", current);
        chip->setCursor(current ? Qt::ArrowCursor : Qt::PointingHandCursor);
        // A step of unknown relevance gets no dot. The "departe" level is drawn as a hollow ring
        // and the others are filled, so the difference does not rest on colour alone.
        if (relevance != Relevance::necunoscut) {
            const QColor dot = RelevanceDot::color(this, relevance);
            QPixmap pixmap(QSize(10, 10) * 2);
            pixmap.setDevicePixelRatio(2);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(dot, 1.5));
            p.setBrush(relevance == Relevance::departe ? QBrush(Qt::NoBrush) : QBrush(dot));
            // The circle is 8 wide in a 10 wide icon; the margin of 1 leaves room for the outer
            // half of the 1.5 pen, which is 0.75.
            p.drawEllipse(QRectF(1, 1, 8, 8));
            p.end();
            chip->setIcon(QIcon(pixmap));
            chip->setIconSize(QSize(10, 10));
        }
        // The dot is invisible to a screen reader, so the relevance is added in words after the
        // step number and the verse.
        QString spoken = stepWord + QLatin1Char(' ') + QString::number(i + 1)
                         + QStringLiteral(": ") + node.ref.label();
        if (relevance != Relevance::necunoscut)
            spoken += QStringLiteral(", ") + RelevanceDot::text(relevance);
        chip->setAccessibleName(spoken);
        if (!current) {
            // Copy the id: node refers into the local path list, which is gone by the time the
            // chip is clicked.
            const int id = node.id;
            connect(chip, &QPushButton::clicked, this, [this, id] { m_thread->jumpTo(id); });
        }
        row->addWidget(chip);
    }
    row->addStretch(1);
    // Read the position before the old strip is taken out, as the scroll range depends on it.
    // takeWidget() passes ownership to the caller, hence the delete.
    const int keep = m_band->horizontalScrollBar()->value();
    delete m_band->takeWidget();
    m_band->setWidget(strip);
    m_band->horizontalScrollBar()->setValue(keep);
}

// Empties the slot and, during a peek, fills it with a new bar. move() calls this directly after
// setting m_moving, so that the bar is built with the current value of the flag.
void ThreadScreen::buildPeekBar()
{
    QLayout *layout = m_peekSlot->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Deleted later rather than at once, because the rebuild may have been started by a
            // button of this very bar whose click is still being handled. Hiding it first keeps
            // the old bar from showing until then.
            w->deleteLater();
        }
        delete item;
    }
    m_peekSlot->setVisible(m_peek.has_value());
    if (!m_peek)
        return;
    auto *add = new QToolButton;
    add->setObjectName(QStringLiteral("add_to_thread"));
    add->setAutoRaise(true);
    add->setIcon(Icons::icon(QStringLiteral("playlist_add"), themeColor(Theme::Role::Primary), 22));
    add->setIconSize(QSize(22, 22));
    add->setToolTip(loc(QStringLiteral("add_to_thread")));
    add->setAccessibleName(loc(QStringLiteral("add_to_thread")));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QToolButton::clicked, this, [this] { peekToThread(); });
    QPointer<ThreadScreen> self(this);
    auto *bar = new ContextBar(
        loc(QStringLiteral("back_to"), {m_thread->current().ref.label(), signedOffset(m_peekOffset)}),
        [self] {
            if (self) {
                self->endPeek();
                self->redraw();
            }
        },
        [self] {
            if (self)
                fireAndForget(self->move(-1), "ThreadScreen");
        },
        [self] {
            if (self)
                fireAndForget(self->move(+1), "ThreadScreen");
        },
        add, m_moving, m_peekSlot);
    layout->addWidget(bar);
}

// Puts the peeked verse, or else the current step, into the list. A peek gets only the query and
// the step it was reached from; note, relevance and highlighted chunk belong to steps.
void ThreadScreen::showStep()
{
    const ThreadNode &node = m_thread->current();
    const RefTarget ref = m_peek.value_or(node.ref);
    StepView::Info info;
    info.query = m_thread->query();
    if (m_peek) {
        info.from = node.ref;
    } else {
        info.chunk = node.highlightChunk;
        info.relevance = m_thread->relevanceOf(node.ref);
        info.mutual = m_thread->isMutual(node.ref);
        if (const auto note = m_thread->noteOf(node.id))
            info.note = note->text;
        // Mention only an earlier step. On step 5, a match with step 2 is shown as "2"; on step 2,
        // a match with step 5 is dropped.
        if (const auto earlier = m_thread->visitedBefore(node.ref, node.id);
            earlier && earlier->id < node.id)
            info.visitedBefore = loc(QStringLiteral("visited_before"),
                                     {QString::number(earlier->id)});
        // Full commentary applies only to the root of the thread, the one step without a parent.
        info.fullCommentary = !node.parent && m_showFullCommentary;
    }
    // The same step (or the same peeked verse) keeps its view and its loaded texts.
    if (m_stepView && m_stepView->isPeek() == m_peek.has_value() && m_stepView->ref() == ref
        && (m_peek || m_stepView->property("nodeId").toInt() == node.id)) {
        m_stepView->setInfo(std::move(info));
        return;
    }
    // The old view stays in the layout until the event loop deletes it; hidden, it takes up no
    // space beside the new one.
    if (m_stepView) {
        m_stepView->hide();
        m_stepView->deleteLater();
    }
    QPointer<ThreadScreen> self(this);
    StepView::Actions actions;
    // Without this callback a peek has no note to edit, as notes are stored by step id.
    if (!m_peek) {
        const int id = node.id;
        actions.editNote = [self, id] {
            if (self)
                fireAndForget(self->editNote(id), "ThreadScreen");
        };
    }
    actions.openRefs = [self](const QList<RefTarget> &refs) {
        if (self)
            fireAndForget(self->openRef(refs), "ThreadScreen");
    };
    actions.citedBy = [self](const RefTarget &target) {
        if (self)
            fireAndForget(self->openCitedBy(target), "ThreadScreen");
    };
    // The view holds the thread weakly, so its callback does not prolong the thread's life; once
    // the thread is gone, verses count as not visited.
    const std::weak_ptr<StudyThread> weak = m_thread;
    actions.isVisited = [weak](const RefTarget &target) {
        const auto thread = weak.lock();
        return thread && thread->isVisited(target);
    };
    m_stepView = new StepView(ref, m_peek.has_value(), std::move(info), std::move(actions),
                              m_list->widget());
    m_stepView->setProperty("nodeId", node.id);
    // The verse card exists only after loading, and its arrival need not move the scroll bar, so
    // the mini verse is checked again here.
    connect(m_stepView, &StepView::loaded, this, &ThreadScreen::onScroll);
    m_listLayout->addWidget(m_stepView);
}

void ThreadScreen::onScroll()
{
    bool show = false;
    if (m_stepView && m_stepView->verseCard()) {
        QWidget *card = m_stepView->verseCard();
        // The lower edge of the card in viewport coordinates, negative once the card is wholly
        // above the view. A card ending at 216 in the content gives 0 when scrolled by 216 and
        // still counts as visible; at 217 it gives -1 and the bar appears.
        const QPoint bottom = card->mapTo(m_list->viewport(), QPoint(0, card->height()));
        show = bottom.y() < 0;
    }
    // Scrolling calls this for each new value, so the text is set only when the bar is about to
    // change between hidden and shown.
    if (show == m_showMiniVerse)
        return;
    m_showMiniVerse = show;
    if (show) {
        const QString label = m_thread->current().ref.label();
        m_miniText->setText(
            QStringLiteral("<span style=\"color:%1; font-weight:600\">%2</span>&nbsp;&nbsp;%3")
                .arg(themeColor(Theme::Role::Primary).name(), label.toHtmlEscaped(),
                     m_stepView->plainVerse().toHtmlEscaped()));
        // Two lines of text at most, with 2 pixels to spare; longer verses are cut off.
        m_miniText->setMaximumHeight(m_miniText->fontMetrics().lineSpacing() * 2 + 2);
        m_miniVerse->setAccessibleName(label + QStringLiteral(" — ")
                                       + loc(QStringLiteral("scroll_to_verse")));
    }
    m_miniVerse->setVisible(show);
}

// Clears the state without drawing. Callers must follow it with a redraw or with a change of step
// on the thread.
void ThreadScreen::endPeek()
{
    m_peek.reset();
    m_peekOffset = 0;
}

void ThreadScreen::scrollBandToEnd()
{
    QPointer<ThreadScreen> self(this);
    // Waits for the next turn of the event loop, so that the new strip can be laid out first;
    // bar->maximum() read right now could still belong to the old path.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        QScrollBar *bar = self->m_band->horizontalScrollBar();
        auto *animation = new QPropertyAnimation(bar, "value", self);
        animation->setDuration(250);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Peeks one verse on from what is shown, leaving the thread as it is. From the current step, two
// moves of +1 give offset 2; a following -1 gives 1, and one more lands on the step itself and
// ends the peek.
QCoro::Task<> ThreadScreen::move(int delta)
{
    // One request at a time: a second swipe during the wait would start from the same base verse
    // and count its offset twice.
    if (m_moving)
        co_return;
    m_moving = true;
    buildPeekBar();
    QPointer<ThreadScreen> self(this);
    const RefTarget current = m_thread->current().ref;
    const RefTarget base = m_peek.value_or(current);
    std::optional<RefTarget> answer;
    try {
        auto asked = BibleApi::instance().neighbor(base, delta, this);
        answer = co_await std::move(asked);
    } catch (...) {
        // A failed request is treated like a missing neighbour: verse and offset stay as they
        // were, and the redraw below only restores the bar.
        answer.reset();
    }
    if (!self)
        co_return;
    // Cleared before the redraw, so that the rebuilt bar no longer gets the busy flag.
    m_moving = false;
    if (answer) {
        m_peekOffset += delta;
        if (*answer == current)
            endPeek();
        else
            m_peek = answer;
        m_showMiniVerse = false;
    }
    redraw();
    m_list->verticalScrollBar()->setValue(0);
    // Feedback is sent only while a neighbour is on show, not on coming back to the step itself.
    if (answer && m_peek)
        fireAndForget(FeedbackApi::instance().send(m_thread->query(), *m_peek,
                                                   FeedbackSignal::context, current),
                      "ThreadScreen");
}

// Turns the peeked verse into a step. It is copied first, since endPeek() empties the optional
// that holds it.
void ThreadScreen::peekToThread()
{
    if (!m_peek)
        return;
    const RefTarget target = *m_peek;
    endPeek();
    m_thread->goTo(target);
    fireAndForget(FeedbackApi::instance().send(m_thread->query(), target, FeedbackSignal::thread),
                  "ThreadScreen");
    refreshRelevance();
}

// Previews the references and adds the chosen ones as steps. The list is taken by value because
// the coroutine still needs its own copy after the caller has returned.
QCoro::Task<> ThreadScreen::openRef(QList<RefTarget> refs)
{
    if (refs.isEmpty())
        co_return;
    QPointer<ThreadScreen> self(this);
    std::optional<QString> visitedNote;
    // The "visited before" note looks only at the first reference of the list.
    if (const auto earlier = m_thread->visitedBefore(refs.first(), m_thread->currentId()))
        visitedNote = loc(QStringLiteral("visited_before"), {QString::number(earlier->id)});
    auto shown = showRefPreview(this, refs, m_thread->query(), visitedNote);
    const std::optional<QList<RefTarget>> chosen = co_await std::move(shown);
    if (self)
        setFocus(); // back from the sheet, the back keys reach the page again
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    // References opened from a peek should follow the verse they were read in, so that verse is
    // added first. With B peeked and C and D chosen, goTo() runs for B, C and D in that order.
    if (m_peek) {
        const RefTarget peeked = *m_peek;
        endPeek();
        m_thread->goTo(peeked);
    }
    for (const RefTarget &target : *chosen)
        m_thread->goTo(target);
    // Asked once after the loop, so several new steps share a single request.
    refreshRelevance();
}

// The verse picked from the sheet goes through openRef() as a list of one, so it is previewed
// before it becomes a step and gets the same handling of a peek.
QCoro::Task<> ThreadScreen::openCitedBy(RefTarget ref)
{
    QPointer<ThreadScreen> self(this);
    const std::weak_ptr<StudyThread> weak = m_thread;
    auto shown = showCitedBy(this, ref, [weak](const RefTarget &target) {
        const auto thread = weak.lock();
        return thread && thread->isVisited(target);
    });
    const std::optional<RefTarget> chosen = co_await std::move(shown);
    if (self)
        setFocus(); // back from the sheet, the back keys reach the page again
    if (!self || !chosen)
        co_return;
    QList<RefTarget> refs{*chosen};
    auto opened = openRef(refs);
    co_await std::move(opened);
}

// Closing the editor without a result leaves the note untouched. The node pointer is used only
// before the first wait, since the thread may change during it; afterwards the id is used.
QCoro::Task<> ThreadScreen::editNote(int id)
{
    const ThreadNode *node = m_thread->node(id);
    if (!node)
        co_return;
    QPointer<ThreadScreen> self(this);
    const std::shared_ptr<StudyThread> thread = m_thread;
    const std::optional<StepNote> note = thread->noteOf(id);
    auto shown = showNoteEditor(this, node->ref.label(), note ? note->text : QString());
    const std::optional<QString> text = co_await std::move(shown);
    if (self)
        setFocus(); // back from the sheet, the back keys reach the page again
    if (!self || !text)
        co_return;
    thread->setNote(id, *text);
    // The first note saves the thread.
    if (!thread->saved()) {
        auto saving = ThreadStore::instance().save(thread);
        // Nothing follows that touches the screen, so no further check is needed; the local shared
        // pointer keeps the thread alive until the save is done.
        co_await std::move(saving);
    }
}

// Serves both the first save and a later rename. The dialog starts from the stored title, or from
// the thread's own title() if none is stored.
QCoro::Task<> ThreadScreen::saveThread()
{
    QPointer<ThreadScreen> self(this);
    const std::shared_ptr<StudyThread> thread = m_thread;
    const QString proposed = thread->storedTitle().isEmpty() ? thread->title()
                                                             : thread->storedTitle();
    auto shown = showThreadNameDialog(this, proposed);
    const std::optional<QString> text = co_await std::move(shown);
    if (self)
        setFocus(); // back from the sheet, the back keys reach the page again
    if (!self || !text)
        co_return;
    // Must be read before saving, because the message is meant for the first save and not for a
    // rename.
    const bool wasSaved = thread->saved();
    auto saving = ThreadStore::instance().save(thread, *text);
    co_await std::move(saving);
    if (!self)
        co_return;
    redraw();
    if (!wasSaved)
        Snackbar::show(this, loc(QStringLiteral("thread_saved")));
}

QCoro::Task<> ThreadScreen::openMap()
{
    QPointer<ThreadScreen> self(this);
    auto shown = showThreadMap(this, m_thread);
    co_await std::move(shown);
    if (self)
        setFocus();
}

void ThreadScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    buildTitle(); // the title is cut to the new width
}

void ThreadScreen::keyPressEvent(QKeyEvent *event)
{
    // The usual back keys; they reach the page from whichever of its controls has the focus.
    const bool back = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back
                      || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
    if (back) {
        goBack();
        return;
    }
    // Other keys take the default path, including a plain Left or one with more modifiers than
    // Alt, as the comparison is exact.
    QWidget::keyPressEvent(event);
}

// Undoes one level per call: first the peek, then the step up to its parent, and at the root the
// page itself. The result is true only when the page was popped.
bool ThreadScreen::goBack()
{
    if (m_peek) {
        endPeek();
        redraw();
        return false;
    }
    if (m_thread->canGoUp()) {
        m_thread->goUp();
        return false;
    }
    AppNavigator::pop(this);
    return true;
}

// Relevance is measured against the query, so a thread without one sends no request. Called at the
// start and after steps are added from this screen.
void ThreadScreen::refreshRelevance()
{
    if (!m_thread->query().isEmpty())
        fireAndForget(askRelevance(), "ThreadScreen");
}

// Asks about all targets of the thread together, so the answer covers the whole tree and not just
// the visible path. If the screen has gone by then, the answer is dropped.
QCoro::Task<> ThreadScreen::askRelevance()
{
    QPointer<ThreadScreen> self(this);
    const std::shared_ptr<StudyThread> thread = m_thread;
    auto asked = BibleApi::instance().relevance(thread->query(), thread->root(),
                                                thread->allTargets(), this);
    const std::optional<RelevanceResult> result = co_await std::move(asked);
    if (!self)
        co_return;
    thread->setRelevance(result);
}

} // namespace lumora
