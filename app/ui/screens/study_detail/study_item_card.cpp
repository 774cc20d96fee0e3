/*
 * Builds, paints and handles input for one card of a study's item list, from a key holding the
 * item, its shown text, note and colour, the question and whether the commentary is open. The
 * child widgets are made once, during construction, and the painting code reads the same key
 * later. The card edits no study data itself: clicks, keys, swipes and drags end in signals for
 * its owner. Mouse input takes two routes: an event filter sees the drag handle and the note box
 * first, while the card's own handlers share the press and swipe state that painting also uses.
 */
#include "study_item_card.h"

#include "components/explained_segments.h"
#include "components/segments_text.h"
#include "components/verse_text.h"
#include "platform/localization.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Width in pixels of the colour bar at the card's left edge; the layout's left margin is derived
// from it, so the two change together.
constexpr int kBarWidth = 5;

QString kindIcon(const QString &kind)
{
    if (kind == QLatin1String("commentary"))
        return QStringLiteral("comment");
    if (kind == QLatin1String("note"))
        return QStringLiteral("sticky_note_2");
    if (kind == QLatin1String("draft"))
        return QStringLiteral("edit_note");
    if (kind == QLatin1String("doc"))
        return QStringLiteral("description");
    // Verses and any kind not named above end up here.
    return QStringLiteral("menu_book");
}

QToolButton *smallButton(const QString &name, const QString &icon, const QString &tipKey,
                         QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFixedSize(32, 32);
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(Icons::icon(icon, themeColor(Theme::Role::OnSurfaceVariant)));
    b->setToolTip(loc(tipKey));
    // The button has an icon and no text, so the tooltip also serves as the name read out by
    // screen readers.
    b->setAccessibleName(b->toolTip());
    return b;
}

// The item's note: a tinted box with a bar on its left, painted here rather than by a style
// sheet, which would cost every card a style of its own.
class NoteBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(path, themeColor(Theme::Role::SurfaceContainerHigh));
        // The bar has to come after the box fill, which would otherwise cover it.
        p.fillRect(QRect(0, 0, 3, height()), themeColor(Theme::Role::Primary));
    }
};

// Looks the colour up for the theme in force at the time of the call, so a repaint after a switch
// between light and dark picks the matching shade. fromRgba keeps the alpha of the stored value,
// which QColor's plain constructor from a QRgb would drop.
QColor barColor(int index)
{
    const auto brightness = Theme::instance().isDark() ? DraftColors::Brightness::Dark
                                                       : DraftColors::Brightness::Light;
    return QColor::fromRgba(DraftColors::of(brightness, index));
}

} // namespace

StudyItemCard::StudyItemCard(Key key, QWidget *parent)
    : QFrame(parent)
    , m_key(std::move(key))
{
    setObjectName(QStringLiteral("study_item"));
    // Strong focus lets both Tab and a click focus the card; without focus the shortcuts in
    // keyPressEvent would not reach it.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // build() reads m_key and not the parameter, which has been moved from by now.
    build();
}

// Fills the card from m_key, top to bottom: header row, body, commentary, note. Meant to run once
// per card, since it installs the layout and a widget takes only one.
void StudyItemCard::build()
{
    const StudyItem &item = m_key.item;
    const StudyEdit::Shown &shown = m_key.shown;
    const bool isNote = item.kind == QLatin1String("note");
    auto *column = new QVBoxLayout(this);
    // The left margin is 5 + 12 = 17 pixels, which keeps the content clear of the bar that
    // paintEvent draws there.
    column->setContentsMargins(kBarWidth + 12, 8, 8, 12);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(kindIcon(item.kind), 20, themeColor(Theme::Role::Primary)));
    header->addWidget(icon);
    QString label;
    if (isNote)
        label = loc(QStringLiteral("study_kind_note"));
    else if (item.kind == QLatin1String("commentary"))
        label = loc(QStringLiteral("draft_from_commentary"), {item.label()});
    else
        label = item.label();
    auto *title = new QLabel(label, this);
    title->setObjectName(QStringLiteral("study_item_label"));
    // Plain text keeps characters such as < from being read as markup.
    title->setTextFormat(Qt::PlainText);
    title->setFont(Theme::instance().font(14, QFont::DemiBold));
    title->setWordWrap(true);
    // The stretch gives the title all the spare width and so pushes the buttons and the handle to
    // the end of the row.
    header->addWidget(title, 1);
    if (item.ref) {
        auto *reader = smallButton(QStringLiteral("open_in_reader"), QStringLiteral("auto_stories"),
                                   QStringLiteral("open_in_reader"), this);
        connect(reader, &QToolButton::clicked, this, &StudyItemCard::readerRequested);
        header->addWidget(reader);
    }
    m_menu = smallButton(QStringLiteral("more"), QStringLiteral("more_vert"), QStringLiteral("more"),
                         this);
    // Sends the global position of the button's lower left corner, so that a menu opened there
    // hangs below it.
    connect(m_menu, &QToolButton::clicked, this,
            [this] { emit menuRequested(m_menu->mapToGlobal(m_menu->rect().bottomLeft())); });
    header->addWidget(m_menu);
    auto *handle = new QLabel(this);
    handle->setObjectName(QStringLiteral("study_drag"));
    handle->setPixmap(Icons::pixmap(QStringLiteral("drag_indicator"), 20,
                                    themeColor(Theme::Role::OnSurfaceVariant)));
    handle->setFixedSize(28, 32);
    handle->setAlignment(Qt::AlignCenter);
    handle->setCursor(Qt::SizeVerCursor);
    handle->setToolTip(loc(QStringLiteral("study_drag")));
    handle->setAccessibleName(handle->toolTip());
    // A QLabel has no signals for presses and moves, so eventFilter turns the handle's mouse
    // events into the drag signals.
    handle->installEventFilter(this);
    m_handle = handle;
    header->addWidget(handle);
    column->addLayout(header);

    // A note shows its own text; other kinds show the text from the key. When that is empty, only
    // a reference whose vs() tests false gets the whole-chapter line, and anything else goes
    // without a body.
    if (isNote) {
        auto *body = new QLabel(item.text, this);
        body->setObjectName(QStringLiteral("study_item_text"));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setFont(Theme::instance().font(16));
        column->addWidget(body);
    } else if (!shown.text.isEmpty()) {
        if (item.kind == QLatin1String("verse")) {
            auto *verse = new VerseText(this);
            verse->setObjectName(QStringLiteral("study_item_text"));
            verse->setVerse(shown.text, Theme::instance().font(15));
            column->addWidget(verse);
        } else {
            auto *quote = new QLabel(QStringLiteral("„") + StudyItems::plain(shown.text)
                                         + QStringLiteral("”"),
                                     this);
            quote->setObjectName(QStringLiteral("study_item_text"));
            quote->setTextFormat(Qt::PlainText);
            quote->setWordWrap(true);
            QFont font = Theme::instance().font(15);
            font.setItalic(true);
            quote->setFont(font);
            column->addWidget(quote);
        }
    } else if (item.ref && !item.ref->vs()) {
        auto *whole = new QLabel(loc(QStringLiteral("study_whole_chapter")), this);
        whole->setObjectName(QStringLiteral("study_whole_chapter"));
        whole->setFont(Theme::instance().font(12));
        QPalette muted = whole->palette();
        muted.setColor(QPalette::WindowText, themeColor(Theme::Role::OnSurfaceVariant));
        whole->setPalette(muted);
        column->addWidget(whole);
    }

    if (item.hasCommentary()) {
        auto *toggle = new QPushButton(loc(QStringLiteral("commentary_label")), this);
        toggle->setObjectName(QStringLiteral("commentary_label"));
        toggle->setProperty("variant", QStringLiteral("text"));
        toggle->setIcon(Icons::icon(m_key.expanded ? QStringLiteral("expand_less")
                                                   : QStringLiteral("expand_more"),
                                    themeColor(Theme::Role::Primary)));
        toggle->setCursor(Qt::PointingHandCursor);
        // The click only emits a signal; m_key.expanded stays as it is, so the section does not
        // open or close by this alone.
        connect(toggle, &QPushButton::clicked, this, &StudyItemCard::commentaryToggled);
        column->addWidget(toggle, 0, Qt::AlignLeft);
        if (m_key.expanded) {
            auto onRefs = [this](const QList<RefTarget> &refs) { emit refsTapped(refs); };
            // The explained form needs both a question and a reference, because it takes its
            // target verse from the reference. Lacking either, the segments are shown plainly;
            // taps on references reach refsTapped in both cases.
            if (!m_key.question.isEmpty() && item.ref) {
                auto *explained = new ExplainedSegments(this);
                explained->setObjectName(QStringLiteral("study_item_commentary"));
                ExplainedSegments::Params params;
                params.question = m_key.question;
                params.target = item.ref->anchorVerse();
                // An item without a chunk counts as chunk 0, and the same number serves as index:
                // chunk 3 gives 3 and 3, no chunk gives 0 and 0.
                params.chunk = item.chunk.value_or(0);
                params.index = item.chunk.value_or(0);
                params.segments = item.segments;
                params.font = Theme::instance().font(14);
                params.onRefs = onRefs;
                explained->setParams(params);
                column->addWidget(explained);
            } else {
                auto *plain = new SegmentsText(this);
                plain->setObjectName(QStringLiteral("study_item_commentary"));
                plain->setSegments(item.segments, Theme::instance().font(14), onRefs);
                column->addWidget(plain);
            }
        }
    }

    if (!shown.note.isEmpty()) {
        auto *box = new NoteBox(this);
        box->setObjectName(QStringLiteral("study_item_note_box"));
        box->setCursor(Qt::PointingHandCursor);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(10, 6, 8, 6);
        auto *note = new QLabel(shown.note, box);
        note->setObjectName(QStringLiteral("study_item_note_text"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setFont(Theme::instance().font(14, QFont::Medium));
        // The label lets the mouse through, so the box beneath receives the events and the filter
        // can compare their positions with the box's own rectangle.
        note->setAttribute(Qt::WA_TransparentForMouseEvents);
        boxLayout->addWidget(note);
        box->installEventFilter(this);
        m_noteBox = box;
        column->addWidget(box);
    }

    QString name = label;
    if (!shown.text.isEmpty())
        name += QStringLiteral(", ") + StudyItems::plain(shown.text);
    setAccessibleName(name);
    setAccessibleDescription(loc(QStringLiteral("study_drag")));
}

// Returning true consumes an event. For the handle this keeps a drag from also starting a swipe or
// a tap on the card; for the note box it keeps the release from also opening the item. Whatever is
// not consumed goes on to the base class.
bool StudyItemCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_handle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                // Drag positions are sent in global coordinates, so the receiver can map them to
                // any widget it likes.
                emit dragStarted(mouse->globalPosition().toPoint());
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // A move event reports no single button in button(), so the held ones are tested with
            // buttons().
            if (mouse->buttons() & Qt::LeftButton) {
                emit dragMoved(mouse->globalPosition().toPoint());
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                emit dragFinished(mouse->globalPosition().toPoint());
                return true;
            }
            break;
        }
        default:
            break;
        }
    } else if (watched == m_noteBox && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Qt keeps sending events to the widget that was pressed, even outside it, so the position
        // is checked: letting go beyond the box is no tap.
        if (mouse->button() == Qt::LeftButton && m_noteBox->rect().contains(mouse->position().toPoint())) {
            emit noteTapped();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void StudyItemCard::keyPressEvent(QKeyEvent *event)
{
    // Modifiers are compared for equality, so Alt+Shift+Up is not taken as a move and passes to
    // the base class.
    if (event->modifiers() == Qt::AltModifier
        && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        // This is a step, not a position: -1 for up, 1 for down. The card does not know its place
        // in the list and emits at either end too, so the receiver has to check the bounds.
        emit moveRequested(event->key() == Qt::Key_Up ? -1 : 1);
        return;
    }
    if (event->modifiers() == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            emit openRequested();
            return;
        case Qt::Key_Delete:
            emit removeRequested();
            return;
        case Qt::Key_Menu:
            // A key press has no pointer position, so the middle of the card stands in for it.
            emit menuRequested(mapToGlobal(rect().center()));
            return;
        default:
            break;
        }
    }
    QFrame::keyPressEvent(event);
}

void StudyItemCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressAt = event->position().toPoint();
        // Each press starts from zero, so no earlier pull can count towards this one.
        m_swipe = 0;
        setFocus(Qt::MouseFocusReason);
    }
    QFrame::mousePressEvent(event);
}

void StudyItemCard::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed) {
        // A pull towards the start beyond a few pixels is a swipe; it shows what it will do.
        const int pulled = m_pressAt.x() - event->position().toPoint().x();
        // Pressed at x = 200, a move to 150 gives a swipe of 50, while 195 gives 0, as does any
        // move to the right. Coming back to within 8 pixels cancels the swipe, and the release can
        // then count as a tap.
        m_swipe = pulled > 8 ? pulled : 0;
        update();
    }
    QFrame::mouseMoveEvent(event);
}

// Decides between remove, open and nothing, using the swipe from the last move. On a card 300
// pixels wide the limit is 100: a swipe of 101 removes, 9 to 100 does nothing, and 0 opens if the
// release is inside the card.
void StudyItemCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        // The swipe is copied and cleared before any signal goes out, so slots that run at once
        // find the card at rest, and no member is touched after an emit.
        const int swipe = m_swipe;
        m_swipe = 0;
        update();
        if (swipe > width() / 3) {
            emit removeRequested();
            return;
        }
        if (swipe == 0 && rect().contains(event->position().toPoint())) {
            emit openRequested();
            return;
        }
    }
    QFrame::mouseReleaseEvent(event);
}

void StudyItemCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the centre of a 1-pixel outline at 0.5, so it covers one whole
    // pixel instead of blurring over two.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    QColor fill = themeColor(Theme::Role::SurfaceContainerLow);
    // Free notes stand out from the material around them.
    if (m_key.item.kind == QLatin1String("note"))
        fill = mixColors(fill, themeColor(Theme::Role::TertiaryContainer), 0.55);
    p.fillPath(path, fill);
    p.setPen(QPen(hasFocus() ? themeColor(Theme::Role::Primary)
                             : themeColor(Theme::Role::OutlineVariant),
                  hasFocus() ? 2 : 1));
    p.drawPath(path);
    // Colours below 1 mean no bar. The clip makes the bar follow the rounded corners, and save and
    // restore keep it from affecting later drawing.
    if (m_key.shown.color >= 1) {
        p.save();
        p.setClipPath(path);
        p.fillRect(QRectF(0, 0, kBarWidth, height()), barColor(m_key.shown.color));
        p.restore();
    }
    if (m_swipe > 0) {
        // The pulled part: red with the delete icon, growing from the end.
        const int w = qMin(m_swipe, width());
        const QRect pulled(width() - w, 0, w, height());
        p.save();
        p.setClipPath(path);
        p.fillRect(pulled, themeColor(Theme::Role::Error));
        // The icon slides in with the pull and then stops: on a 300-pixel card a pull of 20 puts
        // it at x = 290, and from 44 on it stays at 266, ending 10 pixels before the edge.
        // Subtracting 12 centres its 24 pixels vertically.
        p.drawPixmap(QPoint(width() - qMin(w, 44) + 10, height() / 2 - 12),
                     Icons::pixmap(QStringLiteral("delete"), 24, themeColor(Theme::Role::OnError)));
        p.restore();
    }
}

} // namespace lumora
