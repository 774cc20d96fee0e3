#pragma once

#include "models/commentary.h"
#include "segments_text.h"

#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace lumora {

// A verse's whole commentary, chunk by chunk, or only the chunk in focus.
class CommentaryView : public QWidget
{
    Q_OBJECT
public:
    struct Params
    {
        CommentaryData data;
        std::optional<int> focus;
        bool startFull = false;
        SegmentsText::OnRefs onRefs;
        SegmentsText::IsVisited isVisited;
        std::optional<QString> question;
        RefTarget target;
        // The text can be selected, with these entries at the top of its menu.
        bool selectable = false;
        RichRunsView::MenuExtras menuExtras;
    };

    explicit CommentaryView(QWidget *parent = nullptr);
    void setParams(Params params);
    bool isFull() const { return m_full; }
    void setFull(bool full);
    // The widget of a chunk on screen (tests, scrolling).
    QWidget *chunkWidget(int index) const;

signals:
    // After switching to full: the focused chunk, to be brought into view.
    void focusedChunkShown(QWidget *chunk);

private:
    void rebuild();
    QWidget *makeChunk(const CommentaryChunk &chunk, bool focused);

    Params m_params;
    bool m_full = true;
    QVBoxLayout *m_layout;
    QPushButton *m_toggle = nullptr;
    QList<std::pair<int, QWidget *>> m_chunks;
};

} // namespace lumora
