#pragma once

#include "models/bible_ref.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace lumora {

// A request from anywhere in the program to show a place in the reader. `seq` grows with
// every request, so two requests for the same place are still two values.
struct ReaderRequest
{
    ReaderPos pos;
    std::optional<QString> query;
    int seq = 0;

    bool operator==(const ReaderRequest &other) const = default;
};

// The shared state of the Bible reader: the position, the recently read chapters, the text
// settings, the bookmark that follows the reading, the question being shown and the requests
// to show a place. Position, history and text settings survive restarts.
class ReaderController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHistoryLimit = 30;
    static constexpr double kDefaultFontSize = 19.0;
    static constexpr double kDefaultLineHeight = 1.55;

    static ReaderController &instance();

    // Reads the stored state once at start-up; does not notify.
    QCoro::Task<> load();

    const ReaderPos &pos() const { return m_pos; }
    const QList<ReaderPos> &history() const { return m_history; }
    double fontSize() const { return m_fontSize; }
    double lineHeight() const { return m_lineHeight; }
    bool serif() const { return m_serif; }
    const std::optional<QString> &follow() const { return m_follow; }
    const std::optional<QString> &query() const { return m_query; }
    Observable<std::optional<ReaderRequest>> &request() { return m_request; }

    // The interface scale that follows the reader's text size: size / 19 within 0.85..1.35.
    double uiScale() const;

    // The reader moved to a chapter: it becomes the front of the history.
    void setPosition(const ReaderPos &pos);
    void setText(std::optional<double> size, std::optional<double> height = std::nullopt,
                 std::optional<bool> serif = std::nullopt);
    void setFollow(std::optional<QString> uid);
    // Asks the reader to show a place; `pos` itself changes only when the reader gets there.
    void open(const ReaderPos &pos, std::optional<QString> query = std::nullopt);
    // The reader screen is done with the question; no notification.
    void clearQuery() { m_query.reset(); }

signals:
    void changed();

private:
    ReaderController();
    void reset();
    void save() const;

    ReaderPos m_pos;
    QList<ReaderPos> m_history;
    double m_fontSize = kDefaultFontSize;
    double m_lineHeight = kDefaultLineHeight;
    bool m_serif = true;
    std::optional<QString> m_follow;
    std::optional<QString> m_query;
    Observable<std::optional<ReaderRequest>> m_request;
    int m_seq = 0;
};

} // namespace lumora
