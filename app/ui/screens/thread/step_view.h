#pragma once

#include "models/bible_ref.h"
#include "models/commentary.h"
#include "models/relevance.h"
#include "models/verse_preview.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace lumora {

class CommentaryView;

// One step of a thread, or a neighbouring verse looked at from it: the verse, the note and
// the commentary with its references. Verse and commentary are asked for once per view.
class StepView : public QWidget
{
    Q_OBJECT
public:
    // What may change while the view stays (the header and the note).
    struct Info
    {
        std::optional<int> chunk;
        QString query;
        std::optional<RefTarget> from; // only for a peek
        Relevance relevance = Relevance::necunoscut;
        bool mutual = false;
        std::optional<QString> note;
        std::optional<QString> visitedBefore;
        bool fullCommentary = false;
    };
    struct Actions
    {
        std::function<void()> editNote; // none for a peek
        std::function<void(const QList<RefTarget> &)> openRefs;
        std::function<void(const RefTarget &)> citedBy;
        std::function<bool(const RefTarget &)> isVisited;
    };

    StepView(RefTarget ref, bool peek, Info info, Actions actions, QWidget *parent = nullptr);

    const RefTarget &ref() const { return m_ref; }
    bool isPeek() const { return m_peek; }
    void setInfo(Info info);
    // The verse card once loaded (the screen watches where it scrolls to).
    QWidget *verseCard() const { return m_card; }
    // The verse as plain text, empty until loaded.
    QString plainVerse() const;
    CommentaryView *commentaryView() const { return m_commentaryView; }
    bool isLoading() const { return m_verseState == Load::pending || m_commentState == Load::pending; }

signals:
    // The verse or the commentary came.
    void loaded();

private:
    enum class Load { pending, failed, done };

    QCoro::Task<> loadVerse();
    QCoro::Task<> loadCommentary();
    void buildHeader();
    void buildVerse();
    void buildNote();
    void buildCommentary();

    RefTarget m_ref;
    bool m_peek;
    Info m_info;
    Actions m_actions;
    Load m_verseState = Load::pending;
    VersePreview m_verse;
    Load m_commentState = Load::pending;
    std::optional<CommentaryData> m_comment;

    QWidget *m_headerSlot;
    QWidget *m_verseSlot;
    QWidget *m_noteSlot;
    QWidget *m_commentSlot;
    QWidget *m_card = nullptr;
    CommentaryView *m_commentaryView = nullptr;
};

} // namespace lumora
