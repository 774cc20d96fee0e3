#pragma once

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <vector>

namespace lumora {

// The loads start-up runs together before the window is shown. Each load catches its own
// failures; the wait ends when all are done or when the limit passes, and loads still running
// then finish in the background.
class StartupLoads : public QObject
{
    Q_OBJECT
public:
    using Load = std::function<QCoro::Task<>()>;

    void add(QString name, Load load);
    const std::vector<QString> &names() const { return m_names; }

    // Starts every load in the order added; true when all finished within `limit`.
    QCoro::Task<bool> run(std::chrono::milliseconds limit);
    int pending() const { return m_pending; }

signals:
    void allDone();

private:
    QCoro::Task<> runOne(QString name, Load load);

    std::vector<QString> m_names;
    std::vector<Load> m_loads;
    int m_pending = 0;
};

} // namespace lumora
