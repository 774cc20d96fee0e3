/*
 * Lays out a verse's commentary as a column of chunk widgets and lets the reader switch between
 * the focused chunk alone and the whole text. setParams stores the input and chooses the starting
 * mode, setFull changes the mode, and both go through rebuild, which discards the old widgets and
 * makes new ones with makeChunk. The toggle button calls setFull again, so a click leads back into
 * rebuild. The list m_chunks pairs chunk indexes with the widgets now on screen, and chunkWidget
 * reads it to find the one to scroll to.
 */
#include "commentary_view.h"

#include "explained_segments.h"
#include "platform/localization.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace lumora {

namespace {

// The chunk that answered the question, framed while all the others are shown too.
class FocusFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Fills the rounded shape first, then clips to it, so the 3 pixel bar down the left edge
    // follows the rounded corners instead of sticking out of them.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = themeColor(Theme::Role::PrimaryContainer);
        fill.setAlphaF(0.35f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, fill);
        p.setClipPath(path);
        p.fillRect(QRect(0, 0, 3, height()), themeColor(Theme::Role::Primary));
    }
};

QFont bodyFont()
{
    return Theme::instance().font(14);
}

} // namespace

// Sets up only an empty column; the content comes with the first setParams.
CommentaryView::CommentaryView(QWidget *parent)
    : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
}

// The mode is chosen again only for different data or when no chunk is on screen. Otherwise the
// reader's own choice of full or short survives, for example when only the callbacks change.
void CommentaryView::setParams(Params params)
{
    // Compared before the move below overwrites the old data.
    const bool newData = !(params.data == m_params.data);
    m_params = std::move(params);
    if (newData || m_chunks.isEmpty())
        m_full = !m_params.focus.has_value() || m_params.startFull;
    rebuild();
}

void CommentaryView::setFull(bool full)
{
    if (m_full == full)
        return;
    m_full = full;
    rebuild();
    // Only a switch to full with a focus scrolls: the chunks placed above the focused one may have
    // pushed it out of sight.
    if (m_full && m_params.focus) {
        // After the next frame, when the chunk has its place.
        QTimer::singleShot(0, this, [this] {
            QWidget *w = chunkWidget(*m_params.focus);
            if (!w)
                return;
            // The reader came for that chunk: whatever scrolls around the view brings it in,
            // once the longer text has its place.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // Stops at the nearest enclosing scroll area, leaving a margin of 24 above and below
            // the chunk. Without such an area the signal is still sent.
            for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
                if (auto *area = qobject_cast<QScrollArea *>(up)) {
                    area->ensureWidgetVisible(w, 0, 24);
                    break;
                }
            }
            emit focusedChunkShown(w);
        });
    }
}

// Finds a chunk by its own index, not by its position in the column; null when that chunk is not
// shown.
QWidget *CommentaryView::chunkWidget(int index) const
{
    for (const auto &[i, w] : m_chunks)
        if (i == index)
            return w;
    return nullptr;
}

void CommentaryView::rebuild()
{
    // The layout gives up ownership of an item it hands out, so the item is deleted here. The
    // widget goes later, because the toggle's own click may be what is running this.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_chunks.clear();
    m_toggle = nullptr;

    if (m_params.data.chunks.isEmpty()) {
        auto *none = new QLabel(loc(QStringLiteral("no_commentary")), this);
        none->setObjectName(QStringLiteral("no_commentary"));
        none->setProperty("role", QStringLiteral("body"));
        m_layout->addWidget(none);
        return;
    }
    // In short mode only the focused chunk gets a widget. It is framed only in full mode, where it
    // has to stand out among the others.
    for (const CommentaryChunk &chunk : m_params.data.chunks) {
        const bool focused = m_params.focus && *m_params.focus == chunk.index;
        if (!m_full && !focused)
            continue;
        QWidget *w = makeChunk(chunk, focused && m_full);
        m_layout->addWidget(w);
        m_chunks.append({chunk.index, w});
    }
    // The toggle needs a focus to shrink to and a second chunk to reveal. With five chunks and a
    // focus on one, the short mode shows that one and the full mode shows five.
    if (m_params.focus && m_params.data.chunks.size() > 1) {
        m_toggle = new QPushButton(this);
        m_toggle->setProperty("variant", QStringLiteral("text"));
        const QString key = m_full ? LKEY("comment_less") : LKEY("comment_full");
        m_toggle->setObjectName(key);
        m_toggle->setText(loc(key));
        m_toggle->setIcon(Icons::icon(m_full ? QStringLiteral("unfold_less") : QStringLiteral("unfold_more"),
                                      themeColor(Theme::Role::Primary), 18));
        connect(m_toggle, &QPushButton::clicked, this, [this] { setFull(!m_full); });
        m_layout->addWidget(m_toggle, 0, Qt::AlignLeft);
    }
}

QWidget *CommentaryView::makeChunk(const CommentaryChunk &chunk, bool framed)
{
    QWidget *box = framed ? new FocusFrame(this) : new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    // The left margin of 13 is the 3 pixel bar of the frame plus the same 10 used on the other
    // sides.
    layout->setContentsMargins(framed ? 13 : 0, framed ? 10 : 0, framed ? 10 : 0, framed ? 10 : 0);
    layout->setSpacing(4);
    if (framed) {
        auto *label = new QLabel(loc(QStringLiteral("relevant_fragment")), box);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                 .arg(themeColor(Theme::Role::Primary).name())
                                 .arg(qRound(Theme::instance().scaled(12))));
        layout->addWidget(label);
    }
    if (chunk.heading && !chunk.heading->contains(QStringLiteral(" · "))) {
        // Shown when some segment does not already begin with it.
        bool anyOther = false;
        for (const Segment &s : chunk.segments) {
            QString t = s.t();
            while (!t.isEmpty() && t.front().isSpace())
                t.remove(0, 1);
            anyOther = anyOther || !t.startsWith(*chunk.heading);
        }
        // With the heading "Light", segments "Light shines" and " Light again" hide it, as leading
        // spaces are ignored; one more segment "He said" brings it back. A chunk without segments
        // gets no heading.
        if (anyOther) {
            auto *heading = new QLabel(*chunk.heading, box);
            heading->setWordWrap(true);
            heading->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                                       .arg(themeColor(Theme::Role::OnSurfaceVariant).name()));
            layout->addWidget(heading);
        }
    }
    // Needs a question that is not blank. With a focus only that chunk takes this path and the
    // others stay plain text; without a focus every chunk takes it.
    const bool explain = m_params.question && !m_params.question->trimmed().isEmpty()
                         && (!m_params.focus || *m_params.focus == chunk.index);
    if (explain) {
        auto *view = new ExplainedSegments(box);
        view->setParams({*m_params.question, m_params.target, m_params.focus, chunk.index,
                         chunk.segments, bodyFont(), m_params.onRefs, m_params.isVisited, false});
        view->text()->setLineHeight(1.6);
        if (m_params.selectable)
            view->text()->setSelectable(true, m_params.menuExtras);
        layout->addWidget(view);
    } else {
        auto *view = new SegmentsText(box);
        view->setLineHeight(1.6);
        view->setSegments(chunk.segments, bodyFont(), m_params.onRefs, m_params.isVisited);
        if (m_params.selectable)
            view->setSelectable(true, m_params.menuExtras);
        layout->addWidget(view);
    }
    return box;
}

} // namespace lumora
