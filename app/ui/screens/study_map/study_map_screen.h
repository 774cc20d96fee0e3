#pragma once

#include "map_card.h"

#include "models/study.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>

class QFrame;
class QGraphicsScene;
class QHBoxLayout;
class QLabel;
class QToolButton;

namespace lumora {

class LinkLabel;
class LinkLine;
class MapView;
class TitleBar;
class TreeEdge;

// A study as a mind map: the study itself in the centre, its items as cards hanging from it
// in a tree, the user's links as dashed lines, on a large canvas the user pans and zooms.
// It works on the study object of the store and stores every change at once (a drag when it
// ends).
class StudyMapScreen : public QWidget
{
    Q_OBJECT
public:
    enum class Pick { None, Link, Parent };

    explicit StudyMapScreen(std::shared_ptr<Study> study, QWidget *parent = nullptr);
    ~StudyMapScreen() override;

    // Shows the map of a stored study over the window; nothing when there is no such study.
    static void open(QWidget *context, const QString &studyUid);
    static StudyMapScreen *openStudy(QWidget *context, std::shared_ptr<Study> study);

    // Where the view looks: the scale and the canvas point in the middle of the viewport.
    struct Fit
    {
        double scale = 1;
        QPointF centre;
    };
    // The view that shows the centre and the visible nodes in a viewport of this size.
    static Fit fitFor(QSizeF viewport, QPointF centre, const QList<QPointF> &points,
                      double minScale);

    const std::shared_ptr<Study> &study() const { return m_study; }
    const std::optional<QString> &selected() const { return m_selected; }
    Pick pick() const { return m_pick; }
    MapView *view() const { return m_view; }
    MapCard *card(const QString &id) const { return m_cards.value(id); }
    const QList<LinkLabel *> &linkLabels() const { return m_labels; }
    QString titleText() const;
    // The view has been fitted once (the first fit runs after the first frame).
    bool hasFitted() const { return m_hasFitted; }

    // The screen's actions, as its controls start them.
    void tapNode(const QString &id);
    void tapCanvas();
    void startPick(Pick pick);
    void cancelPick();
    QCoro::Task<> finishPick(QString target);
    QCoro::Task<> openItem(QString id);
    QCoro::Task<> editNote(QString id);
    QCoro::Task<> editRoot();
    QCoro::Task<> editLink(int index);
    QCoro::Task<> chooseColor(QString id);
    QCoro::Task<> newIdea();
    QCoro::Task<> relayout();
    void toggleCollapse(const QString &id);
    void detach(const QString &id);
    void fit(double minScale = 0.2);
    // Builds the scene again from the study (normally done when the event loop turns).
    void redraw();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildChrome();
    void placeOverlays();
    void scheduleRedraw();
    void save();
    void select(std::optional<QString> id);
    // Borders and opacities after the selection or the pick changed, without a rebuild.
    void restyle();
    void applyZoom(double zoom);
    CardLook lookFor(const QString &id) const;
    int colorOf(const StudyItem &item) const;
    QPointF positionOf(const QString &id) const;
    void moveNode(const QString &id, QPointF delta);
    void endDrag(const QString &id);
    void updateEdgesAt(const QString &id);
    bool canOpen(const StudyItem &item) const;
    void run(QCoro::Task<> task);

    std::shared_ptr<Study> m_study;
    std::optional<QString> m_selected;
    Pick m_pick = Pick::None;
    bool m_fitted = false;
    bool m_hasFitted = false;
    bool m_redrawPending = false;
    std::optional<QString> m_dragging;

    MapCard::Hooks m_hooks;
    TitleBar *m_title = nullptr;
    QToolButton *m_newIdea = nullptr;
    QToolButton *m_fit = nullptr;
    QToolButton *m_relayout = nullptr;
    QGraphicsScene *m_scene = nullptr;
    MapView *m_view = nullptr;
    QFrame *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QFrame *m_toolbar = nullptr;
    QHBoxLayout *m_toolbarRow = nullptr;

    QHash<QString, MapCard *> m_cards;
    QHash<QString, QList<TreeEdge *>> m_treeEdges; // by both ends
    QHash<QString, QList<std::pair<LinkLine *, LinkLabel *>>> m_links; // by both ends
    QList<LinkLabel *> m_labels;
};

} // namespace lumora
