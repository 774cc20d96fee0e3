#pragma once

#include "models/study.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace lumora {

class StudyThread;

// The shared ways into a study. Studies and threads are shared records, so the study chosen is
// the store's own object (null when none was chosen) and a thread is passed as itself.

// Puts `items` into a study the user picks (or makes, titled from `suggestedTitle` and with
// `query` as its question) and says so with a message that opens the study. The study, or
// null when the list is empty or nothing was chosen.
QCoro::Task<std::shared_ptr<Study>> addToStudy(QWidget *context, QList<StudyItem> items,
                                               QString query = {}, QString suggestedTitle = {});

// The same, started from a control's handler without waiting for it.
void startAddToStudy(QWidget *context, QList<StudyItem> items, QString query = {},
                     QString suggestedTitle = {});

// The sheet of studies, the one that last received items first, with a row for a new study.
QCoro::Task<std::shared_ptr<Study>> pickStudy(QWidget *context, QString query,
                                              QString suggestedTitle);

// Asks which steps of the thread to take and adds them as verse items.
QCoro::Task<void> addThreadToStudy(QWidget *context, std::shared_ptr<StudyThread> thread);

// Shows the message after items went into `study`: how many were added, or that it held them
// all already, with a way to open it. Stays until dismissed or replaced.
void showStudyAdded(QWidget *context, const std::shared_ptr<Study> &study, int count);

// Opens the study detail page. The page is a screen, which a component cannot name, so the
// screen registers its opener at start-up.
namespace StudyOpener {

using Open = std::function<void(QWidget *context, const QString &studyUid)>;

void set(Open open);
// False, showing nothing, while no opener is registered.
bool open(QWidget *context, const QString &studyUid);

} // namespace StudyOpener

} // namespace lumora
