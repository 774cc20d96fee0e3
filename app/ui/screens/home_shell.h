#pragma once

#include <QWidget>

#include <array>
#include <functional>

class QStackedWidget;
class QButtonGroup;

namespace lumora {

class NavigationBar;

// The content of the Read tab: the Bible reader or the documents library, both alive; the
// library mode chooses which one shows.
class ReadTab : public QWidget
{
    Q_OBJECT
public:
    ReadTab(QWidget *bible, QWidget *docs, QWidget *parent = nullptr);
    QWidget *bible() const { return m_bible; }
    QWidget *docs() const { return m_docs; }

private:
    void showCurrent();

    QStackedWidget *m_stack;
    QWidget *m_bible;
    QWidget *m_docs;
};

// The five tabs with the bar at the bottom. Every tab's content lives for the whole run so
// that it keeps its state while another tab is shown. Only the first tab is built before the
// first frame; the others are built right after it, one per turn of the event loop, or at
// once when something needs them sooner.
class HomeShell : public QWidget
{
    Q_OBJECT
public:
    enum Tab { Search = 0, Read = 1, Studies = 2, Drafts = 3, Threads = 4 };

    explicit HomeShell(QWidget *parent = nullptr);
    ~HomeShell() override;

    int currentIndex() const;
    void select(int index);
    QWidget *content(int index);
    ReadTab *readTab();

    // Runs `work` on the turn after the shell being started has drawn its first frame, or at
    // once when no shell is waiting for one. For start-up work that the first frame does not
    // show, such as a screen's first request. Dropped when `context`, or the shell, is gone
    // before that frame.
    static void afterFirstFrame(QObject *context, std::function<void()> work);

signals:
    void firstFrameShown();

protected:
    bool event(QEvent *event) override;

private:
    // Builds the tab's content if it is not built yet.
    void ensureBuilt(int index);
    void buildNextAtIdle();
    void onReaderRequest();
    void onApplicationStateChanged(Qt::ApplicationState state);
    // The update checks after the first frame and on each return to the foreground.
    void checkUpdatesOnStart();
    void checkUpdatesOnResume();

    QStackedWidget *m_stack;
    NavigationBar *m_bar;
    // Each tab's frame in the stack; its content is built into it.
    std::array<QWidget *, 5> m_frames{};
    std::array<QWidget *, 5> m_contents{};
    ReadTab *m_readTab = nullptr;
    bool m_firstFrame = false;
    bool m_wasInactive = false;
};

} // namespace lumora
