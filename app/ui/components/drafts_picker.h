#pragma once

#include "models/draft.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QSet>
#include <QWidget>

#include <optional>

class QListWidget;
class QPushButton;

namespace lumora {

// The body of the sheet that ticks drafts to add to a study. Drafts already in the study are
// shown ticked and cannot be changed.
class DraftsPicker : public QWidget
{
    Q_OBJECT
public:
    DraftsPicker(QList<Draft> candidates, QSet<QString> inStudy, QWidget *parent = nullptr);

    const QSet<QString> &ticked() const { return m_ticked; }
    void toggle(const QString &uid);
    // The ticked candidates, in candidate order.
    QList<Draft> chosen() const;

signals:
    void done(const QList<Draft> &drafts);

private:
    void refreshButton();

    QList<Draft> m_candidates;
    QSet<QString> m_inStudy;
    QSet<QString> m_ticked;
    QListWidget *m_list = nullptr;
    QPushButton *m_add = nullptr;
};

// Opens the sheet: the chosen drafts in candidate order, or none when it was dismissed.
QCoro::Task<std::optional<QList<Draft>>> showDraftsPicker(QWidget *context, QList<Draft> candidates,
                                                          QSet<QString> inStudy);

} // namespace lumora
