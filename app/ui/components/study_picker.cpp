/*
 * Lets the user choose or create a study and adds items to it, then offers to open it. pickStudy
 * shows the sheet made by buildPicker, which closes with a uid or the new-study marker; addToStudy
 * stores the items in the result, and addThreadToStudy first turns chosen thread steps into items.
 * These steps are coroutines, so widgets are held in guarded pointers and checked again after
 * waiting. A null study means that nothing was picked. Opening goes through a function registered
 * with StudyOpener.
 */
#include "study_picker.h"

#include "components/app_sheet.h"
#include "components/ask_dialog.h"
#include "components/thread_sheets.h"
#include "models/study_thread.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/study_store.h"
#include "theme/theme.h"
#include "widgets/icons.h"
#include "widgets/list_row.h"
#include "widgets/snackbar.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora {

namespace {

// What the sheet closes with: a study's uid, or this for a new one.
const QString kNewStudy = QStringLiteral("study_new");

QString titleOf(const Study &study)
{
    return study.title.isEmpty() ? loc(QStringLiteral("study_untitled")) : study.title;
}

// Each row closes the sheet with a string, and that string is what pickStudy receives as its
// result. The order of the given list is kept below the row for a new study.
QWidget *buildPicker(AppSheet *sheet, const QList<std::shared_ptr<Study>> &studies)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("StudyPicker"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 4, 16, 16);
    layout->setSpacing(2);
    auto *heading = new QLabel(loc(QStringLiteral("study_add_to")), content);
    heading->setObjectName(QStringLiteral("study_add_to"));
    heading->setProperty("role", QStringLiteral("title"));
    heading->setContentsMargins(4, 0, 4, 8);
    layout->addWidget(heading);

    QPointer<AppSheet> guard(sheet);
    const auto choose = [guard](const QString &value) {
        if (guard)
            guard->closeWith(value);
    };
    // The one constant serves as object name, translation key and closing value, so changing it
    // affects all three. It must also differ from every study uid.
    QPushButton *fresh = listRow(kNewStudy, QStringLiteral("add"), loc(kNewStudy), QString(),
                                 false, QString(), content);
    // The way to a new study is drawn in the accent colour.
    if (auto *lead = fresh->findChild<QLabel *>(QStringLiteral("row_icon")))
        lead->setPixmap(Icons::pixmap(QStringLiteral("add"), 22, themeColor(Theme::Role::Primary)));
    if (auto *title = fresh->findChild<QLabel *>(QStringLiteral("row_title")))
        title->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                 .arg(themeColor(Theme::Role::Primary).name()));
    QObject::connect(fresh, &QPushButton::clicked, content, [choose] { choose(kNewStudy); });
    layout->addWidget(fresh);
    for (const auto &study : studies) {
        QPushButton *row = listRow(QStringLiteral("study_row"),
                                   QStringLiteral("collections_bookmark"), titleOf(*study),
                                   locCount(QStringLiteral("study_items"), study->items.size()),
                                   false, QString(), content);
        if (auto *title = row->findChild<QLabel *>(QStringLiteral("row_title"))) {
            // Long titles wrap but are cut off after two lines: a line spacing of 20 gives a
            // maximum height of 42.
            title->setWordWrap(true);
            title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
        }
        row->setProperty("studyUid", study->uid);
        const QString uid = study->uid;
        QObject::connect(row, &QPushButton::clicked, content, [choose, uid] { choose(uid); });
        layout->addWidget(row);
    }
    layout->addStretch(1);
    // At most 70 percent of the parent's height, so 560 for a window of 800.
    if (QWidget *window = sheet->parentWidget())
        content->setMaximumHeight(window->height() * 70 / 100);
    return content;
}

} // namespace

// The study must not be null. A count of zero is reported as the items being there already.
void showStudyAdded(QWidget *context, const std::shared_ptr<Study> &study, int count)
{
    const QString title = titleOf(*study);
    const QString text = count > 0
                             ? locCount(QStringLiteral("study_added"), count, {QString::number(count), title})
                             : loc(QStringLiteral("study_already"), {title});
    // The snackbar's button may be pressed much later, so the window is guarded and the study is
    // remembered by uid.
    QPointer<QWidget> window(context->window());
    const QString uid = study->uid;
    Snackbar::show(context, text, 0ms, loc(QStringLiteral("study_open")), [window, uid] {
        if (window)
            StudyOpener::open(window, uid);
    });
}

// Yields null when the sheet or the name dialog is dismissed, the name is blank, or the context is
// gone after loading or choosing. The query and the suggested title matter only for a new study.
QCoro::Task<std::shared_ptr<Study>> pickStudy(QWidget *context, QString query,
                                              QString suggestedTitle)
{
    QPointer<QWidget> self(context);
    StudyStore &store = StudyStore::instance();
    co_await store.load();
    if (!self)
        co_return std::shared_ptr<Study>();
    QList<std::shared_ptr<Study>> studies = store.studies();
    if (const auto &last = store.lastUid()) {
        const auto at = std::find_if(studies.begin(), studies.end(),
                                     [&](const auto &study) { return study->uid == *last; });
        // Moves the last used study to the front and keeps the rest in order: A, B, C, D with C
        // last used becomes C, A, B, D. Only the local list is reordered.
        if (at != studies.end())
            std::rotate(studies.begin(), at, at + 1);
    }
    auto builder = [studies](AppSheet *sheet) { return buildPicker(sheet, studies); };
    auto showing = showAppSheet<QString>(self, builder, true);
    const std::optional<QString> chosen = co_await std::move(showing);
    if (!chosen || !self)
        co_return std::shared_ptr<Study>();
    if (*chosen != kNewStudy)
        co_return store.byUid(*chosen);
    auto asking = askText(self, loc(kNewStudy), suggestedTitle,
                          QStringLiteral("study_name_hint"));
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || name->trimmed().isEmpty())
        co_return std::shared_ptr<Study>();
    auto creating = store.create(*name, {}, query);
    std::shared_ptr<Study> study = co_await std::move(creating);
    co_return study;
}

// Without items it returns null before any sheet opens.
QCoro::Task<std::shared_ptr<Study>> addToStudy(QWidget *context, QList<StudyItem> items,
                                               QString query, QString suggestedTitle)
{
    if (items.isEmpty())
        co_return std::shared_ptr<Study>();
    QPointer<QWidget> self(context);
    auto picking = pickStudy(context, query, suggestedTitle);
    std::shared_ptr<Study> study = co_await std::move(picking);
    if (!study)
        co_return std::shared_ptr<Study>();
    auto adding = StudyStore::instance().addItems(study, items);
    const int count = co_await std::move(adding);
    // The items are stored by now even if the context has gone; only the message is skipped.
    if (self)
        showStudyAdded(self, study, count);
    co_return study;
}

namespace {

// Drops the study so that fireAndForget receives a task without a result.
QCoro::Task<> addIgnoringResult(QWidget *context, QList<StudyItem> items, QString query,
                                QString suggestedTitle)
{
    auto adding = addToStudy(context, std::move(items), std::move(query),
                             std::move(suggestedTitle));
    const std::shared_ptr<Study> study = co_await std::move(adding);
    Q_UNUSED(study);
}

} // namespace

// For callers that cannot await, such as click handlers; it returns without waiting for the user's
// choice.
void startAddToStudy(QWidget *context, QList<StudyItem> items, QString query,
                     QString suggestedTitle)
{
    fireAndForget(addIgnoringResult(context, std::move(items), std::move(query),
                                    std::move(suggestedTitle)),
                  "StudyPicker");
}

// Offers the thread's steps sorted by id, turns the chosen ones into items and passes them on with
// the thread's query and title, which serve as defaults should the user create a new study.
// Dismissing the step picker or choosing no step ends it without a change.
QCoro::Task<void> addThreadToStudy(QWidget *context, std::shared_ptr<StudyThread> thread)
{
    if (!thread)
        co_return;
    QPointer<QWidget> self(context);
    QList<ThreadNode> steps = thread->allNodes();
    std::sort(steps.begin(), steps.end(),
              [](const ThreadNode &a, const ThreadNode &b) { return a.id < b.id; });
    auto picking = showThreadStepsPicker(context, thread, steps);
    const std::optional<QList<ThreadNode>> chosen = co_await std::move(picking);
    if (!chosen || chosen->isEmpty() || !self)
        co_return;
    auto making = StudyItems::fromThreadSteps(thread, *chosen);
    QList<StudyItem> items = co_await std::move(making);
    if (!self)
        co_return;
    auto adding = addToStudy(self, items, thread->query(), thread->title());
    const std::shared_ptr<Study> study = co_await std::move(adding);
    Q_UNUSED(study);
}

namespace StudyOpener {

namespace {

// Created on first use, so set may be called at any time; it stays empty until then.
Open &registered()
{
    static Open open;
    return open;
}

} // namespace

void set(Open open)
{
    registered() = std::move(open);
}

// The result tells whether an opener was registered and called, not whether the study was found.
bool open(QWidget *context, const QString &studyUid)
{
    if (!registered()) {
        qWarning() << "[StudyOpener] no study page registered";
        return false;
    }
    registered()(context, studyUid);
    return true;
}

} // namespace StudyOpener

} // namespace lumora
