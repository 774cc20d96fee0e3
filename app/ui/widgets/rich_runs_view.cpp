#include "rich_runs_view.h"

#include "theme/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace lumora {

QTextCharFormat TextRun::format(const QColor &fallback) const
{
    QTextCharFormat f;
    f.setForeground(color.isValid() ? color : fallback);
    if (background.isValid())
        f.setBackground(background);
    if (weight > 0)
        f.setFontWeight(weight);
    if (italic)
        f.setFontItalic(true);
    if (underline) {
        f.setFontUnderline(true);
        if (underlineColor.isValid())
            f.setUnderlineColor(underlineColor);
    }
    return f;
}

namespace {

constexpr auto kActionScheme = "run:";

} // namespace

RichRunsView::RichRunsView(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_font = font();
}

RichRunsView::~RichRunsView() = default;

void RichRunsView::setRuns(QList<TextRun> runs)
{
    m_runs = std::move(runs);
    setAccessibleName(plainText());
    invalidate();
}

void RichRunsView::setBaseFont(const QFont &font)
{
    m_font = font;
    invalidate();
}

void RichRunsView::setBaseColor(const QColor &color)
{
    m_color = color;
    invalidate();
}

void RichRunsView::setLineHeight(double factor)
{
    m_lineHeight = factor;
    invalidate();
}

void RichRunsView::invalidate()
{
    // Laid out once when next measured or drawn, however many settings changed before.
    m_dirty = true;
    m_heights.clear();
    updateGeometry();
    update();
}

void RichRunsView::ensureBuilt() const
{
    if (m_dirty)
        const_cast<RichRunsView *>(this)->rebuild();
}

QString RichRunsView::plainText() const
{
    QString out;
    for (const auto &run : m_runs)
        out += run.text;
    return out;
}

void RichRunsView::rebuild()
{
    // A fresh document has no layout yet: the runs go in without a layout pass per run, and
    // the text is laid out once, when it is first measured or drawn.
    m_doc = std::make_unique<QTextDocument>();
    m_doc->setDocumentMargin(0);
    m_doc->setDefaultFont(m_font);
    QTextCursor cursor(m_doc.get());
    QTextBlockFormat block;
    block.setLineHeight(m_lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(block);
    const QColor base = m_color.isValid() ? m_color : themeColor(Theme::Role::OnSurface);
    for (const auto &run : m_runs) {
        QTextCharFormat f = run.format(base);
        if (run.action >= 0) {
            f.setAnchor(true);
            f.setAnchorHref(QLatin1String(kActionScheme) + QString::number(run.action));
        }
        cursor.insertText(run.text, f);
    }
    m_dirty = false;
    m_doc->setTextWidth(qMax(1, width()));
}

void RichRunsView::layOutFor(int width) const
{
    // Qt lays the whole text out again on every width it is given, even the same one.
    const qreal target = qMax(1, width);
    if (m_doc->textWidth() != target)
        m_doc->setTextWidth(target);
}

int RichRunsView::heightForWidth(int width) const
{
    ensureBuilt();
    if (const std::optional<int> known = m_heights.find(width))
        return *known;
    layOutFor(width);
    return m_heights.remember(width, qCeil(m_doc->size().height()));
}

QSize RichRunsView::sizeHint() const
{
    const int w = width() > 0 ? width() : 360;
    return QSize(w, heightForWidth(w));
}

QSize RichRunsView::minimumSizeHint() const
{
    return QSize(80, heightForWidth(qMax(80, width())));
}

void RichRunsView::resizeEvent(QResizeEvent *event)
{
    ensureBuilt();
    layOutFor(width());
    QWidget::resizeEvent(event);
}

void RichRunsView::paintEvent(QPaintEvent *)
{
    ensureBuilt();
    QPainter p(this);
    layOutFor(width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, m_color.isValid() ? m_color : themeColor(Theme::Role::OnSurface));
    m_doc->documentLayout()->draw(&p, context);
}

int RichRunsView::actionAt(const QPoint &pos) const
{
    ensureBuilt();
    layOutFor(width());
    const QString href = m_doc->documentLayout()->anchorAt(pos);
    if (!href.startsWith(QLatin1String(kActionScheme)))
        return -1;
    bool ok = false;
    const int action = href.mid(int(qstrlen(kActionScheme))).toInt(&ok);
    return ok ? action : -1;
}

void RichRunsView::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(actionAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void RichRunsView::mouseReleaseEvent(QMouseEvent *event)
{
    const int action = actionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && action >= 0 && m_onAction) {
        m_onAction(action);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace lumora
