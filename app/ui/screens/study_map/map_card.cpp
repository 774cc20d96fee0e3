/*
 * Lays out and draws one card of a map, and turns mouse and key events on it into calls on the
 * caller's hooks. setLook stores the texts and the frame, and relayout turns them into lines and
 * bars placed around (0, 0), which paint then draws as they are. When zoomed out, paint has
 * layoutCompact build a second set of larger lines, kept until the next setLook. setBadge hangs a
 * child pill under the card, placed by the card's height. A drag is only reported: nothing here
 * moves the card itself.
 */
#include "map_card.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextLayout>

#include <utility>

namespace lumora {

namespace {

constexpr double kPadding = 12;
constexpr double kGap = 6;
constexpr double kBarWidth = 2;
constexpr double kBarGap = 8;
// From the card's bottom edge to the middle of the pill. The pill reaches 11 up from its middle,
// so 1 unit stays free between the two.
constexpr double kBadgeGap = 12;
// Below this scale a card shows its compact form, its text this many times larger.
constexpr double kCompactBelow = 0.7;
constexpr double kCompactGrowth = 1.8;

// The pill under a card that has children; a tap folds or unfolds the branch.
class MapBadge : public QGraphicsItem
{
public:
    MapBadge(MapCard *card, std::function<void()> tapped)
        : QGraphicsItem(card)
        , m_tapped(std::move(tapped))
    {
        setCursor(Qt::PointingHandCursor);
        setAcceptedMouseButtons(Qt::LeftButton);
    }

    void set(const QString &text, const QColor &fill, const QColor &ink, QFont font)
    {
        // The scene finds items by their bounding rectangles, so it has to be told before m_rect
        // changes.
        prepareGeometryChange();
        m_text = text;
        m_fill = fill;
        m_ink = ink;
        m_font = std::move(font);
        // At least 30 wide: a text 10 wide would give 26 and is raised to 30, one 24 wide gives
        // 40. The rectangle is centred on (0, 0), so setPos places the middle of the pill.
        const double w = std::max(30.0, QFontMetricsF(m_font).horizontalAdvance(text) + 16);
        m_rect = QRectF(-w / 2, -11, w, 22);
        update();
    }

    QRectF boundingRect() const override { return m_rect.adjusted(-1, -1, 1, 1); }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(m_ink, 1));
        p->setBrush(m_fill);
        p->drawRoundedRect(m_rect, 11, 11);
        p->setFont(m_font);
        p->drawText(m_rect, Qt::AlignCenter, m_text);
    }

protected:
    // Accepting the press makes the pill the mouse grabber, so the release arrives here too. The
    // base class would ignore it, and the press would go on to the card.
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override
    {
        // A press that leaves the pill before the release is no tap.
        if (m_rect.contains(event->pos()) && m_tapped)
            m_tapped();
    }

private:
    std::function<void()> m_tapped;
    QString m_text;
    QColor m_fill;
    QColor m_ink;
    QFont m_font;
    QRectF m_rect;
};

// The text wrapped to `width`, at most `maxLines` lines, the last one cut with an ellipsis
// when the text goes on.
QStringList wrap(const QString &text, const QFont &font, double width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line takes all the text that is left, not just its own share, so the
        // ellipsis appears only when that rest is too wide. With maxLines 3, two lines stay as
        // wrapped and the third gets the remainder, its line breaks turned into spaces.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // A space left at the wrap point would count in the width that centring measures.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

// `hooks` is kept as a pointer and read on each event, so it must not be null and must outlive the
// card. Single functions in it may be empty.
MapCard::MapCard(QString id, const Hooks *hooks, QGraphicsItem *parent)
    : QGraphicsItem(parent)
    , m_id(std::move(id))
    , m_hooks(hooks)
{
    // Without the focusable flag no key events would arrive; without the selectable one
    // setSelected in relayout would have no effect.
    setFlags(ItemIsFocusable | ItemIsSelectable);
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::OpenHandCursor);
    // Panning moves cached pictures of the cards instead of drawing their text again.
    setCacheMode(DeviceCoordinateCache);
}

void MapCard::setLook(CardLook look)
{
    m_look = std::move(look);
    relayout();
}

void MapCard::relayout()
{
    prepareGeometryChange();
    m_lines.clear();
    m_decorations.clear();
    // A width of 210 leaves 186 for the text, or 176 beside an accent bar.
    const double inner = m_look.width - 2 * kPadding;
    double y = kPadding;
    bool first = true;
    for (const CardText &run : std::as_const(m_look.texts)) {
        // An empty run takes no room at all: its gap, separator and bar are skipped with it.
        if (run.text.isEmpty())
            continue;
        if (!first)
            y += kGap;
        if (run.separator.isValid()) {
            m_decorations.append({QRectF(kPadding, y, inner, 1), run.separator});
            y += 1 + kGap;
        }
        first = false;
        const double indent = run.bar.isValid() ? kBarWidth + kBarGap : 0;
        const QFontMetricsF metrics(run.font);
        const double step = metrics.lineSpacing() * run.lineHeight;
        const QStringList lines = wrap(run.text, run.font, inner - indent, run.maxLines);
        const double top = y;
        for (const QString &text : lines) {
            double x = kPadding + indent;
            if (run.align & Qt::AlignHCenter)
                x = (m_look.width - metrics.horizontalAdvance(text)) / 2;
            // The spare height of a line is split evenly above and below the glyphs: with a step
            // of 24, a height of 20 and an ascent of 15, the baseline is at y + 2 + 15.
            const double baseline = y + (step - metrics.height()) / 2 + metrics.ascent();
            m_lines.append({text, QPointF(x, baseline), run.font, run.color});
            y += step;
        }
        // Added after the lines, because only now is it known how far down they reach.
        if (run.bar.isValid())
            m_decorations.append({QRectF(kPadding, top, kBarWidth, y - top), run.bar});
    }
    y += kPadding;
    // A card without any text still gets a height of 44.
    m_size = QSizeF(m_look.width, std::max(y, 2 * kPadding + 20));
    // Lines and decorations were laid out from the top left; the card is centred on (0, 0).
    const QPointF origin(-m_size.width() / 2, -m_size.height() / 2);
    for (Line &line : m_lines)
        line.baseline += origin;
    // Laid out when first drawn zoomed out.
    m_compact.clear();
    m_compactReady = false;
    for (Decoration &d : m_decorations)
        d.rect.translate(origin);
    // The pill hangs from the bottom edge, which may just have moved.
    if (m_badge)
        m_badge->setPos(0, m_size.height() / 2 + kBadgeGap);
    setSelected(m_look.selected);
    update();
}

void MapCard::layoutCompact()
{
    // Zoomed out, the card's own text would be a few pixels high: it shows fewer, larger
    // lines in the same box instead, so that the map stays readable as a whole.
    m_compact.clear();
    // Set even if no line fits, so that paint does not repeat the attempt each time.
    m_compactReady = true;
    const double inner = m_look.width - 2 * kPadding;
    const double bottom = m_size.height() - kPadding;
    double y = kPadding;
    for (const CardText &run : std::as_const(m_look.texts)) {
        if (run.text.isEmpty())
            continue;
        QFont font = run.font;
        // pixelSize() is -1 for a font sized in points; such a font counts as 12 here and becomes
        // 22 (21.6 rounded).
        font.setPixelSize(qRound(std::max(font.pixelSize(), 12) * kCompactGrowth));
        if (m_compact.isEmpty())
            font.setWeight(QFont::Bold);
        const QFontMetricsF metrics(font);
        const double step = metrics.lineSpacing();
        // Whole lines only: on a card 90 high the first run has 66 units, which at a step of 26 is
        // room for 2. Once a run has no room, the later ones are dropped as well.
        const int room = int((bottom - y) / step);
        if (room < 1)
            break;
        const QStringList lines = wrap(run.text.simplified(), font, inner, std::min(room, 3));
        for (const QString &text : lines) {
            double x = kPadding;
            if (run.align & Qt::AlignHCenter)
                x = (m_look.width - metrics.horizontalAdvance(text)) / 2;
            m_compact.append({text,
                              QPointF(x, y + metrics.ascent())
                                  - QPointF(m_size.width() / 2, m_size.height() / 2),
                              font, run.color});
            y += step;
        }
        y += kGap;
    }
}

void MapCard::setBadge(const QString &text, const QColor &fill, const QColor &ink)
{
    m_badgeText = text;
    if (text.isEmpty()) {
        delete m_badge;
        m_badge = nullptr;
        return;
    }
    if (!m_badge)
        m_badge = new MapBadge(this, [this] {
            if (m_hooks->badgeTapped)
                m_hooks->badgeTapped(m_id);
        });
    // The font is that of the first laid out line, so setLook should come before this call. A
    // later setLook moves the pill but leaves its font and colours.
    QFont font = m_lines.isEmpty() ? QApplication::font() : m_lines.first().font;
    font.setBold(true);
    // The cast holds because m_badge is only ever given a MapBadge, just above.
    static_cast<MapBadge *>(m_badge)->set(text, fill, ink, font);
    m_badge->setPos(0, m_size.height() / 2 + kBadgeGap);
}

// Reads the lines of the full form whatever the zoom, so text cut by maxLines ends in its ellipsis
// here too. The badge's text is not part of it.
QString MapCard::spokenText() const
{
    QStringList parts;
    for (const Line &line : m_lines)
        parts.append(line.text);
    return parts.join(QLatin1Char(' '));
}

QRectF MapCard::boundingRect() const
{
    // Room for the border and the shadow below.
    return QRectF(QPointF(-m_size.width() / 2, -m_size.height() / 2), m_size)
        .adjusted(-8, -8, 8, 14);
}

// Hit testing uses this outline, so a press on the shadow or outside a rounded corner misses the
// card.
QPainterPath MapCard::shape() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(-m_size.width() / 2, -m_size.height() / 2), m_size),
                        m_look.radius, m_look.radius);
    return path;
}

void MapCard::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(-m_size.width() / 2, -m_size.height() / 2), m_size);
    const double r = m_look.radius;
    // A soft shadow two units down: a few widening, fading outlines.
    const int blur = m_look.selected ? 12 : 5;
    const double strength = m_look.selected ? 0.35 : 0.18;
    p->setPen(Qt::NoPen);
    const int layers = blur / 2;
    // The strength is divided among the layers, which overlap and add up next to the card: 6
    // layers of alpha 14 when selected, 2 of alpha 22 otherwise.
    p->setBrush(QColor(0, 0, 0, int(255 * strength / layers)));
    for (int i = layers; i >= 1; --i) {
        const double grow = i;
        p->drawRoundedRect(box.translated(0, 2).adjusted(-grow, -grow, grow, grow), r + grow,
                           r + grow);
    }
    p->setBrush(m_look.fill);
    p->setPen(QPen(m_look.border, m_look.borderWidth));
    // The pen straddles its outline; moving that in by half the pen's width keeps the border
    // inside the box.
    const double inset = m_look.borderWidth / 2;
    p->drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), r, r);
    p->setPen(Qt::NoPen);
    // Bars and separators are placed for the full lines and would not match the compact ones.
    if (QStyleOptionGraphicsItem::levelOfDetailFromTransform(p->worldTransform()) >= kCompactBelow)
        for (const Decoration &d : std::as_const(m_decorations))
            p->fillRect(d.rect, d.color);
    const bool compact
        = QStyleOptionGraphicsItem::levelOfDetailFromTransform(p->worldTransform()) < kCompactBelow;
    if (compact && !m_compactReady)
        layoutCompact();
    for (const Line &line : std::as_const(compact ? m_compact : m_lines)) {
        p->setFont(line.font);
        p->setPen(line.color);
        p->drawText(line.baseline, line.text);
    }
}

void MapCard::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    m_pressed = true;
    m_dragging = false;
    m_pressScene = event->scenePos();
    m_lastScene = event->scenePos();
    event->accept();
}

void MapCard::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_pressed)
        return;
    if (!m_dragging) {
        // Measured in screen pixels, so that the same hand movement starts a drag at any zoom.
        const QPoint moved = event->screenPos() - event->buttonDownScreenPos(Qt::LeftButton);
        if (moved.manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragging = true;
        setCursor(Qt::ClosedHandCursor);
        if (m_hooks->dragStarted)
            m_hooks->dragStarted(m_id);
    }
    // m_lastScene is still the press position on the first report, so the distance used up by the
    // threshold is included: pressed at x 100 and recognised at 112, the first delta is 12, and a
    // move on to 115 adds 3.
    const QPointF delta = event->scenePos() - m_lastScene;
    m_lastScene = event->scenePos();
    if (m_hooks->dragged)
        m_hooks->dragged(m_id, delta);
}

void MapCard::mouseReleaseEvent(QGraphicsSceneMouseEvent *)
{
    // Kept aside because the state is reset before the hooks run: isDragging() is already false
    // inside dragEnded.
    const bool wasDragging = m_dragging;
    m_pressed = false;
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    // The hooks may rebuild the map; nothing of this card is touched after them.
    if (wasDragging) {
        if (m_hooks->dragEnded)
            m_hooks->dragEnded(m_id);
    } else if (m_hooks->tapped) {
        m_hooks->tapped(m_id);
    }
}

void MapCard::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        if (m_hooks->tapped)
            m_hooks->tapped(m_id);
        return;
    }
    // Both keys call the same hook as a tap on the pill, so either one toggles; without a badge
    // they fall through to ignore().
    if ((key == Qt::Key_Minus || key == Qt::Key_Plus)
        && event->modifiers().testFlag(Qt::AltModifier) && m_badge) {
        if (m_hooks->badgeTapped)
            m_hooks->badgeTapped(m_id);
        return;
    }
    event->ignore();
}

void MapCard::focusInEvent(QFocusEvent *event)
{
    QGraphicsItem::focusInEvent(event);
    // Walking the cards with Tab brings each into view; a card pressed is already there.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        ensureVisible(boundingRect(), 40, 40);
    // Called for focus gained in any way, by mouse or from code as well as with Tab.
    if (m_hooks->focused)
        m_hooks->focused(m_id);
}

} // namespace lumora
