/*
 * Holds the five main tabs: a stack of frames above a navigation bar, each frame empty until its
 * screen is needed. Selecting a tab builds its screen, and after the first paint the remaining
 * ones are built one per turn of the event loop. That first paint also releases the work held by
 * afterFirstFrame() and starts the update check. A reader request brings the Read tab forward from
 * whichever tab is in front.
 */
#include "home_shell.h"

#include "components/library_switch.h"
#include "components/settings_sheet.h"
#include "components/update_dialog.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/admin/admin_screen.h"
#include "screens/docs_screen.h"
#include "screens/drafts/drafts_screen.h"
#include "screens/know_list_screen.h"
#include "screens/login_screen.h"
#include "screens/my_threads_screen.h"
#include "screens/reader/reader_screen.h"
#include "screens/search/search_box.h"
#include "screens/search/search_screen.h"
#include "screens/studies_screen.h"
#include "screens/study_detail/study_detail_screen.h"
#include "screens/thread/thread_screen.h"
#include "services/library_mode.h"
#include "services/reader_controller.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/icons.h"
#include "widgets/navigation_bar.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora {

namespace {

// The shell whose first frame is still to come.
QPointer<HomeShell> &waitingShell()
{
    // The guarded pointer empties itself if the shell is destroyed before it paints, so later work
    // runs at once instead of waiting for a frame that will not come.
    static QPointer<HomeShell> shell;
    return shell;
}

} // namespace

ReadTab::ReadTab(QWidget *bible, QWidget *docs, QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this))
    , m_bible(bible)
    , m_docs(docs)
{
    setObjectName(QStringLiteral("ReadTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    m_stack->addWidget(m_bible);
    m_stack->addWidget(m_docs);
    // valueChanged tells only of later switches, so the page for the present value is chosen here.
    showCurrent();
    connect(&LibraryMode::docs(), &ValueNotifier::valueChanged, this, &ReadTab::showCurrent);
}

void ReadTab::showCurrent()
{
    m_stack->setCurrentWidget(LibraryMode::docs().value() ? m_docs : m_bible);
}

HomeShell::HomeShell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeShell"));
    waitingShell() = this;
    // Listen before any tab's screen exists, so the shell sees each request before the reader
    // uses it up.
    connect(&ReaderController::instance().request(), &ValueNotifier::valueChanged, this,
            &HomeShell::onReaderRequest);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &HomeShell::onApplicationStateChanged);
    // Components open thread pages through this.
    ThreadScreen::registerOpener();
    StudyDetailScreen::registerOpener();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    m_bar = new NavigationBar(this);
    layout->addWidget(m_bar);

    const std::pair<const char *, const char *> tabs[] = {
        {"search", "tab_search"},
        {"menu_book", "tab_read"},
        {"collections_bookmark", "tab_studies"},
        {"edit_note", "tab_drafts"},
        {"alt_route", "tab_threads"},
    };
    // The loop index is also the tab number used by select() and ensureBuilt(), so the table must
    // keep the order of the tab constants. Index 0 gets Ctrl+1, index 4 gets Ctrl+5.
    for (int i = 0; i < 5; ++i) {
        auto *frame = new QWidget;
        auto *frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        frameLayout->setSpacing(0);
        m_frames[i] = frame;
        m_stack->addWidget(frame);
        m_bar->addDestination(QString::fromLatin1(tabs[i].first), QString::fromLatin1(tabs[i].second));
        // Ctrl+1 … Ctrl+5 reach the tabs from the keyboard.
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        connect(shortcut, &QShortcut::activated, this, [this, i] { select(i); });
    }
    // The question box from anywhere, as a browser's address bar.
    for (const QKeySequence &keys : {QKeySequence(QKeySequence::Find), QKeySequence(Qt::CTRL | Qt::Key_L)}) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // With a page open above the tabs the shortcut does nothing, so the tab does not
            // change underneath it.
            if (AppNavigator::depth(this) != 0)
                return;
            select(Search);
            // The last question is chosen, so typing replaces it.
            static_cast<SearchScreen *>(m_contents[Search])->searchBox()->selectAll();
        });
    }
    connect(m_bar, &NavigationBar::selected, this, &HomeShell::select);
    KnowListScreen::registerOpener();
    // An opener or update check that is already set is kept.
    if (!SettingsLinks::admin())
        AdminScreen::registerOpener();
    if (!SettingsLinks::updateCheck())
        SettingsLinks::setUpdateCheck([](QWidget *context) { return checkUpdatesManual(context); });
    // Comes last because it needs the frames and the bar's destinations in place; it also builds
    // the one screen that exists before the first paint.
    select(Search);
}

HomeShell::~HomeShell()
{
    // Cut before the members and the tabs are torn down, so neither slot can run on a
    // half-destroyed shell.
    disconnect(&ReaderController::instance().request(), nullptr, this, nullptr);
    disconnect(qGuiApp, nullptr, this, nullptr);
}

int HomeShell::currentIndex() const
{
    return m_stack->currentIndex();
}

void HomeShell::select(int index)
{
    if (index < 0 || index >= m_stack->count())
        return;
    // Built before it is shown, so the tab does not appear empty and the cast below has a screen
    // to work on.
    ensureBuilt(index);
    m_stack->setCurrentIndex(index);
    m_bar->setCurrent(index);
    // Whoever comes to the Search tab comes to ask: the box takes the keys at once.
    if (index == Search)
        static_cast<SearchScreen *>(m_contents[Search])->searchBox()->setFocus(Qt::OtherFocusReason);
}

QWidget *HomeShell::content(int index)
{
    if (index < 0 || index >= m_stack->count())
        return nullptr;
    ensureBuilt(index);
    return m_contents[index];
}

ReadTab *HomeShell::readTab()
{
    ensureBuilt(Read);
    return m_readTab;
}

// Creates a tab's screen the first time it is asked for. The frames already stand in the stack, so
// tab positions do not depend on the order of building. The index goes straight into the arrays,
// so callers must check its range.
void HomeShell::ensureBuilt(int index)
{
    if (m_contents[index])
        return;
    QWidget *content = nullptr;
    switch (index) {
    case Search:
        content = new SearchScreen;
        break;
    case Read:
        m_readTab = new ReadTab(new ReaderScreen, new DocsScreen);
        content = m_readTab;
        break;
    case Studies:
        content = new StudiesScreen;
        break;
    case Drafts:
        content = new DraftsScreen;
        break;
    case Threads:
        content = new MyThreadsScreen;
        break;
    }
    m_contents[index] = content;
    m_frames[index]->layout()->addWidget(content);
}

// Builds the lowest tab still missing, then gives the event loop a turn. With only Search (0)
// built, successive turns make 1, 2, 3 and 4; a tab opened in the meantime is skipped, and the
// chain ends when none is missing.
void HomeShell::buildNextAtIdle()
{
    const auto next = std::find(m_contents.begin(), m_contents.end(), nullptr);
    if (next == m_contents.end())
        return;
    ensureBuilt(int(next - m_contents.begin()));
    QTimer::singleShot(0, this, &HomeShell::buildNextAtIdle);
}

// Runs the work immediately when no shell is waiting for its first frame. Otherwise it runs once
// after that frame, unless `context` is destroyed before then.
void HomeShell::afterFirstFrame(QObject *context, std::function<void()> work)
{
    HomeShell *shell = waitingShell();
    if (!shell) {
        work();
        return;
    }
    // Queued: whatever listens to the frame itself hears of it first.
    connect(shell, &HomeShell::firstFrameShown, context, std::move(work),
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void HomeShell::onReaderRequest()
{
    // Clearing the request is a change of value too, and must not switch tabs.
    if (!ReaderController::instance().request().value())
        return;
    // Turned off before the tab check, so that ReadTab shows the reader and not the documents even
    // when the Read tab is already in front.
    LibraryMode::docs().set(false);
    if (currentIndex() == Read)
        return;
    AppNavigator::popToRoot(this);
    select(Read);
}

bool HomeShell::event(QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_firstFrame) {
        // Set at once, so paints that come before the timer fires do not schedule a second round.
        m_firstFrame = true;
        // After this paint has reached the screen.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the signal: work registered by one of its handlers then runs at once
            // instead of waiting for a signal that is not sent again.
            if (waitingShell() == this)
                waitingShell() = nullptr;
            emit firstFrameShown();
            checkUpdatesOnStart();
            buildNextAtIdle();
        });
    }
    return QWidget::event(event);
}

// An activation counts as a resume only after the application was seen inactive, hidden or
// suspended. The flag is cleared even when the shell is not visible, so that return is not checked
// later.
void HomeShell::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        if (m_wasInactive && isVisible())
            checkUpdatesOnResume();
        m_wasInactive = false;
    } else if (state == Qt::ApplicationInactive || state == Qt::ApplicationHidden
               || state == Qt::ApplicationSuspended) {
        m_wasInactive = true;
    }
}

void HomeShell::checkUpdatesOnStart()
{
    // The qualified name reaches the free function; unqualified, it would find this method itself.
    fireAndForget(lumora::checkUpdatesOnStart(this), "VelmarUpdater");
}

void HomeShell::checkUpdatesOnResume()
{
    // The updater itself keeps to one check an hour.
    fireAndForget(lumora::checkUpdatesOnResume(this), "VelmarUpdater");
}

} // namespace lumora
