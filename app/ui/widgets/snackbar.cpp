/*
 * Shows one message bar over the bottom of a window and removes it on a timeout, a press of its
 * button or the arrival of another message. The static show() is the way in: it retires the
 * visible bar, fills a new one, places it and starts the timer if a duration is given. The bar is
 * a direct child of the window, which is how current() finds it, and it follows the window's
 * resizes through an event filter.
 */
#include "snackbar.h"

#include "theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace lumora {

namespace {

constexpr int kBottomGap = 64 + 12; // above the tab bar
constexpr int kMaxWidth = 560;

} // namespace

Snackbar::Snackbar(QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("Snackbar"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 8, 6);
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    m_label->setMinimumHeight(36);
    QPalette inverse = m_label->palette();
    inverse.setColor(QPalette::WindowText, themeColor(Theme::Role::InverseOnSurface));
    m_label->setPalette(inverse);
    layout->addWidget(m_label, 1);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("snackbar_action"));
    m_action->setProperty("variant", QStringLiteral("inverse-text"));
    m_action->hide();
    layout->addWidget(m_action);
    // The callback may itself show a message, which already retires this bar; hiding and
    // deleteLater() a second time then change nothing. Deletion is deferred because the button is
    // still emitting its signal.
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_callback)
            m_callback();
        hide();
        deleteLater();
    });
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        hide();
        deleteLater();
    });
    window->installEventFilter(this);
}

Snackbar *Snackbar::current(QWidget *context)
{
    for (auto *bar : context->window()->findChildren<Snackbar *>(QString(), Qt::FindDirectChildrenOnly))
        if (bar->isVisible())
            return bar;
    return nullptr;
}

Snackbar *Snackbar::show(QWidget *context, const QString &text, std::chrono::milliseconds duration,
                         const QString &actionLabel, std::function<void()> action)
{
    QWidget *window = context->window();
    if (Snackbar *old = current(window)) {
        // Deletion waits for the event loop, so hiding is what makes current() stop finding the
        // old bar.
        old->hide();
        old->deleteLater();
    }
    auto *bar = new Snackbar(window);
    bar->m_label->setText(text);
    bar->setAccessibleName(text);
    if (!actionLabel.isEmpty()) {
        bar->m_action->setText(actionLabel);
        bar->m_action->show();
        bar->m_callback = std::move(action);
    }
    // Placed after the text and button are set, since both affect the height.
    bar->place();
    // Qualified because the static show() hides the one inherited from QWidget.
    bar->QWidget::show();
    bar->raise();
    // A message that offers an undo or a way on stays until it is dismissed or replaced.
    if (duration > 0ms)
        bar->m_timer->start(duration);
    return bar;
}

QString Snackbar::text() const
{
    return m_label->text();
}

void Snackbar::place()
{
    QWidget *window = parentWidget();
    // A window 400 wide gives 376, one 1000 wide gives the limit of 560.
    const int w = qMin(window->width() - 24, kMaxWidth);
    const int h = heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height();
    // Centred; in a window 800 high, a bar of 48 starts at 800 - 76 - 48 = 676.
    setGeometry((window->width() - w) / 2, window->height() - kBottomGap - h, w, h);
}

bool Snackbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace lumora
