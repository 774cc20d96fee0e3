#pragma once

#include "models/bible_ref.h"
#include "models/study_thread.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace lumora {

// The name of a thread: the field's text as it stands (possibly empty), or none when
// cancelled.
QCoro::Task<std::optional<QString>> showThreadNameDialog(QWidget *context, QString proposed);

// A step's note: the new text when saved, "" when deleted, none when cancelled.
QCoro::Task<std::optional<QString>> showNoteEditor(QWidget *context, QString label, QString text);

// Whether to delete a thread, named by its display title.
QCoro::Task<bool> showThreadDeleteDialog(QWidget *context, QString title);

// The verses that cite `ref`; the one chosen, or none.
QCoro::Task<std::optional<RefTarget>>
showCitedBy(QWidget *context, RefTarget ref, std::function<bool(const RefTarget &)> visited);

// The thread's steps as a tree; choosing a step makes it current.
QCoro::Task<> showThreadMap(QWidget *context, std::shared_ptr<StudyThread> thread);

// The steps of a thread to add to a study, all ticked at first.
class ThreadStepsPicker : public QWidget
{
    Q_OBJECT
public:
    ThreadStepsPicker(std::shared_ptr<StudyThread> thread, QList<ThreadNode> steps,
                      QWidget *parent = nullptr);

    QList<ThreadNode> ticked() const;
    void setTicked(int index, bool on);

signals:
    // The ticked steps in the offered order.
    void chosen(const QList<ThreadNode> &steps);

private:
    void refresh();

    std::shared_ptr<StudyThread> m_thread;
    QList<ThreadNode> m_steps;
    QList<QCheckBox *> m_boxes;
    QPushButton *m_all;
    QPushButton *m_add;
};

// Shows the picker as a sheet: the ticked steps, or none when dismissed.
QCoro::Task<std::optional<QList<ThreadNode>>>
showThreadStepsPicker(QWidget *context, std::shared_ptr<StudyThread> thread,
                      QList<ThreadNode> steps);

} // namespace lumora
