#include "mark_answer_button.h"

#include "platform/async.h"
#include "platform/localization.h"
#include "services/feedback_api.h"
#include "theme/theme.h"
#include "widgets/icons.h"
#include "widgets/snackbar.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace lumora {

namespace {

constexpr int kIconSize = 20;

// The icon font has only the filled pin; the outlined one is its contour, drawn once per
// colour (a list of hits has a pin on every card).
QIcon outlinedPin(const QColor &color)
{
    static QHash<QRgb, QIcon> drawn;
    if (const auto it = drawn.constFind(color.rgba()); it != drawn.cend())
        return *it;
    const qreal dpr = 2.0;
    QPixmap pixmap(QSize(kIconSize, kIconSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path = Icons::path(QStringLiteral("push_pin"), kIconSize);
    const QRectF box = path.boundingRect();
    path.translate((kIconSize - box.width()) / 2 - box.left(),
                   (kIconSize - box.height()) / 2 - box.top());
    p.setPen(QPen(color, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.end();
    const QIcon icon(pixmap);
    drawn.insert(color.rgba(), icon);
    return icon;
}

} // namespace

MarkAnswerButton::MarkAnswerButton(QString query, RefTarget target,
                                   std::optional<RefTarget> from, QWidget *parent)
    : QToolButton(parent)
    , m_query(std::move(query))
    , m_target(std::move(target))
    , m_from(std::move(from))
{
    setObjectName(QStringLiteral("mark_answer"));
    setCheckable(true);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(kIconSize, kIconSize));
    connect(this, &QToolButton::clicked, this, &MarkAnswerButton::press);
    connect(&Theme::instance(), &Theme::changed, this, &MarkAnswerButton::redraw);
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &MarkAnswerButton::redraw);
    refresh();
}

void MarkAnswerButton::setQuery(QString query)
{
    if (query == m_query)
        return;
    m_query = std::move(query);
    refresh();
}

void MarkAnswerButton::setTarget(RefTarget target)
{
    const bool same = target == m_target;
    m_target = std::move(target);
    // A new label alone changes nothing about the mark.
    if (!same)
        refresh();
}

bool MarkAnswerButton::applies() const
{
    return !m_query.trimmed().isEmpty() && m_target.vs().has_value();
}

void MarkAnswerButton::refresh()
{
    // An answer still on its way belongs to the old question or verse.
    ++m_generation;
    m_mark.reset();
    // Only undo our own hiding: showing a widget that has no parent yet would open a window.
    if (!applies()) {
        hide();
        m_hidden = true;
    } else if (m_hidden) {
        m_hidden = false;
        show();
    }
    if (applies())
        m_mark = FeedbackApi::instance().cachedMark(m_query, m_target);
    // Asked when the button is first drawn: a list of hits would otherwise send one request
    // per card, most of them scrolled out of sight, while the list is being shown.
    m_askWhenDrawn = applies() && !m_mark;
    redraw();
}

void MarkAnswerButton::paintEvent(QPaintEvent *event)
{
    if (m_askWhenDrawn) {
        m_askWhenDrawn = false;
        // Not from inside the paint: the request starts on the next turn of the event loop.
        QMetaObject::invokeMethod(this, &MarkAnswerButton::ask, Qt::QueuedConnection);
    }
    QToolButton::paintEvent(event);
}

void MarkAnswerButton::ask()
{
    const int generation = m_generation;
    fireAndForget(
        [self = QPointer(this), generation, query = m_query, target = m_target]() -> QCoro::Task<> {
            auto awaited = FeedbackApi::instance().isMarked(query, target);
            const bool marked = co_await std::move(awaited);
            if (self && self->m_generation == generation)
                self->take(marked);
        },
        "MarkAnswerButton");
}

void MarkAnswerButton::take(bool mark)
{
    m_mark = mark;
    redraw();
    emit markChanged();
}

void MarkAnswerButton::redraw()
{
    const bool marked = m_mark.value_or(false);
    setEnabled(m_mark.has_value());
    setChecked(marked);
    const QString tip = loc(marked ? QStringLiteral("answer_marked") : QStringLiteral("mark_answer"));
    setToolTip(tip);
    setAccessibleName(tip);
    const QColor primary = Theme::instance().color(Theme::Role::Primary);
    const QColor plain = Theme::instance().color(Theme::Role::OnSurfaceVariant);
    setIcon(marked ? Icons::icon(QStringLiteral("push_pin"), primary, kIconSize)
                   : outlinedPin(plain));
}

void MarkAnswerButton::press()
{
    if (!m_mark) {
        redraw();
        return;
    }
    const bool mark = !*m_mark;
    take(mark);
    fireAndForget(
        [self = QPointer(this), query = m_query, target = m_target, from = m_from,
         mark]() -> QCoro::Task<> {
            co_await FeedbackApi::instance().setMarked(query, target, mark, from);
            if (!self)
                co_return;
            Snackbar::show(self->window(),
                           loc(mark ? QStringLiteral("marked_answer")
                                    : QStringLiteral("unmarked_answer")),
                           std::chrono::milliseconds(3000));
        },
        "MarkAnswerButton");
}

} // namespace lumora
