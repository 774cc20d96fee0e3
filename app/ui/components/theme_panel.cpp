/*
 * Shows a theme as a card with two states: closed, with a title and a one-line preview, or open,
 * with a row for each reference. The constructor, setPanel(), toggle() and changes of look or
 * language run rebuild(), which throws away the body widget and makes a new one from m_panel and
 * m_open. The attention pulse is a chain: waitVisible() starts a polling timer, tick() measures
 * the card's place in the window and after a short delay starts the animation, and paintEvent()
 * reads its strength through glow(). Clicks arrive from the child buttons: the header toggles, and
 * a row starts the coroutine openItem(), which turns the references chosen in the preview into a
 * study thread.
 */
#include "theme_panel.h"

#include "platform/async.h"
#include "platform/localization.h"
#include "ref_preview_sheet.h"
#include "thread_opener.h"
#include "models/study_thread.h"
#include "services/search_log.h"
#include "theme/theme.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/layout_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace lumora {

namespace {

// A flat button that holds a layout of labels; they let the clicks through.
QPushButton *tapArea(const QString &name, QWidget *parent)
{
    // The hover colour is written into the style sheet once, so a change of look reaches it when
    // rebuild() makes the button again. HexArgb is needed because the plain colour name would drop
    // the 0.6 alpha.
    auto *button = new LayoutButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none;"
                                         " border-radius: 10px; text-align: left; padding: 0; }"
                                         "QPushButton:hover { background: %1; }")
                              .arg(withAlpha(themeColor(Theme::Role::SecondaryContainer), 0.6)
                                       .name(QColor::HexArgb)));
    return button;
}

QLabel *passive(QLabel *label)
{
    // A label lying on the button would otherwise be the widget under the pointer, and the button
    // would miss hover and clicks over its text. Plain text keeps markup characters in a title or
    // note literal. The background rule is appended, so a colour set before this call survives.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(label->styleSheet() + QStringLiteral(" background: transparent;"));
    return label;
}

QLabel *coloured(const QString &text, QWidget *parent, Theme::Role role, double px, int weight)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Theme::instance().font(px, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(role).name()));
    return passive(label);
}

} // namespace

ThemePanelCard::ThemePanelCard(ThemePanel panel, QString query, std::optional<qint64> logId,
                               QWidget *parent)
    : QWidget(parent)
    , m_panel(std::move(panel))
    , m_query(std::move(query))
    , m_logId(logId)
    , m_wait(new QTimer(this))
    , m_pulse(new QVariantAnimation(this))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("ThemePanelCard"));
    m_layout->setContentsMargins(14, 10, 14, 12);
    m_wait->setInterval(kTickMs);
    connect(m_wait, &QTimer::timeout, this, &ThemePanelCard::tick);
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(kPulseMs);
    // The animation's value is not stored here: each step asks for a repaint, and paintEvent()
    // fetches the current value itself.
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // By now the state has left Running, so this last repaint gets exactly 0.0 from glow() and
    // draws the frame at rest.
    connect(m_pulse, &QVariantAnimation::finished, this, [this] { update(); });
    // Colours and strings are fixed into the labels and pixmaps when they are made, so a new look
    // or language needs new widgets. m_open is kept, and an open card stays open.
    connect(&Theme::instance(), &Theme::changed, this, &ThemePanelCard::rebuild);
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &ThemePanelCard::rebuild);
    rebuild();
    waitVisible();
}

void ThemePanelCard::setPanel(ThemePanel panel, QString query, std::optional<qint64> logId)
{
    // Compared before the moves below overwrite the old values. With the same question and the
    // same theme id the card takes the new data and log id but stays open or closed as it was, and
    // no new wait begins.
    const bool fresh = query != m_query || panel.id != m_panel.id;
    m_panel = std::move(panel);
    m_query = std::move(query);
    m_logId = logId;
    if (fresh) {
        m_open = false;
        m_pulse->stop();
        m_pulse->setCurrentTime(0);
    }
    rebuild();
    if (fresh)
        waitVisible();
}

bool ThemePanelCard::isWaiting() const
{
    // False during the delay between the end of the wait and the start of the pulse, when
    // isPulsing() is false as well.
    return m_wait->isActive();
}

bool ThemePanelCard::isPulsing() const
{
    return m_pulse->state() == QAbstractAnimation::Running;
}

double ThemePanelCard::glowAt(double value)
{
    // For 0 to 1 the sine runs two full periods, and abs folds the negative halves upwards. The
    // result is 0 at 0, 0.25, 0.5, 0.75 and 1, and peaks at 1 for 0.125, 0.375, 0.625 and 0.875.
    return std::abs(std::sin(value * 2 * std::numbers::pi * 2));
}

double ThemePanelCard::glow() const
{
    // An animation stopped part way keeps its last value, so without the state check a card opened
    // in mid pulse would stay lit.
    return isPulsing() ? glowAt(m_pulse->currentValue().toDouble()) : 0.0;
}

bool ThemePanelCard::inView(int top, int height, int windowHeight)
{
    // With a height of 100 in a window 800 high, a top of 739 passes (739 + 60 = 799) and 740 does
    // not. A top of 0 fails too.
    return top > 0 && top + 0.6 * height < windowHeight;
}

QString ThemePanelCard::previewText(const ThemePanel &panel)
{
    // Five items with labels A to E give "A · B · C …", three give "A · B · C", and no items give
    // an empty string.
    QStringList labels;
    for (qsizetype i = 0; i < panel.items.size() && i < 3; ++i)
        labels << panel.items.at(i).label;
    QString text = labels.join(QStringLiteral(" · "));
    if (panel.items.size() > 3)
        text += QStringLiteral(" …");
    return text;
}

void ThemePanelCard::waitVisible()
{
    // Starting over also resets the tick count, so a new theme gets the full waiting time. The
    // first look comes one interval later, not at once.
    m_wait->stop();
    m_ticks = 0;
    m_wait->start();
}

void ThemePanelCard::tick()
{
    if (m_open) {
        m_wait->stop();
        return;
    }
    // Counted before the visibility tests, so time spent hidden or out of view uses up the wait as
    // well. Ticks 1 to 240 look at the position, and the 241st gives up, after about 120 seconds.
    if (++m_ticks > kMaxTicks) {
        m_wait->stop();
        return;
    }
    QWidget *top = window();
    // A card that is hidden, has no height yet or is itself the window has no place to measure;
    // the timer keeps running and asks again.
    if (!isVisible() || height() <= 0 || !top || top == this)
        return;
    // Measured against the window, so the value changes when a parent scrolls. Such a move sends
    // the card no move event of its own, and polling still notices it.
    const int y = mapTo(top, QPoint(0, 0)).y();
    if (!inView(y, height(), top->height()))
        return;
    m_wait->stop();
    // The card is the timer's context, so a shot still pending when it is destroyed is dropped.
    // m_open is tested again inside because the user may open the card during the delay.
    QTimer::singleShot(kPulseDelayMs, this, [this] {
        if (m_open)
            return;
        m_pulse->stop();
        m_pulse->start();
    });
}

void ThemePanelCard::toggle()
{
    // m_open still holds the old state here, so each opening is logged and a closing is not.
    if (!m_open)
        SearchLog::event(m_logId, QStringLiteral("theme_open"), m_panel.id);
    m_open = !m_open;
    m_pulse->stop();
    // An opened card never pulses again; the next tick would end the wait anyway.
    if (m_open)
        m_wait->stop();
    rebuild();
    // Stopping an animation part way emits no finished signal, so the repaint that removes the
    // glow is asked for here.
    update();
}

QCoro::Task<> ThemePanelCard::openItem(int index)
{
    if (index < 0 || index >= m_panel.items.size())
        co_return;
    const ThemeItem item = m_panel.items.at(index);
    SearchLog::event(m_logId, QStringLiteral("theme_ref"), m_panel.id, item.target.apiRef());
    // The card can be destroyed while the preview is open, so the guard is tested after the wait
    // and before any member is used.
    QPointer<ThemePanelCard> self(this);
    QList<RefTarget> refs;
    refs << item.target;
    auto awaited = showRefPreview(this, refs, m_query, std::nullopt);
    const auto chosen = co_await std::move(awaited);
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    // The first reference starts the thread and the others follow in order: for A, B, C it starts
    // at A, then goes to B and C. The isEmpty() test above is what makes constFirst() valid.
    const std::shared_ptr<StudyThread> thread = StudyThread::start(m_query, chosen->constFirst());
    for (qsizetype i = 1; i < chosen->size(); ++i)
        thread->goTo(chosen->at(i));
    ThreadOpener::open(this, thread, false);
}

void ThemePanelCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double g = glow();
    // A look without a container colour gives an invalid one; the secondary colour then stands in
    // for the fill.
    QColor container = themeColor(Theme::Role::SecondaryContainer);
    if (!container.isValid())
        container = themeColor(Theme::Role::Secondary);
    const QColor secondary = themeColor(Theme::Role::Secondary);
    // The fill's share of the strong colour stops at 0.8 while the border's reaches 1, so the
    // outline stays the stronger part at the peak.
    const QColor fill = mixColors(withAlpha(container, 0.35), container, g * 0.8);
    const QColor border = mixColors(withAlpha(secondary, 0.35), secondary, g);
    const double width = 1 + 1.5 * g;
    // A pen draws half its width on either side of the path, so the box is inset by that half to
    // keep the stroke inside the widget. The width runs from 1 to 2.5, which makes the inset 0.5
    // to 1.25.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    p.fillPath(path, fill);
    p.setPen(QPen(border, width));
    p.drawPath(path);
}

void ThemePanelCard::rebuild()
{
    if (m_body) {
        // This may run inside a click on the header that sits in the old body, so deletion waits
        // for the event loop. Hiding and unparenting take the old body out of the layout at once,
        // and the two never show together.
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto *col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    col->addWidget(header(m_body));
    if (m_open) {
        for (int i = 0; i < m_panel.items.size(); ++i)
            col->addWidget(itemRow(i, m_body));
        auto *hint = coloured(loc(QStringLiteral("theme_panel_hint")), m_body,
                              Theme::Role::OnSurfaceVariant, 12, QFont::Normal);
        hint->setObjectName(QStringLiteral("theme_panel_hint"));
        hint->setWordWrap(true);
        col->addSpacing(4);
        col->addWidget(hint);
    }
    m_layout->addWidget(m_body);
}

QWidget *ThemePanelCard::header(QWidget *host)
{
    auto *button = tapArea(QStringLiteral("theme_panel_header"), host);
    // The button has no text of its own, only labels laid over it, so assistive tools need the
    // name set here.
    button->setAccessibleName(m_panel.title);
    button->setAccessibleDescription(loc(QStringLiteral("theme_panel_label")));
    connect(button, &QPushButton::clicked, this, &ThemePanelCard::toggle);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(10);
    auto *hub = passive(new QLabel(button));
    hub->setPixmap(Icons::pixmap(QStringLiteral("hub"), 24, themeColor(Theme::Role::Secondary)));
    row->addWidget(hub, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *label = coloured(loc(QStringLiteral("theme_panel_label")).toUpper(), button,
                           Theme::Role::Secondary, 11, QFont::DemiBold);
    QFont spaced = label->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(spaced);
    texts->addWidget(label);
    auto *title = coloured(m_panel.title, button, Theme::Role::OnSurface, 16, QFont::DemiBold);
    title->setObjectName(QStringLiteral("theme_panel_title"));
    title->setWordWrap(true);
    texts->addWidget(title);
    if (m_open && !m_panel.section.isEmpty()) {
        auto *section = coloured(m_panel.section, button, Theme::Role::OnSurfaceVariant, 13,
                                 QFont::Normal);
        section->setObjectName(QStringLiteral("theme_panel_section"));
        section->setWordWrap(true);
        texts->addWidget(section);
    }
    // Once the card is open the rows carry these labels, so the preview is left out.
    if (!m_open) {
        auto *preview = new ElidedLabel(
            locCount(QStringLiteral("theme_panel_preview"), m_panel.items.size(),
                     {QString::number(m_panel.items.size()), previewText(m_panel)}),
            1, button);
        preview->setObjectName(QStringLiteral("theme_panel_preview"));
        preview->setFont(Theme::instance().font(13));
        preview->setColor(themeColor(Theme::Role::OnSurfaceVariant));
        // Set by hand because this label does not go through passive(); without it the preview
        // would keep clicks from the header.
        preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(preview);
    }
    row->addLayout(texts, 1);
    auto *arrow = passive(new QLabel(button));
    arrow->setPixmap(Icons::pixmap(m_open ? QStringLiteral("expand_less")
                                          : QStringLiteral("expand_more"),
                                   24, themeColor(Theme::Role::OnSurfaceVariant)));
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    return button;
}

QWidget *ThemePanelCard::itemRow(int index, QWidget *host)
{
    // The reference serves only while the row is built. The click handler keeps the index instead,
    // and openItem() looks the item up and checks the range again.
    const ThemeItem &item = m_panel.items.at(index);
    auto *button = tapArea(QStringLiteral("theme_item_%1").arg(index), host);
    button->setAccessibleName(item.label);
    connect(button, &QPushButton::clicked, this,
            [this, index] { fireAndForget(openItem(index), "ThemePanelCard"); });
    auto *col = new QVBoxLayout(button);
    // The left margin lines the row up with the header's texts: 4 margin + 24 icon + 10 spacing =
    // 38.
    col->setContentsMargins(38, 6, 8, 6);
    col->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    if (item.star) {
        auto *star = passive(new QLabel(button));
        star->setObjectName(QStringLiteral("theme_item_star"));
        star->setPixmap(Icons::pixmap(QStringLiteral("star"), 16, themeColor(Theme::Role::Tertiary)));
        top->addWidget(star);
    }
    auto *label = coloured(item.label, button, Theme::Role::Primary, 14, QFont::DemiBold);
    label->setObjectName(QStringLiteral("theme_item_label"));
    top->addWidget(label);
    if (item.inResults) {
        // Not made passive like the star: a widget transparent for mouse events is never under the
        // pointer and would not show its tooltip.
        auto *check = new QLabel(button);
        check->setObjectName(QStringLiteral("theme_in_results"));
        check->setPixmap(Icons::pixmap(QStringLiteral("check_circle"), 16,
                                       themeColor(Theme::Role::Secondary)));
        check->setToolTip(loc(QStringLiteral("theme_in_results")));
        check->setAccessibleName(check->toolTip());
        top->addWidget(check);
    }
    top->addStretch(1);
    col->addLayout(top);
    // The note and the text are both optional; a row with neither is just its label line.
    if (!item.note.isEmpty()) {
        auto *note = coloured(item.note, button, Theme::Role::OnSurfaceVariant, 13, QFont::Normal);
        note->setObjectName(QStringLiteral("theme_item_note"));
        QFont f = note->font();
        f.setItalic(true);
        note->setFont(f);
        note->setWordWrap(true);
        col->addWidget(note);
    }
    if (!item.text.isEmpty()) {
        auto *text = new ElidedLabel(item.text, 2, button);
        text->setObjectName(QStringLiteral("theme_item_text"));
        text->setFont(Theme::instance().font(13));
        text->setColor(themeColor(Theme::Role::OnSurface));
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        col->addWidget(text);
    }
    return button;
}

} // namespace lumora
