/*
 * Feeds a list view with question rows fetched from AdminApi a page at a time, and keeps the state
 * around them: filter, next page, overall figures and last error. The fetching is done in load(),
 * which lets one load run at a time and remembers a reset asked for meanwhile. Rows stay the JSON
 * objects that arrived and become text only when data() is asked for a role. stateChanged tells of
 * the start and end of a load, while changes of rows go through the model's own signals.
 */
#include "admin_question_log.h"

#include "admin_api.h"
#include "platform/localization.h"
#include "platform/service_error.h"

#include <QJsonArray>
#include <QPointer>

namespace lumora {

AdminQuestionLog::AdminQuestionLog(QObject *parent)
    : QAbstractListModel(parent)
{}

int AdminQuestionLog::rowCount(const QModelIndex &parent) const
{
    // A flat list: a row has no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant AdminQuestionLog::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QJsonObject &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return AdminFormat::text(row.value(QLatin1String("query")));
    case Qt::AccessibleDescriptionRole:
    case SubtitleRole:
        return subtitle(row);
    case RowRole:
        return row;
    case WeakRole:
        return AdminFormat::isWeak(row.value(QLatin1String("top_score")));
    case IdRole:
        return row.value(QLatin1String("id")).toInteger();
    default:
        return {};
    }
}

QString AdminQuestionLog::subtitle(const QJsonObject &row)
{
    // Only "web" gets the globe; a missing or other platform shows the phone.
    const bool web = row.value(QLatin1String("platform")).toString() == QLatin1String("web");
    QStringList parts;
    parts << (web ? QStringLiteral("🌐") : QStringLiteral("📱")) + QLatin1Char(' ') +
                 AdminFormat::logTime(AdminFormat::text(row.value(QLatin1String("created_at"))));
    parts << loc(QStringLiteral("adm_found"), {AdminFormat::text(row.value(QLatin1String("total")))});
    parts << loc(QStringLiteral("adm_top"), {AdminFormat::percent(row.value(QLatin1String("top_score")))});
    const QStringList themes = AdminFormat::texts(row.value(QLatin1String("themes")));
    if (!themes.isEmpty())
        parts << QStringLiteral("◆ ") + themes.join(QStringLiteral(", "));
    const QStringList events = AdminFormat::texts(row.value(QLatin1String("events")));
    if (!events.isEmpty())
        parts << QStringLiteral("→ ") + events.join(QStringLiteral(", "));
    return parts.join(QStringLiteral(" · "));
}

QCoro::Task<> AdminQuestionLog::setFilter(QString filter)
{
    m_filter = std::move(filter);
    emit stateChanged();
    auto loading = load(true);
    co_await std::move(loading);
}

QCoro::Task<> AdminQuestionLog::load(bool reset)
{
    if (m_loading) {
        // A new filter while a page loads: start again once it has arrived.
        m_resetPending = m_resetPending || reset;
        co_return;
    }
    // The model may be destroyed while an answer is awaited, so this is tested before members are
    // touched again, in the catch block too.
    QPointer<AdminQuestionLog> self(this);
    m_loading = true;
    m_error.reset();
    emit stateChanged();
    try {
        if (reset) {
            m_nextPage = 0;
            auto asked = AdminApi::instance().summary(this);
            const QJsonObject answer = co_await std::move(asked);
            if (!self)
                co_return;
            const QJsonValue summary = answer.value(QLatin1String("summary"));
            // An answer without a summary object clears the figures instead of leaving the former
            // ones.
            m_summary = summary.isObject() ? std::optional(summary.toObject()) : std::nullopt;
        }
        const QString filter = m_filter;
        auto asked = AdminApi::instance().log(filter, m_nextPage, this);
        const QJsonObject answer = co_await std::move(asked);
        if (!self)
            co_return;
        QList<QJsonObject> rows;
        for (const QJsonValue &r : answer.value(QLatin1String("rows")).toArray())
            if (r.isObject())
                rows.append(r.toObject());
        // The old rows stay on show until the new first page is here; the insertion below then
        // starts at row 0.
        if (reset && !m_rows.isEmpty()) {
            beginResetModel();
            m_rows.clear();
            endResetModel();
        }
        if (!rows.isEmpty()) {
            const int first = static_cast<int>(m_rows.size());
            // The last index is inclusive: 50 rows held and 20 arriving give 50 to 69. An empty
            // page must not get here, as its last index would lie before its first.
            beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
            m_rows.append(rows);
            endInsertRows();
        }
        const QJsonValue more = answer.value(QLatin1String("has_more"));
        m_hasMore = more.isBool() && more.toBool();
        // A failure skips this, so the next further load asks for the same page again.
        ++m_nextPage;
    } catch (const ServiceError &e) {
        if (!self)
            co_return;
        m_error = e.code();
    }
    m_loading = false;
    emit stateChanged();
    // m_filter already holds the latest choice, so several changes during one load cost a single
    // extra load. m_loading is false by now, which lets the nested call through.
    if (m_resetPending) {
        m_resetPending = false;
        auto again = load(true);
        co_await std::move(again);
    }
}

} // namespace lumora
