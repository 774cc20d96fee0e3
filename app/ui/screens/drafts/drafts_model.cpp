/*
 * Offers a view the picked entries of a drafts list without copying them: the model keeps a
 * pointer to the list and the row numbers chosen from it, so with picks {4, 9} view row 1 is list
 * entry 9. The entries it hands out point into that list, so after the list is rebuilt, setRows()
 * has to come before any further reading.
 */
#include "drafts_model.h"

#include "models/study_thread.h"

namespace lumora {

void DraftsModel::setRows(const DraftsList *list, QList<int> rows)
{
    beginResetModel();
    m_list = list;
    m_rows = std::move(rows);
    endResetModel();
}

const DraftsEntry *DraftsModel::entry(int row) const
{
    // The -1 of an invalid index also ends here, and data() turns the null into an empty variant.
    if (!m_list || row < 0 || row >= m_rows.size())
        return nullptr;
    return &m_list->at(m_rows[row]);
}

QList<const DraftsEntry *> DraftsModel::entries() const
{
    QList<const DraftsEntry *> out;
    out.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        out.append(entry(i));
    return out;
}

int DraftsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DraftsModel::data(const QModelIndex &index, int role) const
{
    const DraftsEntry *e = entry(index.row());
    if (!e)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        if (e->draft) {
            QStringList parts{e->draft->source.label};
            if (!e->draft->note.isEmpty())
                parts << e->draft->note;
            else if (!e->draft->quote.isEmpty())
                parts << e->draft->quote;
            return parts.join(QStringLiteral(", "));
        }
        return (e->thread ? e->thread->title() : QString()) + QStringLiteral(" · ") + e->label
               + QStringLiteral(", ") + e->note;
    }
    return {};
}

} // namespace lumora
