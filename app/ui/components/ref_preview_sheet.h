#pragma once

#include "models/bible_ref.h"
#include "models/commentary.h"
#include "models/verse_preview.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace lumora {

// A bottom sheet with one preview per reference. Yields the references the user chose to
// follow (the chosen one first, then any chosen in nested previews), or none when dismissed.
QCoro::Task<std::optional<QList<RefTarget>>> showRefPreview(QWidget *context,
                                                            QList<RefTarget> refs, QString query,
                                                            std::optional<QString> visitedNote);

// One reference inside the reference preview sheet: its verses, a commentary switch when the
// verse has commentary, and a button to follow the reference.
class TargetPreview : public QWidget
{
    Q_OBJECT
public:
    TargetPreview(RefTarget target, QString query, QWidget *parent = nullptr);

    const RefTarget &target() const { return m_target; }
    bool commentaryShown() const { return m_showCommentary; }
    // Shows or hides the commentary (the switch's action).
    void toggleCommentary();

signals:
    // The user chose to follow: this reference, then any chosen from a nested preview.
    void follow(const QList<RefTarget> &targets);

private:
    enum class Load { pending, failed, done };

    QCoro::Task<> loadVerse();
    QCoro::Task<> loadCommentary(int generation);
    QCoro::Task<> openNested(QList<RefTarget> refs);
    void rebuild();
    QWidget *commentaryPart(QWidget *host);

    RefTarget m_target;
    QString m_query;
    Load m_verseLoad = Load::pending;
    VersePreview m_preview;
    bool m_showCommentary = false;
    Load m_commentaryLoad = Load::pending;
    std::optional<CommentaryData> m_commentary;
    int m_generation = 0;
    QVBoxLayout *m_layout;
    QWidget *m_body = nullptr;
};

} // namespace lumora
