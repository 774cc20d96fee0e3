#pragma once

#include "models/search_result.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <optional>

class QPushButton;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;

namespace lumora {

// A theme the service recognised in the question, shown among the hits: closed it previews
// its first references and pulses once it is well in view; open it lists every reference.
class ThemePanelCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 500;
    static constexpr int kMaxTicks = 240; // two minutes
    static constexpr int kPulseDelayMs = 400;
    static constexpr int kPulseMs = 2600;

    ThemePanelCard(ThemePanel panel, QString query, std::optional<qint64> logId,
                   QWidget *parent = nullptr);

    // A new answer for the card's place: another question or another theme closes the card and
    // lets it pulse again.
    void setPanel(ThemePanel panel, QString query, std::optional<qint64> logId);

    const ThemePanel &panel() const { return m_panel; }
    bool isOpen() const { return m_open; }
    bool isWaiting() const;
    bool isPulsing() const;
    double glow() const;

    // The header's action: logs the first opening, flips the card and stops the pulse.
    void toggle();
    // The row's action: logs it, previews the reference and follows it when chosen.
    QCoro::Task<> openItem(int index);

    // The first three labels joined with " · ", and " …" when there are more.
    static QString previewText(const ThemePanel &panel);
    // Well in view: the top below the window's top edge and 60 % of the height above its
    // bottom edge.
    static bool inView(int top, int height, int windowHeight);
    // Two pulses over the animation's run.
    static double glowAt(double value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void waitVisible();
    void tick();
    void rebuild();
    QWidget *header(QWidget *host);
    QWidget *itemRow(int index, QWidget *host);

    ThemePanel m_panel;
    QString m_query;
    std::optional<qint64> m_logId;
    bool m_open = false;
    int m_ticks = 0;
    QTimer *m_wait;
    QVariantAnimation *m_pulse;
    QVBoxLayout *m_layout;
    QWidget *m_body = nullptr;
};

} // namespace lumora
