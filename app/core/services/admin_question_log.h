#pragma once

#include <QCoro/QCoroTask>

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace lumora {

// The administrators' question log, a page at a time, with the overall figures: the state of
// the questions tab, held apart from its view so a list of thousands stays one model.
class AdminQuestionLog : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        RowRole = Qt::UserRole + 1, // the question row (QJsonObject)
        SubtitleRole,               // its information line, in the interface language
        WeakRole,                   // bool: no best score, or one below 0.62
        IdRole,
    };

    explicit AdminQuestionLog(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // A further page is ignored while loading; a reset then waits for the load in flight. With `reset` the figures are asked again and the first page
    // replaces the rows once it arrives; otherwise the next page is appended.
    QCoro::Task<> load(bool reset);
    // Sets the filter and loads from the first page.
    QCoro::Task<> setFilter(QString filter);

    const QString &filter() const { return m_filter; }
    int nextPage() const { return m_nextPage; }
    bool hasMore() const { return m_hasMore; }
    bool isLoading() const { return m_loading; }
    const std::optional<QJsonObject> &summary() const { return m_summary; }
    // The failure of the last load, its text as the screen shows it.
    const std::optional<QString> &error() const { return m_error; }

    // "🌐 2025-03-04 09:15 · 12 găsite · top 71% · ◆ … · → …"
    static QString subtitle(const QJsonObject &row);

signals:
    // Loading, more, the figures or the error changed.
    void stateChanged();

private:
    QString m_filter = QStringLiteral("weak");
    int m_nextPage = 0;
    bool m_hasMore = false;
    bool m_loading = false;
    bool m_resetPending = false;
    QList<QJsonObject> m_rows;
    std::optional<QJsonObject> m_summary;
    std::optional<QString> m_error;
};

} // namespace lumora
