/*
 * Shows a study as a map of cards joined by tree edges and labelled links, and edits it in place.
 * The shared study is the only model: short-lived StudyMap objects work directly on it, and save()
 * hands it to the store, whose changed signal schedules a rebuild of the scene. Selection and pick
 * mode live only in the screen and decide which cards are highlighted or faded and whether the
 * toolbar or the banner shows. A drag moves one card and its lines without a rebuild. Edits that
 * ask the user something are coroutines, which check after the wait that the screen still exists.
 */
#include "study_map_screen.h"

#include "map_dialogs.h"
#include "map_edges.h"
#include "map_view.h"

#include "components/app_sheet.h"
#include "components/ask_dialog.h"
#include "components/back_button.h"
#include "components/draft_editor.h"
#include "models/draft.h"
#include "models/study_map.h"
#include "models/study_thread.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/doc_reader_screen.h"
#include "screens/thread/thread_screen.h"
#include "services/draft_store.h"
#include "services/study_store.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"
#include "widgets/icons.h"
#include "widgets/snackbar.h"
#include "widgets/title_bar.h"

#include <QFrame>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

using namespace std::chrono_literals;

// The id of the centre card. The centre is not among the study's items, so code that looks up an
// item by id has to treat it separately.
const QString &kRoot = StudyMap::kRoot;

constexpr double kItemWidth = 210;
constexpr double kCentreWidth = 240;
// Half the room kept for a card when fitting. 125 is 20 more than half of kItemWidth, which leaves
// a gap between the outermost cards and the window edge.
constexpr double kFitHalfWidth = 125;
constexpr double kFitHalfHeight = 80;
constexpr double kPickedOpacity = 0.35;
constexpr double kFixedLabelsBelow = 1.0;

DraftColors::Brightness brightness()
{
    return Theme::instance().isDark() ? DraftColors::Brightness::Dark
                                      : DraftColors::Brightness::Light;
}

QFont cardFont(double size, int weight = QFont::Normal, bool italic = false)
{
    QFont font = Theme::instance().font(size, weight);
    font.setItalic(italic);
    return font;
}

// Sets neither icon nor text: buildChrome uses the object name as the translation key and the
// icon_name property to draw the icon, so both can be refreshed when the theme or language
// changes.
QToolButton *titleAction(const QString &key, const QString &icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("icon_name", icon);
    return button;
}

} // namespace

// Builds the fixed widgets once, connects them, and draws the first scene at once. Texts, icons
// and colours are left to buildChrome, which redraw calls at the end.
StudyMapScreen::StudyMapScreen(std::shared_ptr<Study> study, QWidget *parent)
    : QWidget(parent)
    , m_study(std::move(study))
{
    setObjectName(QStringLiteral("StudyMapScreen"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_title = new TitleBar(this);
    addBackButton(m_title, [this] { AppNavigator::pop(this); });
    m_newIdea = titleAction(QStringLiteral("map_new_idea"), QStringLiteral("lightbulb"), m_title);
    connect(m_newIdea, &QToolButton::clicked, this, [this] { run(newIdea()); });
    m_title->addAction(m_newIdea);
    m_fit = titleAction(QStringLiteral("map_fit"), QStringLiteral("zoom_out_map"), m_title);
    connect(m_fit, &QToolButton::clicked, this, [this] { fit(0.2); });
    m_title->addAction(m_fit);
    m_relayout = titleAction(QStringLiteral("map_relayout"), QStringLiteral("bubble_chart"), m_title);
    connect(m_relayout, &QToolButton::clicked, this, [this] { run(relayout()); });
    m_title->addAction(m_relayout);
    layout->addWidget(m_title);

    m_scene = new QGraphicsScene(this);
    // Cards move while dragged; an index would be rebuilt on every step.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_view = new MapView(m_scene, this);
    m_view->emptyTapped = [this] { tapCanvas(); };
    m_view->fitRequested = [this] { fit(0.2); };
    m_view->zoomed = [this](double zoom) { applyZoom(zoom); };
    layout->addWidget(m_view, 1);

    // The banner and the toolbar are children of the screen but in no layout, so they float over
    // the map; placeOverlays gives them their size and position.
    m_banner = new QFrame(this);
    m_banner->setObjectName(QStringLiteral("map_pick_banner"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(16, 6, 8, 6);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(QStringLiteral("map_pick_text"));
    m_bannerText->setWordWrap(true);
    bannerRow->addWidget(m_bannerText, 1);
    auto *cancel = new QPushButton(m_banner);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, [this] { cancelPick(); });
    bannerRow->addWidget(cancel);
    m_banner->hide();

    m_toolbar = new QFrame(this);
    m_toolbar->setObjectName(QStringLiteral("map_toolbar"));
    m_toolbarRow = new QHBoxLayout(m_toolbar);
    m_toolbarRow->setContentsMargins(6, 4, 6, 4);
    m_toolbarRow->setSpacing(2);
    m_toolbar->hide();

    // Cards get a pointer to these hooks, not a copy, so m_hooks must be filled before the first
    // redraw and outlive the cards.
    m_hooks.tapped = [this](const QString &id) { tapNode(id); };
    // Marks the drag before selecting, and selecting does not rebuild the scene, so the card under
    // the pointer survives. The centre is never selected by a drag, and during a pick the
    // selection stays put because it is the source of the pick.
    m_hooks.dragStarted = [this](const QString &id) {
        m_dragging = id;
        if (m_pick == Pick::None && id != kRoot && m_selected != id)
            select(id);
    };
    m_hooks.dragged = [this](const QString &id, QPointF delta) { moveNode(id, delta); };
    m_hooks.dragEnded = [this](const QString &id) { endDrag(id); };
    m_hooks.badgeTapped = [this](const QString &id) { toggleCollapse(id); };
    // Passes the focused card's text to the view, where assistive tools can read it.
    m_hooks.focused = [this](const QString &id) {
        if (MapCard *c = m_cards.value(id))
            m_view->setAccessibleDescription(c->spokenText());
    };

    setFocusPolicy(Qt::StrongFocus);
    // Study, draft, theme and language changes all lead to the same full rebuild, since each can
    // alter texts or colours on any card.
    connect(&StudyStore::instance(), &StudyStore::changed, this, &StudyMapScreen::scheduleRedraw);
    connect(&DraftStore::instance(), &DraftStore::changed, this, &StudyMapScreen::scheduleRedraw);
    connect(&Theme::instance(), &Theme::changed, this, &StudyMapScreen::scheduleRedraw);
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &StudyMapScreen::scheduleRedraw);

    // Opening: a study laid out for the first time, or with new items, gets the missing
    // positions and is stored; a study already laid out is left untouched.
    StudyMap map(*m_study);
    const bool missing = !m_study->map.contains(QStringLiteral("root"))
                         || std::any_of(m_study->items.cbegin(), m_study->items.cend(),
                                        [](const StudyItem &i) { return !StudyMap::hasPos(i); });
    if (missing) {
        map.layout();
        save();
    }
    redraw();
}

StudyMapScreen::~StudyMapScreen()
{
    // A drag cut short by the window closing keeps the card where it was last shown.
    if (m_dragging)
        save();
    // The cards call back into this page; they go before its members do.
    m_view->setScene(nullptr);
    // The scene is also a child of this screen. Deleting it here takes it off the child list, so
    // QWidget's destructor does not delete it a second time.
    delete m_scene;
}

// Does nothing when the store has no study with this uid.
void StudyMapScreen::open(QWidget *context, const QString &studyUid)
{
    if (std::shared_ptr<Study> study = StudyStore::instance().byUid(studyUid))
        openStudy(context, std::move(study));
}

StudyMapScreen *StudyMapScreen::openStudy(QWidget *context, std::shared_ptr<Study> study)
{
    auto *screen = new StudyMapScreen(std::move(study));
    AppNavigator::push(context, screen);
    return screen;
}

QString StudyMapScreen::titleText() const
{
    return m_study->title.isEmpty() ? loc(QStringLiteral("study_untitled")) : m_study->title;
}

// Starts a task that nobody waits for, as click handlers cannot. The task may outlive the screen,
// so code after a co_await must check a QPointer before touching members.
void StudyMapScreen::run(QCoro::Task<> task)
{
    fireAndForget(std::move(task), "StudyMapScreen");
}

// Does not wait for the store to finish; the study in memory is already up to date when this is
// called.
void StudyMapScreen::save()
{
    run(StudyStore::instance().put(m_study));
}

// Merges a burst of changes: three signals in one turn of the event loop cause one redraw. The
// timer is bound to this screen, so it is dropped if the screen is destroyed first.
void StudyMapScreen::scheduleRedraw()
{
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the redraw, so that a change raised while redrawing can schedule the next
        // one.
        m_redrawPending = false;
        // Nothing is rebuilt under a card being dragged; its end saves and redraws.
        if (!m_dragging)
            redraw();
    });
}

// The item's own colour wins, then that of its draft, then 0 for none. An item with colour 0 and a
// draft with colour 3 gives 3, so resetting an item to 0 brings the draft's colour back.
int StudyMapScreen::colorOf(const StudyItem &item) const
{
    if (item.color > 0)
        return item.color;
    if (item.draftUid)
        if (const std::optional<Draft> draft = DraftStore::instance().byUid(*item.draftUid))
            return draft->color;
    return 0;
}

// Falls back to the centre's position for the centre itself, for an unknown id and for an item
// without a position, so edges always get a usable end.
QPointF StudyMapScreen::positionOf(const QString &id) const
{
    StudyMap map(*m_study);
    if (id != kRoot)
        if (const StudyItem *item = map.item(id); item && StudyMap::hasPos(*item))
            return StudyMap::posOf(*item);
    return map.rootPos();
}

// Describes a card completely from the current study, selection and theme, without touching the
// scene; redraw and restyle apply the result. An id that is neither the centre nor an item gives a
// default look.
CardLook StudyMapScreen::lookFor(const QString &id) const
{
    CardLook look;
    const bool selected = m_selected == id;
    if (id == kRoot) {
        look.width = kCentreWidth;
        look.radius = 18;
        look.fill = themeColor(Theme::Role::PrimaryContainer);
        look.border = selected ? themeColor(Theme::Role::Primary)
                               : themeColor(Theme::Role::OutlineVariant);
        look.borderWidth = selected ? 3 : 1;
        look.selected = selected;
        const QColor ink = themeColor(Theme::Role::OnPrimaryContainer);
        look.texts.append({titleText(), cardFont(16, QFont::Bold), ink, 3, 1.2, Qt::AlignHCenter});
        const QString query = m_study->query.trimmed();
        // Many studies may carry their query as title; it is shown a second time only if the two
        // differ after trimming.
        if (!query.isEmpty() && query != m_study->title.trimmed())
            look.texts.append({query, cardFont(13, QFont::Normal, true), ink, 3, 1.2,
                               Qt::AlignHCenter});
        if (!m_study->note.trimmed().isEmpty()) {
            CardText note{m_study->note.trimmed(), cardFont(12.5), ink, 5, 1.25, Qt::AlignHCenter};
            note.separator = withAlpha(ink, 0.3);
            look.texts.append(note);
        }
        return look;
    }
    // The temporary StudyMap is gone after this line, but the pointer refers into the study's own
    // item list and stays valid while that list is unchanged.
    const StudyItem *item = StudyMap(*m_study).item(id);
    if (!item)
        return look;
    const bool isNote = item->kind == QLatin1String("note");
    const int color = colorOf(*item);
    const QColor tint = QColor::fromRgba(DraftColors::of(brightness(), color));
    look.width = kItemWidth;
    look.radius = 12;
    look.fill = themeColor(isNote ? Theme::Role::TertiaryContainer
                                  : Theme::Role::SurfaceContainerHigh);
    look.selected = selected;
    // Selection comes before colour: a selected item with colour 2 gets the primary border 3 wide,
    // and its tint at 2.5 returns once it is deselected.
    if (selected) {
        look.border = themeColor(Theme::Role::Primary);
        look.borderWidth = 3;
    } else if (color > 0) {
        look.border = tint;
        look.borderWidth = 2.5;
    } else {
        look.border = themeColor(Theme::Role::OutlineVariant);
        look.borderWidth = 1;
    }
    const QColor ink = themeColor(isNote ? Theme::Role::OnTertiaryContainer
                                         : Theme::Role::OnSurface);
    const QColor accent = themeColor(Theme::Role::Primary);
    std::optional<Draft> draft;
    if (item->draftUid)
        draft = DraftStore::instance().byUid(*item->draftUid);
    if (!isNote) {
        const QString header = item->kind == QLatin1String("commentary")
                                   ? loc(QStringLiteral("draft_from_commentary"), {item->label()})
                                   : item->label();
        look.texts.append({header, cardFont(13, QFont::Bold), accent, 1});
    }
    // An existing draft supplies the quote, so edits to it show on the map. If the draft is gone,
    // the text stored in the item is used.
    const QString body = draft ? draft->quote : item->text;
    if (!body.trimmed().isEmpty()) {
        if (isNote)
            look.texts.append({body.trimmed(), cardFont(13.5, QFont::DemiBold), ink, 6, 1.25});
        else
            look.texts.append({StudyItems::plain(body).simplified(),
                               cardFont(13, QFont::Normal, item->kind != QLatin1String("verse")),
                               ink, 4, 1.35});
    }
    if (!isNote) {
        // As with the body, the draft's note replaces the item's while the draft exists.
        const QString note = (draft ? draft->note : item->note).trimmed();
        if (!note.isEmpty()) {
            CardText run{note, cardFont(12.5, QFont::Bold), ink, 3, 1.2};
            run.bar = accent;
            look.texts.append(run);
        }
    }
    return look;
}

// Rebuilds the whole scene from the study. Edges and links are added first and cards last, and the
// final calls restore what belongs to the screen and not to the study: fading, label scaling,
// toolbar and focus.
void StudyMapScreen::redraw()
{
    // Clearing the scene deletes the focused card, so its id is kept to focus the replacement.
    QString focused;
    if (auto *card = dynamic_cast<MapCard *>(m_scene->focusItem()))
        focused = card->id();
    m_scene->clear();
    // These tables hold plain pointers to the items just deleted and must be emptied along with
    // the scene.
    m_cards.clear();
    m_treeEdges.clear();
    m_links.clear();
    m_labels.clear();

    StudyMap map(*m_study);
    if (std::any_of(m_study->items.cbegin(), m_study->items.cend(),
                    [](const StudyItem &i) { return !StudyMap::hasPos(i); })) {
        // Items added elsewhere while the map is open.
        map.layout();
        save();
    }
    const QHash<QString, QStringList> children = map.children();
    const QSet<QString> hidden = map.hidden();
    // A selection that has been deleted or folded away is dropped, so the toolbar never acts on a
    // card that is not shown. The centre is exempt because it is not an item.
    if (m_selected && *m_selected != kRoot && (hidden.contains(*m_selected) || !map.item(*m_selected)))
        m_selected.reset();

    const QColor outline = themeColor(Theme::Role::OutlineVariant);
    for (const StudyItem &item : std::as_const(m_study->items)) {
        if (hidden.contains(item.id))
            continue;
        const QString parent = map.parentOf(item);
        const int color = colorOf(item);
        auto *edge = new TreeEdge(parent, item.id,
                                  color > 0 ? QColor::fromRgba(DraftColors::of(brightness(), color))
                                            : outline);
        edge->setEnds(positionOf(parent), positionOf(item.id));
        m_scene->addItem(edge);
        // The edge is filed under both its ends, so dragging either the parent or the child finds
        // it.
        m_treeEdges[parent].append(edge);
        m_treeEdges[item.id].append(edge);
    }

    const QColor tertiary = themeColor(Theme::Role::Tertiary);
    for (int i = 0; i < m_study->links.size(); ++i) {
        const StudyLink &link = m_study->links.at(i);
        // A link is drawn only if both ends are items and visible; the study keeps it, and it
        // reappears when the branch is unfolded.
        if (!map.item(link.from) || !map.item(link.to) || hidden.contains(link.from)
            || hidden.contains(link.to))
            continue;
        auto *line = new LinkLine(link.from, link.to, tertiary);
        LinkLabel::Look look{link.label, cardFont(12, QFont::Medium),
                             themeColor(Theme::Role::SurfaceContainerHighest),
                             themeColor(Theme::Role::OnSurface), tertiary};
        // The label knows its link only by index. The index fits the list as it is now, which is
        // why editLink takes a copy of the link before it waits.
        auto *label = new LinkLabel(i, look, [this](int index) { run(editLink(index)); });
        const QPointF a = positionOf(link.from);
        const QPointF b = positionOf(link.to);
        line->setEnds(a, b);
        label->setEnds(a, b);
        label->setToolTip(link.label);
        m_scene->addItem(line);
        m_scene->addItem(label);
        // Filed under both ends, like the tree edges, so that line and label follow whichever card
        // moves.
        m_links[link.from].append({line, label});
        m_links[link.to].append({line, label});
        m_labels.append(label);
    }

    auto *centre = new MapCard(kRoot, &m_hooks);
    // Item cards at 4 lie over the centre card at 3 where they overlap.
    centre->setZValue(3);
    centre->setLook(lookFor(kRoot));
    centre->setPos(map.rootPos());
    centre->setToolTip(loc(QStringLiteral("map_center")));
    m_scene->addItem(centre);
    m_cards.insert(kRoot, centre);

    const QColor badgeFill = themeColor(Theme::Role::SecondaryContainer);
    const QColor badgeInk = themeColor(Theme::Role::OnSecondaryContainer);
    for (const StudyItem &item : std::as_const(m_study->items)) {
        if (hidden.contains(item.id))
            continue;
        auto *card = new MapCard(item.id, &m_hooks);
        card->setZValue(4);
        card->setLook(lookFor(item.id));
        card->setPos(StudyMap::posOf(item));
        const QStringList kids = children.value(item.id);
        // A folded card with three entries in its child list shows "+3", an unfolded one a minus
        // sign, and a card without children gets no badge.
        if (!kids.isEmpty())
            card->setBadge(map.collapsed(item.id) ? QStringLiteral("+%1").arg(kids.size())
                                                  : QStringLiteral("\u2212"),
                           badgeFill, badgeInk);
        m_scene->addItem(card);
        m_cards.insert(item.id, card);
    }
    // These need the finished card and label tables. The new items carry no fading or scaling
    // flags yet, so both are applied again even if neither zoom nor pick has changed.
    restyle();
    applyZoom(m_view->zoom());
    buildChrome();
    if (MapCard *card = m_cards.value(focused); card && m_view->hasFocus())
        card->setFocus();
}

// Runs when the view changes scale and after a rebuild. At a zoom of 0.99 the flag is set; at
// exactly 1.0 it is cleared, where both ways give the same size, so nothing jumps.
void StudyMapScreen::applyZoom(double zoom)
{
    // Zoomed out, link labels and branch badges keep their size on screen so that they stay
    // readable; closer in they grow with the map.
    const bool fixed = zoom < kFixedLabelsBelow;
    for (LinkLabel *label : std::as_const(m_labels))
        label->setFlag(QGraphicsItem::ItemIgnoresTransformations, fixed);
    for (MapCard *card : std::as_const(m_cards))
        if (QGraphicsItem *badge = card->badge())
            badge->setFlag(QGraphicsItem::ItemIgnoresTransformations, fixed);
}

// Updates the existing cards without a rebuild, so it can run during a drag. Only cards whose
// selected state changed get a new look: moving the selection from A to B rebuilds two looks.
void StudyMapScreen::restyle()
{
    StudyMap map(*m_study);
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        MapCard *card = it.value();
        const bool wasSelected = card->look().selected;
        if (wasSelected != (m_selected == it.key()))
            card->setLook(lookFor(it.key()));
        // While a new parent is being picked, everything below the selected item is faded, because
        // hanging an item under its own descendant would make a loop.
        const bool faded = m_pick == Pick::Parent && m_selected && it.key() != *m_selected
                           && it.key() != kRoot && map.isUnder(it.key(), *m_selected);
        // Set on every card, so the fading also goes away when the pick ends.
        card->setOpacity(faded ? kPickedOpacity : 1.0);
    }
}

// Decides whether the toolbar offers to open the item, and has to agree with the cases in
// openItem. An item without a document source or reference can be opened only while its draft
// exists.
bool StudyMapScreen::canOpen(const StudyItem &item) const
{
    if (item.docSource())
        return true;
    if (item.kind == QLatin1String("note"))
        return true;
    if (!item.ref)
        return item.draftUid && DraftStore::instance().byUid(*item.draftUid).has_value();
    return true;
}

// Refreshes everything around the map: title, button icons and texts, banner and toolbar. It runs
// again after each change of selection, pick mode, theme or language, so nothing here may depend
// on an earlier state.
void StudyMapScreen::buildChrome()
{
    const QColor ink = themeColor(Theme::Role::OnSurface);
    QLabel *label = m_title->titleLabel();
    // Leaves 200 pixels for the buttons, but at least 120 for the title: a width of 360 gives 160,
    // a width of 300 gives 120. The tooltip has the full text.
    label->setText(label->fontMetrics().elidedText(titleText(), Qt::ElideRight,
                                                   std::max(120, width() - 200)));
    label->setToolTip(titleText());
    for (QToolButton *b : {m_newIdea, m_fit, m_relayout}) {
        b->setIcon(Icons::icon(b->property("icon_name").toString(), ink));
        b->setToolTip(loc(b->objectName()));
        b->setAccessibleName(loc(b->objectName()));
    }

    // The pick banner.
    m_banner->setVisible(m_pick != Pick::None);
    m_banner->setStyleSheet(QStringLiteral("QFrame#map_pick_banner { background: %1; border-radius: 12px; }"
                                           "QLabel { color: %2; }")
                                .arg(themeColor(Theme::Role::InverseSurface).name(),
                                     themeColor(Theme::Role::InverseOnSurface).name()));
    m_bannerText->setText(loc(m_pick == Pick::Parent ? QStringLiteral("map_pick_parent")
                                                     : QStringLiteral("map_pick_link")));
    if (auto *cancel = m_banner->findChild<QPushButton *>(QStringLiteral("cancel")))
        cancel->setText(loc(QStringLiteral("cancel")));

    // The toolbar of the selected item.
    // The pressed button may be among them: it goes when the event loop turns.
    while (QLayoutItem *old = m_toolbarRow->takeAt(0)) {
        // takeAt hands over the layout item but not the widget, so each is disposed of separately.
        // The name is cleared so that a lookup by object name finds the new button and not the one
        // waiting for deletion.
        if (QWidget *w = old->widget()) {
            w->hide();
            w->setObjectName(QString());
            w->deleteLater();
        }
        delete old;
    }
    // Null when nothing is selected or the selection is not an item, which hides the toolbar.
    const StudyItem *item = m_selected ? StudyMap(*m_study).item(*m_selected) : nullptr;
    m_toolbar->setVisible(item && m_pick == Pick::None);
    if (item && m_pick == Pick::None) {
        // The button actions run later, when the item pointer may no longer be valid, so they
        // capture a copy of the id.
        const QString id = item->id;
        const bool isNote = item->kind == QLatin1String("note");
        // One key serves as object name, caption and accessible name. The colour is captured by
        // reference, which holds because the lambda is used only within this call.
        const auto add = [this, &ink](const QString &key, const QString &icon, auto action) {
            auto *button = new QToolButton(m_toolbar);
            button->setObjectName(key);
            button->setText(loc(key));
            button->setAccessibleName(loc(key));
            button->setIcon(Icons::icon(icon, ink));
            button->setIconSize(QSize(22, 22));
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setAutoRaise(true);
            button->setCursor(Qt::PointingHandCursor);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            connect(button, &QToolButton::clicked, this, action);
            m_toolbarRow->addWidget(button, 1);
            button->show(); // a layout would show it only when the event loop turns
        };
        if (canOpen(*item))
            add(isNote ? QStringLiteral("map_edit") : QStringLiteral("map_open"),
                isNote ? QStringLiteral("edit") : QStringLiteral("open_in_new"),
                [this, id] { run(openItem(id)); });
        if (!isNote)
            add(QStringLiteral("map_note"), QStringLiteral("edit_note"),
                [this, id] { run(editNote(id)); });
        // The two picks take no id: they start from m_selected, which is the item this toolbar was
        // built for.
        add(QStringLiteral("map_branch"), QStringLiteral("account_tree"),
            [this] { startPick(Pick::Parent); });
        add(QStringLiteral("map_link"), QStringLiteral("link"), [this] { startPick(Pick::Link); });
        add(QStringLiteral("act_color"), QStringLiteral("palette"),
            [this, id] { run(chooseColor(id)); });
        // An item that already hangs on the centre has nothing to be detached from.
        if (StudyMap(*m_study).parentOf(*item) != kRoot)
            add(QStringLiteral("map_detach"), QStringLiteral("link_off"),
                [this, id] { detach(id); });
    }
    m_toolbar->setStyleSheet(QStringLiteral("QFrame#map_toolbar { background: %1; border-radius: 16px;"
                                            " border: 1px solid %2; }")
                                 .arg(themeColor(Theme::Role::SurfaceContainerHighest).name(),
                                      themeColor(Theme::Role::OutlineVariant).name()));
    // Comes last because the heights depend on the texts and buttons set above.
    placeOverlays();
}

// Sizes and places the floating frames over the view. The width is fixed before adjustSize, so
// that the height follows from the wrapped text.
void StudyMapScreen::placeOverlays()
{
    const QRect area = m_view->geometry();
    if (m_banner->isVisible()) {
        const int w = area.width() - 24;
        m_banner->setFixedWidth(std::max(0, w));
        m_banner->adjustSize();
        m_banner->move(area.left() + 12, area.top() + 8);
        m_banner->raise();
    }
    if (m_toolbar->isVisible()) {
        const int w = area.width() - 20;
        // At most 640 wide with 10 pixels free on each side: a view 400 wide gives a toolbar of
        // 380, one 1000 wide gives 640 centred at an offset of 180.
        m_toolbar->setFixedWidth(std::max(0, std::min(w, 640)));
        m_toolbar->adjustSize();
        m_toolbar->move(area.left() + (area.width() - m_toolbar->width()) / 2,
                        area.bottom() - 10 - m_toolbar->height());
        m_toolbar->raise();
    }
}

// Keeps the overlays in place. The zoom is fitted only the first time; later resizes leave the
// scale the user has chosen.
void StudyMapScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
    if (isVisible() && !m_fitted && m_view->viewport()->width() > 0) {
        m_fitted = true;
        QTimer::singleShot(0, this, [this] { fit(0.6); });
    }
}

// Shares m_fitted with resizeEvent, so whichever comes first schedules the opening fit and the
// other does not repeat it.
void StudyMapScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_fitted) {
        m_fitted = true;
        // After the frame, when the viewport has its size.
        QTimer::singleShot(0, this, [this] { fit(0.6); });
    }
    // Gives the view the keyboard, so its zoom and arrow keys work without a click.
    m_view->setFocus();
}

// Going back leaves one state at a time: first the pick, then the selection, then the screen. With
// a pick running, three presses of Escape are needed to close the map.
void StudyMapScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back
        || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        if (m_pick != Pick::None)
            cancelPick();
        else if (m_selected)
            select(std::nullopt);
        else
            AppNavigator::pop(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Changes the selection, or clears it with nullopt, and updates cards and toolbar in place.
// Nothing is saved, as the selection is not part of the study.
void StudyMapScreen::select(std::optional<QString> id)
{
    m_selected = std::move(id);
    if (m_selected)
        if (MapCard *card = m_cards.value(*m_selected))
            card->setFocus();
    restyle();
    buildChrome();
}

// A running pick takes the tap first, so the centre can be chosen as a new parent instead of
// opening its editor. Otherwise a second tap on the selected card deselects it.
void StudyMapScreen::tapNode(const QString &id)
{
    if (m_pick != Pick::None && m_selected) {
        run(finishPick(id));
        return;
    }
    if (id == kRoot) {
        run(editRoot());
        return;
    }
    select(m_selected == id ? std::nullopt : std::optional<QString>(id));
}

// The pick is cleared before select, which rebuilds the banner from m_pick.
void StudyMapScreen::tapCanvas()
{
    m_pick = Pick::None;
    select(std::nullopt);
}

// Needs a selected item other than the centre, which becomes the source of the pick; the next tap
// on a card supplies the target.
void StudyMapScreen::startPick(Pick pick)
{
    if (!m_selected || *m_selected == kRoot)
        return;
    m_pick = pick;
    restyle();
    buildChrome();
}

// Keeps the selection, so the toolbar of the same item comes back in place of the banner.
void StudyMapScreen::cancelPick()
{
    m_pick = Pick::None;
    restyle();
    buildChrome();
}

// Completes the pick with the tapped card. The target is taken by value because the coroutine can
// go on after the caller's string is gone.
QCoro::Task<> StudyMapScreen::finishPick(QString target)
{
    // Both are read before cancelPick, which resets m_pick. Cancelling first means that the pick
    // mode is over on every path below, including the refusals.
    const Pick pick = m_pick;
    const std::optional<QString> source = m_selected;
    cancelPick();
    if (!source || target == *source)
        co_return;
    StudyMap map(*m_study);
    if (pick == Pick::Parent) {
        // hang itself makes the change unless it refuses, so only a result of None is saved. A
        // loop is explained to the user.
        const StudyMap::Refusal refusal = map.hang(*source, target);
        if (refusal == StudyMap::Refusal::Loop)
            Snackbar::show(this, loc(QStringLiteral("map_parent_loop")), 2000ms);
        if (refusal == StudyMap::Refusal::None)
            save();
        co_return;
    }
    // The centre may be a parent but not the end of a link.
    if (pick != Pick::Link || target == kRoot)
        co_return;
    // Checked before asking, so nobody types a label for a link that already exists.
    if (map.canLink(*source, target) == StudyMap::Refusal::Exists) {
        Snackbar::show(this, loc(QStringLiteral("map_link_exists")), 2000ms);
        co_return;
    }
    QPointer<StudyMapScreen> self(this);
    auto asking = askText(this, loc(QStringLiteral("map_link_label")), {},
                          QStringLiteral("map_link_hint"), false, loc(QStringLiteral("map_link")));
    const std::optional<QString> label = co_await std::move(asking);
    // The screen may have been closed while the dialog was open, and a cancelled dialog gives no
    // label. An empty label is still accepted.
    if (!self || !label)
        co_return;
    // The study may have changed during the wait, so link() has its own say and only a success is
    // saved.
    if (StudyMap(*m_study).link(*source, target, label->trimmed()) == StudyMap::Refusal::None)
        save();
}

// Tries the document source, then a note, then a draft, then a reference. The order matters, since
// the first match ends the search; canOpen follows the same cases.
QCoro::Task<> StudyMapScreen::openItem(QString id)
{
    const StudyItem *found = StudyMap(*m_study).item(id);
    if (!found)
        co_return;
    // A copy, because the pointer into the item list would not survive a change to the list.
    const StudyItem item = *found;
    // A document passage opens the document at its page with the passage marked.
    if (const auto place = item.docSource()) {
        DocReaderScreen::open(this, place->first, place->second, item.text);
        co_return;
    }
    if (item.kind == QLatin1String("note")) {
        auto editing = editNote(id);
        co_await std::move(editing);
        co_return;
    }
    if (!item.ref) {
        if (!item.draftUid)
            co_return;
        const std::optional<Draft> draft = DraftStore::instance().byUid(*item.draftUid);
        if (!draft)
            co_return;
        auto editing = showDraftEditor(this, *draft);
        co_await std::move(editing);
        co_return;
    }
    // The item's own query is preferred; if it is missing or empty, the study's query opens the
    // thread.
    const QString query = item.query && !item.query->isEmpty() ? *item.query : m_study->query;
    ThreadScreen::open(this, StudyThread::start(query, *item.ref, item.chunk), true);
}

// Edits the text of a note item, or the note attached to any other kind of item. For the latter,
// clearing the field removes the note.
QCoro::Task<> StudyMapScreen::editNote(QString id)
{
    const StudyItem *found = StudyMap(*m_study).item(id);
    if (!found)
        co_return;
    const bool isNote = found->kind == QLatin1String("note");
    QPointer<StudyMapScreen> self(this);
    auto asking = askText(this,
                          loc(isNote ? QStringLiteral("study_edit_note")
                                     : QStringLiteral("study_item_note")),
                          isNote ? found->text : found->note, QStringLiteral("study_note_hint"),
                          true);
    const std::optional<QString> text = co_await std::move(asking);
    if (!self || !text)
        co_return;
    // Looked up again by id: items may have been added or removed during the wait, which would
    // leave the earlier pointer dangling.
    StudyItem *item = StudyMap(*m_study).item(id);
    if (!item)
        co_return;
    const QString trimmed = text->trimmed();
    if (isNote) {
        if (trimmed.isEmpty())
            co_return; // a note is never emptied from here
        item->text = trimmed;
    } else {
        item->note = trimmed;
    }
    save();
}

// Edits title, query and note of the study together. A blank title keeps the old one, while query
// and note may be emptied.
QCoro::Task<> StudyMapScreen::editRoot()
{
    QPointer<StudyMapScreen> self(this);
    auto asking = askCentre(this, {m_study->title, m_study->query, m_study->note});
    const std::optional<CentreText> typed = co_await std::move(asking);
    if (!self || !typed)
        co_return;
    if (!typed->title.trimmed().isEmpty())
        m_study->title = typed->title.trimmed();
    m_study->query = typed->query.trimmed();
    m_study->note = typed->note.trimmed();
    save();
}

// Changes or deletes one link. The index comes from a label drawn earlier, so it is checked
// against the present list first.
QCoro::Task<> StudyMapScreen::editLink(int index)
{
    if (index < 0 || index >= m_study->links.size())
        co_return;
    const StudyLink link = m_study->links.at(index);
    QPointer<StudyMapScreen> self(this);
    auto asking = askTextOr(this, QStringLiteral("map_link_delete"),
                            loc(QStringLiteral("map_link_label")), link.label,
                            QStringLiteral("map_link_hint"));
    const TextAnswer answer = co_await std::move(asking);
    if (!self || answer.action == TextAnswer::Action::Cancel)
        co_return;
    // The links may have changed meanwhile (a synchronisation): find the same one again.
    const qsizetype at = m_study->links.indexOf(link);
    // The link was removed or altered during the wait, so the answer no longer has a target and is
    // dropped.
    if (at < 0)
        co_return;
    // Extra is the dialog's additional button, here the one that deletes the link.
    if (answer.action == TextAnswer::Action::Extra)
        m_study->links.removeAt(at);
    else
        m_study->links[at].label = answer.text.trimmed();
    save();
}

// Lets the user pick a colour from a sheet and stores its number in the item. Closing the sheet
// without a choice changes nothing.
QCoro::Task<> StudyMapScreen::chooseColor(QString id)
{
    const StudyItem *found = StudyMap(*m_study).item(id);
    if (!found)
        co_return;
    // The item's own colour, not the one inherited from a draft, so an item that shows its draft's
    // colour has swatch 0 marked.
    const int current = found->color;
    QPointer<StudyMapScreen> self(this);
    auto choosing = showAppSheet<int>(this, [current](AppSheet *sheet) {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(20, 8, 20, 20);
        auto *title = new QLabel(loc(QStringLiteral("act_color")), content);
        title->setProperty("role", QStringLiteral("title"));
        column->addWidget(title);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        const QColor accent = themeColor(Theme::Role::Primary);
        const QColor neutral = themeColor(Theme::Role::OutlineVariant);
        for (int i = 0; i < DraftColors::kCount; ++i) {
            auto *swatch = new QPushButton(content);
            swatch->setObjectName(QStringLiteral("map_color_%1").arg(i));
            // With a side of 44, the corner radius of 22 below turns the square into a circle.
            swatch->setFixedSize(44, 44);
            swatch->setCursor(Qt::PointingHandCursor);
            swatch->setAccessibleName(loc(QStringLiteral("act_color")) + QLatin1Char(' ')
                                      + QString::number(i));
            // Swatch 0 stands for no colour, so it is transparent and carries a reset icon.
            if (i == 0)
                swatch->setIcon(Icons::icon(QStringLiteral("format_color_reset"),
                                            themeColor(Theme::Role::OnSurfaceVariant), 20));
            const QColor fill = QColor::fromRgba(DraftColors::of(brightness(), i));
            swatch->setStyleSheet(
                QStringLiteral("QPushButton { background: %1; border: %2px solid %3; border-radius: 22px; }")
                    .arg(i == 0 ? QStringLiteral("transparent") : fill.name())
                    .arg(i == current ? 3 : 1)
                    .arg((i == current ? accent : neutral).name()));
            QObject::connect(swatch, &QPushButton::clicked, sheet,
                             [sheet, i] { sheet->closeWith(i); });
            row->addWidget(swatch);
        }
        row->addStretch(1);
        column->addLayout(row);
        return content;
    });
    const std::optional<int> chosen = co_await std::move(choosing);
    if (!self || !chosen)
        co_return;
    if (StudyItem *item = StudyMap(*m_study).item(id)) {
        item->color = *chosen;
        save();
    }
}

// Adds a note under the selected item, or under the centre if nothing valid is selected.
QCoro::Task<> StudyMapScreen::newIdea()
{
    QPointer<StudyMapScreen> self(this);
    auto asking = askText(this, loc(QStringLiteral("map_new_idea")), {},
                          QStringLiteral("study_note_hint"), true);
    const std::optional<QString> text = co_await std::move(asking);
    if (!self || !text || text->trimmed().isEmpty())
        co_return;
    StudyMap map(*m_study);
    const QString parent = m_selected && map.item(*m_selected) ? *m_selected : kRoot;
    StudyItem idea(QStringLiteral("note"), text->trimmed());
    if (parent != kRoot)
        idea.pos.insert(QStringLiteral("parent"), parent);
    // The place is found before the idea joins the list, so the idea cannot get in its own way. It
    // also needs a position by then, or redraw would run a layout for it.
    StudyMap::setPos(idea, map.placeNear(parent));
    m_study->items.append(idea);
    save();
    // Selected before the redraw, so the new card appears highlighted and with its toolbar. The
    // redraw is called directly because the new card is needed at once.
    m_selected = idea.id;
    redraw();
}

// Lays out the map anew after a confirmation, then rebuilds the cards and brings the result into
// view without waiting for the store's signal.
QCoro::Task<> StudyMapScreen::relayout()
{
    QPointer<StudyMapScreen> self(this);
    auto asking = askConfirm(this, loc(QStringLiteral("map_relayout")),
                             loc(QStringLiteral("map_relayout_body")),
                             QStringLiteral("map_relayout"), false);
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    StudyMap(*m_study).layout(false);
    save();
    redraw();
    fit(0.2);
}

// Folds or unfolds a branch from its badge. The centre cannot be folded, and if nothing was
// toggled nothing is saved.
void StudyMapScreen::toggleCollapse(const QString &id)
{
    StudyMap map(*m_study);
    if (id == kRoot || !map.toggleCollapsed(id))
        return;
    // Folding may hide the selected card, and its toolbar must not stay behind without it.
    if (m_selected && map.hidden().contains(*m_selected))
        m_selected.reset();
    save();
}

// Hangs the item directly on the centre; its position is not changed here.
void StudyMapScreen::detach(const QString &id)
{
    StudyMap map(*m_study);
    if (map.hang(id, kRoot) == StudyMap::Refusal::None)
        save();
}

// Runs for each step of a drag. Only this card moves, not its branch, and nothing is saved until
// endDrag.
void StudyMapScreen::moveNode(const QString &id, QPointF delta)
{
    StudyMap map(*m_study);
    MapCard *card = m_cards.value(id);
    if (!card)
        return;
    // The card follows the pointer exactly; the stored position is that point rounded.
    const QPointF exact = card->pos() + delta;
    card->setPos(exact);
    if (id == kRoot) {
        map.setRootPos(exact);
    } else if (StudyItem *item = map.item(id)) {
        StudyMap::setPos(*item, exact);
    }
    // The edges read the stored positions, so they can follow only after the store of the new one
    // above.
    updateEdgesAt(id);
}

// Redraws just the lines that touch this card; the others keep their ends. An id without edges or
// links gives empty lists.
void StudyMapScreen::updateEdgesAt(const QString &id)
{
    for (TreeEdge *edge : m_treeEdges.value(id))
        edge->setEnds(positionOf(edge->from()), positionOf(edge->to()));
    for (const auto &[line, label] : m_links.value(id)) {
        const QPointF a = positionOf(line->from());
        const QPointF b = positionOf(line->to());
        line->setEnds(a, b);
        label->setEnds(a, b);
    }
}

void StudyMapScreen::endDrag(const QString &id)
{
    // Cleared before saving, as a scheduled redraw does nothing while a drag is marked.
    m_dragging.reset();
    if (MapCard *card = m_cards.value(id))
        card->setPos(positionOf(id)); // settle on the stored, rounded position
    updateEdgesAt(id);
    save();
}

// Finds the scale and centre that show the centre card and all given points, without touching the
// view. With a viewport of 800 by 600, the centre at (4000, 4000) and one card at (4400, 4000),
// the box is 630 by 160; the width allows 1.27, which is limited to 1.2, centred on (4210, 4000).
StudyMapScreen::Fit StudyMapScreen::fitFor(QSizeF viewport, QPointF centre,
                                           const QList<QPointF> &points, double minScale)
{
    // Starting with the centre card's area means the box is never empty, so a study without items
    // does not divide by zero.
    QRectF box(centre.x() - kItemWidth / 2, centre.y() - 60, kItemWidth, 120);
    for (const QPointF &p : points)
        box |= QRectF(p.x() - kFitHalfWidth, p.y() - kFitHalfHeight, 2 * kFitHalfWidth,
                      2 * kFitHalfHeight);
    const double scale = std::clamp(std::min(viewport.width() / box.width(),
                                             viewport.height() / box.height()),
                                    0.2, 1.2);
    // If the whole map would be far too small, show the middle at a readable size instead. With a
    // minimum of 0.6 the limit is 0.402, so a scale of 0.32 becomes 0.6 on the centre. With 0.2
    // the limit is 0.134, below the clamp, so the whole map's box is used.
    if (scale < 0.67 * minScale)
        return {minScale, centre};
    return {scale, box.center()};
}

// Fits the cards that are not folded away. The fit button and key pass 0.2 to see as much as
// possible, the opening passes 0.6 to stay readable.
void StudyMapScreen::fit(double minScale)
{
    StudyMap map(*m_study);
    const QSet<QString> hidden = map.hidden();
    QList<QPointF> points;
    for (const StudyItem &item : std::as_const(m_study->items))
        if (!hidden.contains(item.id) && StudyMap::hasPos(item))
            points.append(StudyMap::posOf(item));
    const Fit fit = fitFor(m_view->viewport()->size(), map.rootPos(), points, minScale);
    // showAt also reports the new scale through zoomed, so labels and badges are adjusted without
    // a further call here.
    m_view->showAt(fit.scale, fit.centre);
    m_hasFitted = true;
}

} // namespace lumora
