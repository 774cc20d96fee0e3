#include "home_shell.h"

#include "components/account_tile.h"
#include "components/app_navigator.h"
#include "components/library_switch.h"
#include "components/navigation_bar.h"
#include "components/placeholder_view.h"
#include "screens/reader_screen.h"
#include "screens/search_screen.h"
#include "services/library_mode.h"
#include "services/reader_controller.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace lumora {

namespace {

// The account tile heads the Threads tab until that tab has its own screen.
QWidget *threadsPlaceholder()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *tileRow = new QVBoxLayout;
    tileRow->setContentsMargins(12, 12, 12, 0);
    tileRow->addWidget(new AccountTile(box));
    column->addLayout(tileRow);
    column->addWidget(new PlaceholderView(QStringLiteral("tab_threads"), QStringLiteral("alt_route"),
                                          QStringLiteral("soon_threads")),
                      1);
    return box;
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
    // Listen before any tab's screen exists, so the shell sees each request before the reader
    // uses it up.
    connect(&ReaderController::instance().request(), &ValueNotifier::valueChanged, this,
            &HomeShell::onReaderRequest);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &HomeShell::onApplicationStateChanged);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    m_bar = new NavigationBar(this);
    layout->addWidget(m_bar);

    m_readTab = new ReadTab(
        new ReaderScreen,
        new PlaceholderView(QStringLiteral("lib_docs"), QStringLiteral("folder_open"),
                            QStringLiteral("soon_docs"), new LibrarySwitch));
    struct TabEntry
    {
        const char *icon;
        const char *key;
        QWidget *content;
    };
    const TabEntry tabs[] = {
        {"search", "tab_search",
         new SearchScreen},
        {"menu_book", "tab_read", m_readTab},
        {"collections_bookmark", "tab_studies",
         new PlaceholderView(QStringLiteral("tab_studies"), QStringLiteral("collections_bookmark"),
                             QStringLiteral("soon_studies"))},
        {"edit_note", "tab_drafts",
         new PlaceholderView(QStringLiteral("tab_drafts"), QStringLiteral("edit_note"),
                             QStringLiteral("soon_drafts"))},
        {"alt_route", "tab_threads", threadsPlaceholder()},
    };
    for (int i = 0; i < 5; ++i) {
        m_stack->addWidget(tabs[i].content);
        m_bar->addDestination(QString::fromLatin1(tabs[i].icon), QString::fromLatin1(tabs[i].key));
        // Ctrl+1 … Ctrl+5 reach the tabs from the keyboard.
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        connect(shortcut, &QShortcut::activated, this, [this, i] { select(i); });
    }
    connect(m_bar, &NavigationBar::selected, this, &HomeShell::select);
    select(Search);
}

HomeShell::~HomeShell()
{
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
    m_stack->setCurrentIndex(index);
    m_bar->setCurrent(index);
}

QWidget *HomeShell::content(int index) const
{
    return m_stack->widget(index);
}

void HomeShell::onReaderRequest()
{
    if (!ReaderController::instance().request().value())
        return;
    LibraryMode::docs().set(false);
    if (currentIndex() == Read)
        return;
    AppNavigator::popToRoot(this);
    select(Read);
}

bool HomeShell::event(QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_firstFrame) {
        m_firstFrame = true;
        // After this paint has reached the screen.
        QTimer::singleShot(0, this, [this] {
            emit firstFrameShown();
            checkUpdatesOnStart();
        });
    }
    return QWidget::event(event);
}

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

void HomeShell::checkUpdatesOnStart() {}

void HomeShell::checkUpdatesOnResume() {}

} // namespace lumora
