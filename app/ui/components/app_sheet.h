#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <coroutine>
#include <functional>
#include <optional>
#include <utility>

class QFrame;
class QMouseEvent;
class QScrollArea;
class QVariantAnimation;

namespace lumora {

// A bottom sheet inside the window: a scrim over everything, a panel sliding up from the
// bottom, dismissed by the scrim, Escape or dragging the handle down.
class AppSheet : public QWidget
{
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(AppSheet *sheet)>;

    static AppSheet *open(QWidget *context, const Builder &builder, bool isScrollControlled);

    // A sheet the user drags between heights, as fractions of the window's height: it opens at
    // `initial`, grows up to `max` and is dismissed when dragged well below `min`. Set by the
    // builder, before the sheet is placed.
    struct Extent
    {
        double initial = 0.5;
        double min = 0.25;
        double max = 0.95;
    };
    void setExtent(Extent extent);
    // The panel's height as a fraction of the window's (a dragged sheet's state).
    double heightFraction() const;

    // Closes the sheet with a value for whoever awaits it.
    void closeWith(const QVariant &value);
    // Closes it without a value.
    void dismiss();
    // What the user's own dismissal (scrim, Escape, drag) does instead of closing at once, so
    // a sheet holding typed text can ask first; the handler calls `dismiss` when it agrees.
    // Closing from elsewhere (a request for the reader) is not asked.
    void setDismissHandler(std::function<void()> handler) { m_dismissHandler = std::move(handler); }
    bool isClosing() const { return m_closing; }
    // In its destructor: what it sends now comes from a widget that is going.
    bool isTornDown() const { return m_tornDown; }
    QWidget *content() const { return m_content; }
    QFrame *panel() const { return m_panel; }

    ~AppSheet() override;

signals:
    // Once, when the sheet starts closing; `hasValue` false when dismissed.
    void finished(const QVariant &value, bool hasValue);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppSheet(QWidget *window, bool isScrollControlled);
    void setContent(QWidget *content);
    void layoutPanel();
    QRect panelTarget() const;
    void finish(const QVariant &value, bool hasValue);
    void slideTo(int y, std::function<void()> done);
    int dragY(const QMouseEvent *event) const;
    void userDismiss();

    bool m_scrollControlled;
    bool m_closing = false;
    bool m_emitted = false;
    bool m_tornDown = false;
    QFrame *m_panel = nullptr;
    QWidget *m_handle = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVariantAnimation *m_slide = nullptr;
    int m_dragStartY = -1;
    int m_dragOffset = 0;
    std::optional<Extent> m_extent;
    double m_fraction = 0;
    double m_dragStartFraction = 0;
    std::function<void()> m_dismissHandler;
};

// Awaits a sheet's `finished`, which it sends from its destructor too when torn down with its
// window. QCoro's signal awaiter listens through the sheet itself and so misses that last one,
// leaving the waiting coroutine suspended for ever. A sheet that closes resumes it at once; one
// torn down, on the next turn of the event loop, outside its (and maybe its window's)
// destructor.
class AppSheetResult
{
public:
    explicit AppSheetResult(AppSheet *sheet);
    bool await_ready() const noexcept { return !m_sheet; }
    void await_suspend(std::coroutine_handle<> waiting);
    // Value and whether there is one; none when the sheet was already gone.
    std::pair<QVariant, bool> await_resume() const { return {m_value, m_hasValue}; }

private:
    QPointer<AppSheet> m_sheet;
    QMetaObject::Connection m_connection;
    QVariant m_value;
    bool m_hasValue = false;
};

// Opens a bottom sheet whose content `builder` makes and waits until it closes: the value it
// was closed with, or none when it was dismissed.
template<typename T = QVariant>
QCoro::Task<std::optional<T>> showAppSheet(QWidget *context, AppSheet::Builder builder,
                                           bool isScrollControlled = false)
{
    QPointer<AppSheet> sheet = AppSheet::open(context, builder, isScrollControlled);
    AppSheetResult closed(sheet.data());
    const auto [value, hasValue] = co_await closed;
    if (!hasValue)
        co_return std::nullopt;
    if constexpr (std::is_same_v<T, QVariant>)
        co_return value;
    else
        co_return value.template value<T>();
}

} // namespace lumora
