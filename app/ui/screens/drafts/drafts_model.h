#pragma once

#include "models/drafts_list.h"

#include <QAbstractListModel>

namespace lumora {

// The entries the Drafts tab shows: rows of a `DraftsList` picked by its filter and search.
class DraftsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // The list outlives the rows; a new choice of rows resets the model.
    void setRows(const DraftsList *list, QList<int> rows);
    const DraftsEntry *entry(int row) const;
    QList<const DraftsEntry *> entries() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    const DraftsList *m_list = nullptr;
    QList<int> m_rows;
};

} // namespace lumora
