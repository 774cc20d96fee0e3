#pragma once

#include "models/bible_ref.h"
#include "models/study_thread.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace lumora {

class StepView;
class TitleBar;

// The page in which the user reads along a thread, one step at a time: neighbouring verses
// without leaving the step, references followed into new steps, notes, saving. It works on the
// thread object itself, so every change is at once a change of the thread.
class ThreadScreen : public QWidget
{
    Q_OBJECT
public:
    ThreadScreen(std::shared_ptr<StudyThread> thread, bool showFullCommentary,
                 QWidget *parent = nullptr);
    ~ThreadScreen() override;

    // Shows a thread page over the window.
    static ThreadScreen *open(QWidget *context, std::shared_ptr<StudyThread> thread,
                              bool showFullCommentary);
    // Lets components open thread pages (see ThreadOpener).
    static void registerOpener();

    const std::shared_ptr<StudyThread> &thread() const { return m_thread; }
    const std::optional<RefTarget> &peek() const { return m_peek; }
    int peekOffset() const { return m_peekOffset; }
    bool isMoving() const { return m_moving; }
    bool isMiniVerseShown() const { return m_showMiniVerse; }
    StepView *stepView() const { return m_stepView; }
    QString titleText() const;

    // The screen's actions, as its controls start them.
    QCoro::Task<> move(int delta);
    void peekToThread();
    QCoro::Task<> openRef(QList<RefTarget> refs);
    QCoro::Task<> openCitedBy(RefTarget ref);
    QCoro::Task<> editNote(int id);
    QCoro::Task<> saveThread();
    QCoro::Task<> openMap();
    // The back action: ends a peek, or climbs one step, or closes the page at the root.
    // True when the page closes.
    bool goBack();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onThreadChanged();
    void redraw();
    void buildTitle();
    void buildBand();
    void buildPeekBar();
    void showStep();
    void onScroll();
    void endPeek();
    void scrollBandToEnd();
    void refreshRelevance();
    QCoro::Task<> askRelevance();

    std::shared_ptr<StudyThread> m_thread;
    bool m_showFullCommentary;
    std::optional<int> m_shownNodeId;
    std::optional<RefTarget> m_peek;
    int m_peekOffset = 0;
    bool m_moving = false;
    bool m_showMiniVerse = false;

    TitleBar *m_title;
    QPushButton *m_back;
    QToolButton *m_mapButton;
    QToolButton *m_studyButton;
    QToolButton *m_saveButton;
    QScrollArea *m_band;
    QWidget *m_miniVerse;
    QLabel *m_miniText;
    QWidget *m_peekSlot;
    QScrollArea *m_list;
    QVBoxLayout *m_listLayout;
    StepView *m_stepView = nullptr;
};

} // namespace lumora
