#pragma once

#include "models/draft.h"

#include <QCoro/QCoroTask>

#include <QStringList>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace lumora {

class FlowLayout;

// The body of the draft sheet: where the draft comes from and its quote, the colour, the note
// and the themes. Nothing reaches the draft until it is saved.
class DraftEditor : public QWidget
{
    Q_OBJECT
public:
    explicit DraftEditor(Draft draft, QWidget *parent = nullptr);

    const Draft &draft() const { return m_draft; }
    // Whether the store holds a draft with this uid.
    bool exists() const { return m_exists; }
    int color() const { return m_color; }
    const QStringList &themes() const { return m_themes; }
    QString note() const;
    // The note differs from the one the sheet opened with: closing would lose typing.
    bool hasTypedText() const;

    void setColor(int color);
    void setThemes(const QStringList &themes);
    void removeTheme(const QString &path);
    // The draft as it would be saved: the note trimmed, the themes and the colour.
    Draft edited() const;

signals:
    void saveRequested();
    void deleteRequested();
    void themesRequested();

private:
    void refreshColor();
    void refreshThemes();

    Draft m_draft;
    bool m_exists;
    int m_color;
    QStringList m_themes;
    QFrame *m_quoteBox = nullptr;
    QList<QPushButton *> m_swatches;
    QPlainTextEdit *m_note = nullptr;
    QWidget *m_themesBox = nullptr;
    FlowLayout *m_themesLayout = nullptr;
};

// Opens the draft sheet on a new or a stored draft: yes after a save or a deletion, none when
// it was closed without either. Closing it by the scrim, Escape or a drag asks before typed
// text is lost; a changed colour or theme choice is let go without asking.
QCoro::Task<std::optional<bool>> showDraftEditor(QWidget *context, Draft draft);

} // namespace lumora
