#pragma once

#include "height_cache.h"

#include <QColor>
#include <QTextCharFormat>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QTextDocument;

namespace lumora {

// One stretch of text drawn with its own look. Unset colours and weight inherit the view's.
struct TextRun
{
    QString text;
    QColor color;
    QColor background;
    int weight = -1;
    bool italic = false;
    bool underline = false;
    QColor underlineColor;
    // Index of the action a tap on this run triggers, or -1.
    int action = -1;
    QString accessibleLabel;

    // The run's look as a text format; `color` stands in for an unset colour.
    QTextCharFormat format(const QColor &color) const;
};

// Wrapped rich text made of runs, with taps per run, measured for its width. The runs that
// share an action form one link: Tab reaches each link in order, Enter or Space activates it,
// and each is an accessible child named by its first run's label.
class RichRunsView : public QWidget
{
    Q_OBJECT
public:
    struct Link
    {
        int action = -1;
        QString name;
    };

    explicit RichRunsView(QWidget *parent = nullptr);
    ~RichRunsView() override;

    void setRuns(QList<TextRun> runs);
    const QList<TextRun> &runs() const { return m_runs; }
    void setBaseFont(const QFont &font);
    void setBaseColor(const QColor &color);
    void setLineHeight(double factor);
    // Called with a run's action index when that run is tapped.
    void setOnAction(std::function<void(int)> onAction) { m_onAction = std::move(onAction); }
    QString plainText() const;
    // The action under a point of the widget, or -1 (tests tap through this).
    int actionAt(const QPoint &pos) const;
    const QList<Link> &links() const { return m_links; }
    // The link the keyboard is on, or -1.
    int focusedLink() const { return m_focusedLink; }
    // Where a link's text lies, one rectangle per line, in widget coordinates.
    QList<QRect> linkRects(int link) const;
    void activateLink(int link);

    // Text the mouse can select, offered for copying in a context menu. `MenuExtras` puts its
    // own entries at the top of that menu, given the selected text.
    using MenuExtras = std::function<void(QMenu *menu, const QString &selected)>;
    void setSelectable(bool selectable, MenuExtras extras = {});
    bool isSelectable() const { return m_selectable; }
    // Characters from `start` to `end` of the plain text (tests, select all).
    void setSelection(int start, int end);
    QString selectedText() const;
    // The menu the right button opens, built for the current selection; the caller owns it.
    QMenu *makeContextMenu();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void invalidate();
    void ensureBuilt() const;
    void layOutFor(int width) const;
    void rebuild();
    void focusLink(int link);

    QList<TextRun> m_runs;
    QList<Link> m_links;
    int m_focusedLink = -1;
    QFont m_font;
    QColor m_color;
    double m_lineHeight = 1.4;
    std::unique_ptr<QTextDocument> m_doc;
    bool m_dirty = true;
    mutable HeightCache m_heights{16}; // since the last change
    std::function<void(int)> m_onAction;
    bool m_selectable = false;
    MenuExtras m_menuExtras;
    int m_selStart = -1; // anchor of the selection in the document, -1 for none
    int m_selEnd = -1;
    bool m_selecting = false;
};

} // namespace lumora
