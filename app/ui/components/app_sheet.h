#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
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

    // Closes the sheet with a value for whoever awaits it.
    void closeWith(const QVariant &value);
    // Closes it without a value.
    void dismiss();
    // What the user's own dismissal (scrim, Escape, drag) does instead of closing at once, so
    // a sheet holding typed text can ask first; the handler calls `dismiss` when it agrees.
    // Closing from elsewhere (a request for the reader) is not asked.
    void setDismissHandler(std::function<void()> handler) { m_dismissHandler = std::move(handler); }
    bool isClosing() const { return m_closing; }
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
    void userDismiss();

    bool m_scrollControlled;
    bool m_closing = false;
    bool m_emitted = false;
    QFrame *m_panel = nullptr;
    QWidget *m_handle = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVariantAnimation *m_slide = nullptr;
    int m_dragStartY = -1;
    int m_dragOffset = 0;
    std::function<void()> m_dismissHandler;
};

// Opens a bottom sheet whose content `builder` makes and waits until it closes: the value it
// was closed with, or none when it was dismissed.
template<typename T = QVariant>
QCoro::Task<std::optional<T>> showAppSheet(QWidget *context, AppSheet::Builder builder,
                                           bool isScrollControlled = false)
{
    QPointer<AppSheet> sheet = AppSheet::open(context, builder, isScrollControlled);
    const auto [value, hasValue] = co_await qCoro(sheet.data(), &AppSheet::finished);
    if (!hasValue)
        co_return std::nullopt;
    if constexpr (std::is_same_v<T, QVariant>)
        co_return value;
    else
        co_return value.template value<T>();
}

} // namespace lumora
