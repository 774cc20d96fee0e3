/*
 * Draws a list of styled text runs as one wrapped text with links, selection and a context menu.
 * Setters only store values and mark the document dirty; the first measuring, painting or hit test
 * rebuilds it from the runs. One document serves every width, so code that reads positions first
 * lays it out for the widget's own width. Links are runs with an action of 0 or more, carried in
 * the document as anchors and listed in m_links for keyboard focus and screen readers.
 */
#include "rich_runs_view.h"

#include "platform/localization.h"
#include "theme/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace lumora {

// Sets only what the run specifies; anything left out falls back to the document's default font,
// and a missing colour to the given fallback.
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

// Prefix of the anchors that rebuild writes and that linkRects and actionAt read back: action 3
// becomes "run:3".
constexpr auto kActionScheme = "run:";

// One link of the view, for screen readers: no object of its own, it lives in its view.
class RunLinkAccessible : public QAccessibleInterface
{
public:
    RunLinkAccessible(RichRunsView *view, int index)
        : m_view(view)
        , m_index(index)
    {}

    // The view may be gone, or setRuns may have left fewer links than this index, while a screen
    // reader still holds the interface.
    bool isValid() const override { return m_view && m_index < m_view->links().size(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Link; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return m_view->links().at(m_index).name;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // A link wrapped over two lines has two rectangles; a screen reader gets the one box
        // around both.
        QRect united;
        for (const QRect &r : m_view->linkRects(m_index))
            united = united.united(r);
        return QRect(m_view->mapToGlobal(united.topLeft()), united.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        st.focusable = true;
        // The focus stays with the view as a widget, so a link counts as focused when the view has
        // it and points at this index.
        st.focused = isValid() && m_view->hasFocus() && m_view->focusedLink() == m_index;
        st.invisible = !isValid() || !m_view->isVisible();
        return st;
    }

private:
    QPointer<RichRunsView> m_view;
    int m_index;
};

class RichRunsAccessible : public QAccessibleWidget
{
public:
    explicit RichRunsAccessible(RichRunsView *view)
        : QAccessibleWidget(view, QAccessible::StaticText)
    {}

    RichRunsView *view() const { return static_cast<RichRunsView *>(widget()); }
    int childCount() const override { return int(view()->links().size()); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Entries are made on demand and 0 means not created yet: asking for child 2 first gives
        // 0, 0 and then its id.
        while (m_children.size() <= index)
            m_children.append(0);
        if (!m_children.at(index)) {
            auto *link = new RunLinkAccessible(view(), index);
            // Registering passes ownership to Qt's accessibility cache, so the id is kept here and
            // not the pointer.
            m_children[index] = QAccessible::registerAccessibleInterface(link);
        }
        return QAccessible::accessibleInterface(m_children.at(index));
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compares with links already handed out and creates none.
        for (int i = 0; i < m_children.size(); ++i)
            if (m_children.at(i) && QAccessible::accessibleInterface(m_children.at(i)) == child)
                return i;
        return -1;
    }

    QAccessibleInterface *focusChild() const override
    {
        const int link = view()->focusedLink();
        return view()->hasFocus() && link >= 0 ? child(link) : nullptr;
    }

    ~RichRunsAccessible() override
    {
        // The links have no QObject whose end would remove them from the cache, so they are
        // deleted here by id.
        for (QAccessible::Id id : std::as_const(m_children))
            if (id)
                QAccessible::deleteAccessibleInterface(id);
    }

private:
    mutable QList<QAccessible::Id> m_children;
};

// Qt offers this factory a class name and an object; null leaves other classes to other factories.
QAccessibleInterface *richRunsFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("lumora::RichRunsView") && object && object->isWidgetType())
        return new RichRunsAccessible(static_cast<RichRunsView *>(object));
    return nullptr;
}

} // namespace

RichRunsView::RichRunsView(QWidget *parent)
    : QWidget(parent)
{
    // A static local runs its initializer once, so the factory is installed with the first view
    // and not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(richRunsFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // over a link.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_font = font();
}

RichRunsView::~RichRunsView() = default;

// Takes the new runs and rebuilds the link list, with one entry per distinct action in order of
// first appearance. Runs with actions 3, 3 and 5 give two links, so a link split into differently
// styled runs is a single stop for Tab.
void RichRunsView::setRuns(QList<TextRun> runs)
{
    m_runs = std::move(runs);
    setAccessibleName(plainText());
    m_links.clear();
    for (const TextRun &run : std::as_const(m_runs)) {
        if (run.action < 0)
            continue;
        auto known = std::find_if(m_links.begin(), m_links.end(),
                                  [&run](const Link &l) { return l.action == run.action; });
        if (known == m_links.end()) {
            // The first run of an action names the link, by its label if it has one and otherwise
            // by its text.
            m_links.append({run.action, run.accessibleLabel.isEmpty() ? run.text : run.accessibleLabel});
        } else if (run.accessibleLabel.isEmpty() && known->name.isEmpty()) {
            known->name += run.text;
        }
    }
    // The focused index survives new runs while it still exists; otherwise no link is focused.
    if (m_focusedLink >= m_links.size())
        m_focusedLink = -1;
    // A text without links is skipped by Tab and takes no focus from a click.
    setFocusPolicy(m_links.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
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
    // The remembered heights belong to the old text, font or line height.
    m_heights.clear();
    updateGeometry();
    update();
}

// Const because measuring and hit testing are const; the cast lets them build the document on
// first need.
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
    // Without a margin the text starts at the widget's edge, so document coordinates are widget
    // coordinates.
    m_doc->setDocumentMargin(0);
    m_doc->setDefaultFont(m_font);
    QTextCursor cursor(m_doc.get());
    QTextBlockFormat block;
    // Qt expects a percentage here: a factor of 1.5 becomes 150.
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

// Measures at the asked width and remembers the result. This can leave the document laid out for a
// width other than the widget's, which is why painting and hit testing call layOutFor(width())
// again.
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
    // Before the widget has a width, 360 is assumed so that there is a height to report.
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
    // A layout may have measured other widths since the last resize.
    layOutFor(width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, m_color.isValid() ? m_color : themeColor(Theme::Role::OnSurface));
    // A start of -1 means no selection, and equal ends mean an empty one; neither is drawn.
    if (m_selStart >= 0 && m_selEnd != m_selStart) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(m_doc.get());
        selection.cursor.setPosition(m_selStart);
        selection.cursor.setPosition(m_selEnd, QTextCursor::KeepAnchor);
        QColor back = themeColor(Theme::Role::Primary);
        // Mostly see-through, as a tint behind the selected text.
        back.setAlphaF(0.25f);
        selection.format.setBackground(back);
        context.selections.append(selection);
    }
    m_doc->documentLayout()->draw(&p, context);
    if (hasFocus() && m_focusedLink >= 0) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(themeColor(Theme::Role::Primary), 2));
        p.setBrush(Qt::NoBrush);
        for (const QRect &r : linkRects(m_focusedLink))
            p.drawRoundedRect(QRectF(r).adjusted(-1, 0, 1, 0), 3, 3);
    }
}

// Gives one rectangle for each line that a fragment of the link touches, in widget coordinates. If
// a link covers characters 10 to 20 and the line breaks at 14, the result is one rectangle for 10
// to 14 and one for 14 to 20. An unknown index gives an empty list.
QList<QRect> RichRunsView::linkRects(int link) const
{
    QList<QRect> rects;
    if (link < 0 || link >= m_links.size())
        return rects;
    ensureBuilt();
    layOutFor(width());
    const QString href = QLatin1String(kActionScheme) + QString::number(m_links.at(link).action);
    for (QTextBlock block = m_doc->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        const QPointF origin = m_doc->documentLayout()->blockBoundingRect(block).topLeft();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.charFormat().anchorHref() != href)
                continue;
            // Fragments count from the start of the document but lines from the start of their
            // block, so the block's position is taken off.
            const int from = fragment.position() - block.position();
            const int to = from + fragment.length();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const int start = qMax(from, line.textStart());
                const int end = qMin(to, line.textStart() + line.textLength());
                // The link has no characters on this line.
                if (start >= end)
                    continue;
                const qreal x1 = line.cursorToX(start);
                const qreal x2 = line.cursorToX(end);
                // In right-to-left text the end lies left of the start, hence the smaller x and
                // the absolute width. Rounding goes outwards, so no part of the link is cut off.
                rects.append(QRectF(origin.x() + qMin(x1, x2), origin.y() + line.y(), qAbs(x2 - x1),
                                    line.height())
                                 .toAlignedRect());
            }
        }
    }
    return rects;
}

void RichRunsView::activateLink(int link)
{
    if (link >= 0 && link < m_links.size() && m_onAction)
        m_onAction(m_links.at(link).action);
}

// Moves the link focus, with -1 for none. The widget focus doesn't change between links, so Qt
// reports nothing by itself and a screen reader has to be told here.
void RichRunsView::focusLink(int link)
{
    m_focusedLink = link;
    update();
    if (link >= 0 && QAccessible::isActive()) {
        if (QAccessibleInterface *view = QAccessible::queryAccessibleInterface(this)) {
            if (QAccessibleInterface *child = view->child(link)) {
                QAccessibleEvent event(child, QAccessible::Focus);
                QAccessible::updateAccessibility(&event);
            }
        }
    }
}

void RichRunsView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // From the keyboard the first (or, going back, the last) link takes the focus.
    if (event->reason() == Qt::TabFocusReason)
        focusLink(m_links.isEmpty() ? -1 : 0);
    else if (event->reason() == Qt::BacktabFocusReason)
        focusLink(int(m_links.size()) - 1);
}

void RichRunsView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_focusedLink = -1;
    update();
}

// Lets Tab walk through the links before it leaves the view. With three links and the second
// focused, Tab goes to the third; the next Tab finds no index 3 and passes to the next widget.
bool RichRunsView::focusNextPrevChild(bool next)
{
    if (hasFocus() && m_focusedLink >= 0) {
        const int link = m_focusedLink + (next ? 1 : -1);
        if (link >= 0 && link < m_links.size()) {
            focusLink(link);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void RichRunsView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && m_focusedLink >= 0) {
        activateLink(m_focusedLink);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Reads the action back from the anchor under the point: "run:12" gives 12. Plain text has no such
// anchor and gives -1.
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

void RichRunsView::setSelectable(bool selectable, MenuExtras extras)
{
    m_selectable = selectable;
    m_menuExtras = std::move(extras);
    // Clears any selection, which could otherwise stay drawn with no way to change it by mouse.
    if (!selectable)
        setSelection(-1, -1);
}

void RichRunsView::setSelection(int start, int end)
{
    ensureBuilt();
    // The document counts a closing paragraph mark as a character, so "Hello" has 6 and the last
    // position is 5; asking for 0 to 99 selects 0 to 5. The end may lie before the start.
    const int last = m_doc->characterCount() - 1;
    m_selStart = start < 0 ? -1 : qBound(0, start, last);
    m_selEnd = start < 0 ? -1 : qBound(0, end, last);
    update();
}

QString RichRunsView::selectedText() const
{
    if (m_selStart < 0 || m_selStart == m_selEnd)
        return {};
    ensureBuilt();
    QTextCursor cursor(m_doc.get());
    cursor.setPosition(m_selStart);
    cursor.setPosition(m_selEnd, QTextCursor::KeepAnchor);
    // Line and paragraph separators as plain line breaks.
    return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'))
        .replace(QChar::LineSeparator, QLatin1Char('\n'));
}

QMenu *RichRunsView::makeContextMenu()
{
    auto *menu = new QMenu(this);
    const QString selected = selectedText();
    // The caller's entries come first and receive the selected text; the separator is added only
    // if they left something in the menu.
    if (m_menuExtras)
        m_menuExtras(menu, selected);
    if (!menu->isEmpty())
        menu->addSeparator();
    QAction *copy = menu->addAction(loc(QStringLiteral("copy")));
    copy->setObjectName(QStringLiteral("copy"));
    copy->setEnabled(!selected.isEmpty());
    // The text is captured by value, so Copy takes what was selected when the menu was made, even
    // if the selection changes meanwhile.
    connect(copy, &QAction::triggered, this,
            [selected] { QGuiApplication::clipboard()->setText(selected); });
    QAction *all = menu->addAction(loc(QStringLiteral("select_all")));
    all->setObjectName(QStringLiteral("select_all"));
    connect(all, &QAction::triggered, this, [this] { setSelection(0, int(plainText().size())); });
    return menu;
}

void RichRunsView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_selectable) {
        QWidget::contextMenuEvent(event);
        return;
    }
    QMenu *menu = makeContextMenu();
    // popup returns at once while the menu is still open, so the menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void RichRunsView::mousePressEvent(QMouseEvent *event)
{
    if (m_selectable && event->button() == Qt::LeftButton) {
        ensureBuilt();
        layOutFor(width());
        const int at = m_doc->documentLayout()->hitTest(event->position(), Qt::FuzzyHit);
        // Both ends start at the same place, so a plain click drops an earlier selection and a
        // drag then moves only the end.
        m_selStart = m_selEnd = at;
        m_selecting = at >= 0;
        update();
    }
    QWidget::mousePressEvent(event);
}

void RichRunsView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        const int at = m_doc->documentLayout()->hitTest(event->position(), Qt::FuzzyHit);
        if (at >= 0 && at != m_selEnd) {
            m_selEnd = at;
            update();
        }
    }
    setCursor(actionAt(event->position().toPoint()) >= 0
                  ? Qt::PointingHandCursor
                  : (m_selectable ? Qt::IBeamCursor : Qt::ArrowCursor));
    QWidget::mouseMoveEvent(event);
}

void RichRunsView::mouseReleaseEvent(QMouseEvent *event)
{
    // Worked out before m_selecting is reset, since it depends on it.
    const bool dragged = m_selecting && m_selStart != m_selEnd;
    m_selecting = false;
    if (dragged) {
        // A drag that selected text is no tap on a link.
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A press and release without a selection in between counts as a tap, which runs the action
    // under the pointer.
    const int action = actionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && action >= 0 && m_onAction) {
        m_onAction(action);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace lumora
