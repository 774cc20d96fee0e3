/*
 * Keeps a list of what lies over each window, in the order it was added, so that it can be counted
 * or closed from the newest down. The list lives in a registry object that is a child of the
 * window, made on first use and destroyed with it. Pushed pages and self-closing overlays enter
 * the same list; the former are also resized with the window. Entries hold guarded pointers, so a
 * widget deleted elsewhere simply drops out at the next access.
 */
#include "app_navigator.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>

namespace lumora {

namespace {

class OverlayRegistry : public QObject
{
public:
    struct Entry
    {
        QPointer<QWidget> widget;
        std::function<void()> close;
        bool fillsWindow = false;
    };

    explicit OverlayRegistry(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("OverlayRegistry"));
        window->installEventFilter(this);
    }

    static OverlayRegistry *of(QWidget *context)
    {
        QWidget *window = context->window();
        // The class has no Q_OBJECT, so findChild cannot tell it from a plain QObject by type; the
        // object name set in the constructor is what identifies it.
        if (auto *existing = window->findChild<OverlayRegistry *>(QStringLiteral("OverlayRegistry"),
                                                                  Qt::FindDirectChildrenOnly))
            return existing;
        return new OverlayRegistry(window);
    }

    void add(Entry entry)
    {
        prune();
        m_entries.append(std::move(entry));
    }

    QList<Entry> &entries()
    {
        prune();
        return m_entries;
    }

    QWidget *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize) {
            for (const auto &e : entries())
                if (e.fillsWindow && e.widget)
                    e.widget->setGeometry(m_window->rect());
        }
        // The filter only watches: returning false lets the window handle its own resize as well.
        return false;
    }

private:
    void prune()
    {
        m_entries.removeIf([](const Entry &e) { return e.widget.isNull(); });
    }

    QWidget *m_window;
    QList<Entry> m_entries;
};

} // namespace

void AppNavigator::push(QWidget *context, QWidget *page)
{
    auto *registry = OverlayRegistry::of(context);
    // setParent hides the widget, so show has to come after it.
    page->setParent(registry->window());
    page->setAttribute(Qt::WA_StyledBackground);
    page->setAutoFillBackground(true);
    page->setGeometry(registry->window()->rect());
    page->show();
    page->raise();
    page->setFocus();
    QPointer<QWidget> guard(page);
    // The guard makes the close function do nothing once the page has been deleted.
    registry->add({guard, [guard] { if (guard) guard->deleteLater(); }, true});
}

void AppNavigator::pop(QWidget *page)
{
    if (!page)
        return;
    page->hide();
    page->deleteLater();
}

void AppNavigator::popToRoot(QWidget *context)
{
    // Menus and popups first: they sit above everything.
    for (int guard = 0; guard < 16 && QApplication::activePopupWidget(); ++guard)
        QApplication::activePopupWidget()->close();
    auto *registry = OverlayRegistry::of(context);
    // Works on a copy, because a close function may add to or prune the registry's own list during
    // the walk.
    const auto entries = registry->entries();
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->widget) {
            it->widget->hide();
            it->close();
        }
    }
    registry->entries().clear();
}

int AppNavigator::depth(QWidget *context)
{
    int n = 0;
    // A closed page is hidden at once but lives until deleteLater takes effect, so visibility is
    // checked and not just existence.
    for (const auto &e : OverlayRegistry::of(context)->entries())
        n += e.widget && e.widget->isVisible() ? 1 : 0;
    return n;
}

// The window is looked up from the overlay itself, so its parent must be set before this call.
void AppNavigator::registerOverlay(QWidget *overlay, std::function<void()> close)
{
    OverlayRegistry::of(overlay)->add({QPointer<QWidget>(overlay), std::move(close), false});
}

} // namespace lumora
