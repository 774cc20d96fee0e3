#pragma once

#include <QPlainTextEdit>

class QToolButton;

namespace lumora {

// The question box: grows from one to three lines, Enter submits (Shift+Enter breaks the
// line), Escape or the clear button empties it.
class SearchBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit SearchBox(QWidget *parent = nullptr);
    QString text() const { return toPlainText(); }
    void setText(const QString &text);
    QToolButton *clearButton() const { return m_clear; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void submitted();
    void cleared();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int heightForLines(int lines) const;
    void fit();
    void placeClear();

    QToolButton *m_clear;
};

} // namespace lumora
