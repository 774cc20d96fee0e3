#include "screenshots.h"

#include "components/app_sheet.h"
#include "components/bible_navigator.h"
#include "components/library_switch.h"
#include "components/scope_picker.h"
#include "components/settings_sheet.h"
#include "components/theme_panel.h"
#include "components/update_dialog.h"
#include "lumora_app.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/home_shell.h"
#include "screens/reader/chapter_page.h"
#include "screens/reader/reader_screen.h"
#include "screens/search/card_list.h"
#include "screens/search/result_card.h"
#include "screens/search/search_box.h"
#include "screens/search/search_screen.h"
#include "services/auth_service.h"
#include "services/library_mode.h"
#include "services/reader_controller.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QMenu>
#include <QPixmap>
#include <QVBoxLayout>

namespace lumora {

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

bool save(QWidget &widget, const QString &path)
{
    settle();
    return widget.grab().save(path);
}

// Waits (with a limit) until the search screen has its answer; the service may be missing.
void waitUntilIdle(SearchScreen &search)
{
    QElapsedTimer clock;
    clock.start();
    settle();
    while (search.state().busy && clock.elapsed() < 15000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Background requests of the cards (relevance, explanations) get a moment too.
    while (clock.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The first hit the list shows. Cards of earlier passes wait for their deletion, which no
// running event loop performs here, so the search screen still holds them, hidden.
ResultCard *firstHit(const SearchScreen &search)
{
    const auto *list = search.findChild<CardList *>(QStringLiteral("search_list"));
    if (!list)
        return nullptr;
    for (QWidget *row : list->rows())
        if (auto *card = qobject_cast<ResultCard *>(row))
            return card;
    return nullptr;
}

// Lets the event loop run until `ready` or a few seconds have passed.
bool settleUntil(const std::function<bool()> &ready, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!ready() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    settle();
    return ready();
}

// The reader with a selection, with the question that led there, and its navigator.
int readerShots(LumoraApp &window, const QString &folder, const QString &suffix)
{
    auto *reader = qobject_cast<ReaderScreen *>(window.shell()->readTab()->bible());
    if (!reader)
        return 0;
    auto pageReady = [reader] {
        return reader->currentPage() && reader->currentPage()->isLoaded();
    };
    // Without a service the Read tab shot already shows the error.
    if (!settleUntil([reader] { return reader->isLoaded() || reader->errorKey(); })
        || !reader->isLoaded() || !settleUntil(pageReady))
        return 0;
    int written = 0;
    reader->toggleVerse(2);
    reader->toggleVerse(3);
    written += save(window, QDir(folder).filePath(QStringLiteral("read-selection") + suffix));
    reader->clearSelection();

    ReaderController &controller = ReaderController::instance();
    const ReaderPos back = controller.pos();
    controller.open(ReaderPos{back.book, back.chapter, 5},
                    loc(QStringLiteral("shots_question")));
    settleUntil(pageReady);
    settleUntil([] { return false; }, 400); // the scroll to the verse
    written += save(window, QDir(folder).filePath(QStringLiteral("read-question") + suffix));
    controller.clearQuery();
    reader->goTo(back, false);

    const BookCatalog catalog = *reader->catalog();
    const ReaderPos at = controller.pos();
    fireAndForget([reader, catalog, at]() -> QCoro::Task<> {
        co_await showBibleNavigator(reader, catalog, at);
    }, "shots");
    settleUntil([] { return false; }, 400); // the sheet slides in
    written += save(window, QDir(folder).filePath(QStringLiteral("read-navigator") + suffix));
    if (auto *sheet = window.findChild<AppSheet *>())
        sheet->dismiss();
    settleUntil([&window] { return !window.findChild<AppSheet *>(); });
    return written;
}

// A theme panel as a published knowledge document gives one, closed and open. The reference
// service publishes no such document, so the panel is drawn on its own.
int themePanelShots(const QString &folder, const QString &suffix)
{
    const auto item = [](const char *label, const char *book, int chapter, int from, int to,
                         const char *note, const char *text, bool star) {
        return QJsonObject{{"label", QString::fromUtf8(label)}, {"book", book},
                           {"chapter", chapter}, {"verse_start", from}, {"verse_end", to},
                           {"note", QString::fromUtf8(note)}, {"text", QString::fromUtf8(text)},
                           {"star", star}, {"in_results", star}};
    };
    const QJsonObject json{
        {"id", "har"},
        {"title", QStringLiteral("Harul lui Dumnezeu")},
        {"section", QStringLiteral("Mântuirea")},
        {"items",
         QJsonArray{item("Efeseni 2:8-9", "EPH", 2, 8, 9, "Mântuiți prin har, nu prin fapte",
                         "Căci prin har ați fost mântuiți, prin credință.", true),
                    item("Romani 3:24", "ROM", 3, 24, 24, "Socotiți neprihăniți fără plată",
                         "Și sunt socotiți neprihăniți, fără plată, prin harul Său.", false),
                    item("Tit 2:11", "TIT", 2, 11, 11, "Harul s-a arătat tuturor",
                         "Căci harul lui Dumnezeu, care aduce mântuire, s-a arătat.", false),
                    item("2 Corinteni 12:9", "2CO", 12, 9, 9, "Puterea în slăbiciune",
                         "Harul Meu îți este de ajuns.", false)}}};
    QWidget frame;
    auto *column = new QVBoxLayout(&frame);
    column->setContentsMargins(16, 16, 16, 16);
    auto *card = new ThemePanelCard(ThemePanel::fromJson(json), QStringLiteral("harul"),
                                    std::nullopt, &frame);
    column->addWidget(card);
    column->addStretch(1);
    frame.setFixedWidth(720);
    frame.show();
    // The frame takes the height the card asks for once its rows are laid out.
    const auto fit = [&frame] {
        settle();
        frame.adjustSize();
        settle();
    };
    fit();
    int written = save(frame, QDir(folder).filePath(QStringLiteral("search-theme-panel") + suffix));
    card->toggle();
    fit();
    written += save(frame, QDir(folder).filePath(QStringLiteral("search-theme-panel-open") + suffix));
    return written;
}

// The settings sheet over the window as it is (signed in or not), closed again.
int settingsShot(LumoraApp &window, const QString &folder, const QString &name)
{
    fireAndForget(showSettingsSheet(&window), "shots");
    // The version and, when signed in, the renewed profile.
    settleUntil([] { return false; }, 800);
    const int written = save(window, QDir(folder).filePath(name));
    if (auto *sheet = window.findChild<AppSheet *>())
        sheet->dismiss();
    settleUntil([&window] { return !window.findChild<AppSheet *>(); });
    return written;
}

// The update dialog offered, downloading at 40 % and failed, over the window as it is.
int updateShots(LumoraApp &window, const QString &folder, const QString &suffix)
{
    VelmarUpdateInfo info;
    info.available = true;
    info.latestVersionName = QStringLiteral("1.2.0");
    info.changelog = QStringLiteral("**Nou:** actualizare cu reluarea descărcării.\n"
                                    "**Reparat:** căutarea în Psalmi.");
    info.downloadUrl = QStringLiteral("https://lumora.example.org/updates/lumora_1.2.0_amd64.deb");
    info.fileSize = 25 * 1048576;
    UpdateDialog *dialog = UpdateDialog::open(&window, info);
    int written = save(window, QDir(folder).filePath(QStringLiteral("update-offered") + suffix));
    dialog->showDownloadingForShots(0.4);
    written += save(window, QDir(folder).filePath(QStringLiteral("update-downloading") + suffix));
    dialog->showFailureForShots(QStringLiteral(
        "Conexiunea s-a întrerupt de mai multe ori. Verifică internetul și apasă „Încearcă din "
        "nou” — descărcarea continuă de unde a rămas."));
    written += save(window, QDir(folder).filePath(QStringLiteral("update-failed") + suffix));
    dialog->tryDismiss();
    settleUntil([&window] { return !window.findChild<UpdateDialog *>(); });
    return written;
}

} // namespace

int writeScreenshots(LumoraApp &window, const QString &folder)
{
    QDir().mkpath(folder);
    const QString originalLanguage = Localization::instance().language();
    const bool originalDark = Theme::instance().isDark();
    static const char *tabNames[] = {"search", "read", "studies", "drafts", "threads"};
    int written = 0;
    window.show();
    for (const QString &language : Localization::supportedLanguages()) {
        Localization::instance().setLanguage(language);
        for (const bool dark : {false, true}) {
            Theme::instance().setDark(dark);
            const QString suffix = QStringLiteral("_%1_%2.png").arg(language, dark ? "dark" : "light");
            for (int tab = 0; tab < 5; ++tab) {
                window.shell()->select(tab);
                written += save(window, QDir(folder).filePath(QString::fromLatin1(tabNames[tab]) + suffix));
            }
            if (auto *search = window.findChild<SearchScreen *>()) {
                window.shell()->select(HomeShell::Search);
                search->setWordsMode(false);
                // The reference service holds an English text, so the question is English.
                search->searchBox()->setText(QStringLiteral("love of God"));
                search->newSearch();
                waitUntilIdle(*search);
                written += save(window, QDir(folder).filePath(QStringLiteral("search-answer") + suffix));
                // The first hit with its commentary open and the explanation marks faded in.
                if (auto *card = firstHit(*search)) {
                    card->toggleCommentary();
                    settleUntil([] { return false; }, 1500);
                    written += save(window, QDir(folder).filePath(QStringLiteral("search-card-open") + suffix));
                }
                fireAndForget([search]() -> QCoro::Task<> {
                    co_await showScopePicker(search, search->state().scope, search->state().catalog);
                }, "shots");
                settleUntil([] { return false; }, 600);
                written += save(window, QDir(folder).filePath(QStringLiteral("search-scope-picker") + suffix));
                if (auto *sheet = window.findChild<AppSheet *>())
                    sheet->dismiss();
                settleUntil([&window] { return !window.findChild<AppSheet *>(); });
                search->searchBox()->setText(QStringLiteral("love"));
                search->setWordsMode(true);
                waitUntilIdle(*search);
                written += save(window, QDir(folder).filePath(QStringLiteral("search-words") + suffix));
                search->setWordsMode(false);
                search->clearAll();
            }
            written += settingsShot(window, folder, QStringLiteral("settings") + suffix);
            written += updateShots(window, folder, suffix);
            written += themePanelShots(folder, suffix);
            window.shell()->select(HomeShell::Read);
            written += readerShots(window, folder, suffix);
            LibraryMode::docs().set(true);
            written += save(window, QDir(folder).filePath(QStringLiteral("read-docs") + suffix));
            LibraryMode::docs().set(false);
            if (auto *sw = window.findChild<LibrarySwitch *>()) {
                QMenu *menu = sw->buildMenu();
                menu->adjustSize();
                written += save(*menu, QDir(folder).filePath(QStringLiteral("library-menu") + suffix));
                menu->deleteLater();
            }
        }
    }
    // Signed in as the administrator the shots were given (./dev shots makes one).
    const QString email = qEnvironmentVariable("LUMORA_SHOTS_EMAIL");
    const QString password = qEnvironmentVariable("LUMORA_SHOTS_PASSWORD");
    if (!email.isEmpty() && !password.isEmpty()) {
        window.shell()->select(HomeShell::Search);
        try {
            lumora::waitFor(AuthService::instance().login(email, password, QStringLiteral("lumora")));
        } catch (const std::exception &e) {
            qWarning("shots: the administrator could not sign in: %s", e.what());
        }
        if (AuthService::instance().user()) {
            for (const QString &language : Localization::supportedLanguages()) {
                Localization::instance().setLanguage(language);
                for (const bool dark : {false, true}) {
                    Theme::instance().setDark(dark);
                    written += settingsShot(window, folder,
                                            QStringLiteral("settings-admin_%1_%2.png")
                                                .arg(language, dark ? "dark" : "light"));
                }
            }
            lumora::waitFor(AuthService::instance().logout());
        }
    }
    window.shell()->select(HomeShell::Search);
    Localization::instance().setLanguage(originalLanguage);
    Theme::instance().setDark(originalDark);
    return written;
}

} // namespace lumora
