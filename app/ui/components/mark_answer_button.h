#pragma once

#include "models/bible_ref.h"

#include <QString>
#include <QToolButton>

#include <optional>

namespace lumora {

// The pin that shows and toggles whether this device marked a verse as an answer to a
// question. Hidden (no space) without a question or without a first verse. A mark not known in
// this run is asked for when the button is first drawn.
class MarkAnswerButton : public QToolButton
{
    Q_OBJECT
public:
    MarkAnswerButton(QString query, RefTarget target, std::optional<RefTarget> from = std::nullopt,
                     QWidget *parent = nullptr);

    void setQuery(QString query);
    void setTarget(RefTarget target);
    void setFrom(std::optional<RefTarget> from) { m_from = std::move(from); }

    // None while not yet known.
    std::optional<bool> mark() const { return m_mark; }

signals:
    // The mark became known or changed.
    void markChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool applies() const;
    void refresh();
    void ask();
    void redraw();
    void press();
    void take(bool mark);

    QString m_query;
    RefTarget m_target;
    std::optional<RefTarget> m_from;
    std::optional<bool> m_mark;
    int m_generation = 0;
    bool m_hidden = false;
    bool m_askWhenDrawn = false;
};

} // namespace lumora
