/*
 * Fits a plain-text editor to its content and reports submitting and emptying through signals.
 * Each text change ends in fit(), which takes the height from sizeHint() and then lets
 * placeClear() set the clear button and the text margins; a resize runs placeClear() alone.
 * heightForLines() serves both paths, so button and box share one measure.
 */
#include "search_box.h"

#include "platform/localization.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <QToolButton>

namespace lumora {

namespace {

constexpr int kMinHeight = 48;

} // namespace

SearchBox::SearchBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("search_box"));
    setTabChangesFocus(true);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("clear"));
    m_clear->setCursor(Qt::ArrowCursor);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setAutoRaise(true);
    m_clear->hide();
    auto restyle = [this] {
        m_clear->setIcon(Icons::icon(QStringLiteral("close"), themeColor(Theme::Role::OnSurfaceVariant), 18));
        m_clear->setToolTip(loc(QStringLiteral("clear")));
        m_clear->setAccessibleName(loc(QStringLiteral("clear")));
        fit();
    };
    restyle();
    connect(&Theme::instance(), &Theme::changed, this, restyle);
    connect(&Localization::instance(), &Localization::languageChanged, this, restyle);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // Emptied before cleared() goes out, so a listener already finds no text in the box.
        clear();
        emit cleared();
        setFocus();
    });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        m_clear->setVisible(!toPlainText().isEmpty());
        fit();
    });
    fit();
}

void SearchBox::setText(const QString &text)
{
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

int SearchBox::heightForLines(int lines) const
{
    // With a line spacing of 20 and margins of 6 in all, one line needs 26 and two need 46, so
    // both give 48; three need 66 and the box grows.
    const QMarginsF margins = contentsMargins();
    const int line = fontMetrics().lineSpacing();
    const int content = lines * line + int(document()->documentMargin() * 2 + margins.top() + margins.bottom());
    // One line stands as tall as the round search button beside it.
    return qMax(kMinHeight, content);
}

QSize SearchBox::sizeHint() const
{
    int lines = 1;
    // The plain-text layout measures its document in lines.
    if (auto *layout = document()->documentLayout())
        lines = qBound(1, qCeil(layout->documentSize().height()), 3);
    return QSize(320, heightForLines(lines));
}

QSize SearchBox::minimumSizeHint() const
{
    return QSize(120, heightForLines(1));
}

void SearchBox::fit()
{
    setFixedHeight(sizeHint().height());
    placeClear();
}

void SearchBox::placeClear()
{
    const int size = 32;
    // Centred on the one-line height, not the current one: at 48 the button sits 8 from the top
    // and stays there as the box grows.
    m_clear->setGeometry(width() - size - 8, (heightForLines(1) - size) / 2, size, size);
    // A single line sits in the middle of the box.
    const QMarginsF margins = contentsMargins();
    const int oneLine = fontMetrics().lineSpacing() + int(document()->documentMargin() * 2 + margins.top() + margins.bottom());
    // If one line needs 26, the text starts (48 - 26) / 2 = 11 down; a line taller than the box
    // gives 0, not a negative margin.
    const int top = qMax(0, (kMinHeight - oneLine) / 2);
    setViewportMargins(0, top, m_clear->isVisible() ? size : 0, 0);
}

void SearchBox::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    placeClear();
}

void SearchBox::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & Qt::ShiftModifier)) {
        emit submitted();
        return;
    }
    // In an empty box Escape goes to the base class and emits no cleared().
    if (event->key() == Qt::Key_Escape && !toPlainText().isEmpty()) {
        clear();
        emit cleared();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace lumora
