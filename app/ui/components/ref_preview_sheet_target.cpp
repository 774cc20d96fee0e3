// The view of one reference inside the preview sheet.
#include "ref_preview_sheet.h"

#include "commentary_view.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/bible_api.h"
#include "theme/theme.h"
#include "verse_card.h"
#include "widgets/busy_indicator.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

QWidget *centredBusy(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 12, 0, 12);
    row->addStretch();
    row->addWidget(new BusyIndicator(box, 28));
    row->addStretch();
    return box;
}

QLabel *smallText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setProperty("role", "body");
    return label;
}

} // namespace

TargetPreview::TargetPreview(RefTarget target, QString query, QWidget *parent)
    : QWidget(parent)
    , m_target(std::move(target))
    , m_query(std::move(query))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("TargetPreview"));
    m_layout->setContentsMargins(16, 8, 16, 8);
    m_layout->setSpacing(8);
    // Draws the busy state first, because m_verseLoad is still pending; loadVerse redraws when its
    // answer or failure arrives.
    rebuild();
    fireAndForget(loadVerse(), "TargetPreview");
}

QCoro::Task<> TargetPreview::loadVerse()
{
    // The widget can be destroyed while the request is awaited, for example when the sheet closes.
    // The guarded pointer is checked after the wait, before any member is touched.
    QPointer<TargetPreview> self(this);
    const RefTarget target = m_target;
    try {
        auto awaited = BibleApi::instance().verse(target, this);
        VersePreview preview = co_await std::move(awaited);
        if (!self)
            co_return;
        m_preview = std::move(preview);
        m_verseLoad = Load::done;
    } catch (...) {
        if (!self)
            co_return;
        // A failure is kept as state, not passed on: rebuild then shows the error text, with no
        // title or buttons.
        m_verseLoad = Load::failed;
    }
    rebuild();
}

void TargetPreview::toggleCommentary()
{
    m_showCommentary = !m_showCommentary;
    // A new generation drops whatever answer the previous request brings.
    ++m_generation;
    m_commentary.reset();
    m_commentaryLoad = Load::pending;
    // The generation goes along by value. Show, hide, show gives 1, 2, 3; an answer to request 1
    // that comes late finds 3 and is dropped.
    if (m_showCommentary)
        fireAndForget(loadCommentary(m_generation), "TargetPreview");
    // Redraws without waiting for the answer: the button changes its label, and a commentary being
    // opened starts as a busy indicator.
    rebuild();
}

QCoro::Task<> TargetPreview::loadCommentary(int generation)
{
    QPointer<TargetPreview> self(this);
    const RefTarget target = m_target;
    std::optional<CommentaryData> data;
    try {
        auto awaited2 = BibleApi::instance().commentary(target, this);
        data = co_await std::move(awaited2);
    } catch (...) {
        // A thrown error leaves data empty, which becomes Load::failed below once the answer is
        // known to be current.
        data.reset();
    }
    if (!self || generation != m_generation)
        co_return;
    m_commentary = std::move(data);
    m_commentaryLoad = m_commentary ? Load::done : Load::failed;
    rebuild();
}

QCoro::Task<> TargetPreview::openNested(QList<RefTarget> refs)
{
    QPointer<TargetPreview> self(this);
    auto awaited3 = showRefPreview(this, refs, m_query, std::nullopt);
    const auto chosen = co_await std::move(awaited3);
    // A dismissed nested sheet yields no value, and this preview stays open as it was.
    if (!self || !chosen)
        co_return;
    // The path is built from the outside in. If this target is A and the nested sheet returned B,
    // C, the signal carries A, B, C; the outer sheet then closes with that whole list.
    QList<RefTarget> all{m_target};
    all += *chosen;
    emit follow(all);
}

QWidget *TargetPreview::commentaryPart(QWidget *host)
{
    // The load state picks one of three parts: spinner, error text or commentary. The caller adds
    // the returned widget to its layout, and host owns it.
    if (m_commentaryLoad == Load::pending)
        return centredBusy(host);
    if (m_commentaryLoad == Load::failed || !m_commentary)
        return smallText(loc(QStringLiteral("load_error")), host);
    auto *view = new CommentaryView(host);
    view->setObjectName(QStringLiteral("preview_commentary"));
    CommentaryView::Params params;
    params.data = *m_commentary;
    params.question = m_query;
    params.target = m_target.anchorVerse();
    // The callback is stored in the view's parameters, so it holds a guarded pointer. The nested
    // sheet runs as its own task, and the callback does not wait for the choice.
    QPointer<TargetPreview> self(this);
    params.onRefs = [self](const QList<RefTarget> &refs) {
        if (self)
            fireAndForget(self->openNested(refs), "TargetPreview");
    };
    view->setParams(std::move(params));
    return view;
}

void TargetPreview::rebuild()
{
    // Widgets of the previous drawing leave the tree at once (a button may be the one being
    // pressed, so it is deleted later).
    if (m_body) {
        m_body->hide();
        // Losing its parent also takes the old body out of m_layout, so the layout holds one body
        // at a time.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    m_layout->addWidget(m_body);
    auto *layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QWidget *host = m_body;
    if (m_verseLoad == Load::pending) {
        layout->addWidget(centredBusy(host));
        return;
    }
    if (m_verseLoad == Load::failed) {
        layout->addWidget(smallText(loc(QStringLiteral("load_error")), host));
        return;
    }

    // The label carried by the reference wins; the one from the loaded preview fills in when it is
    // empty.
    auto *title = new QLabel(m_target.label().isEmpty() ? m_preview.label : m_target.label(), host);
    title->setObjectName(QStringLiteral("preview_title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setProperty("role", "title");
    layout->addWidget(title);
    if (!m_preview.verses.isEmpty())
        layout->addWidget(new VerseCard(m_preview, std::nullopt, host));

    // For a passage of several verses, the citation count and the commentary switch depend on the
    // first verse alone. With no verses this is empty, and only the title and the follow button
    // are drawn.
    const std::optional<PreviewVerse> first = m_preview.verses.isEmpty()
                                                  ? std::nullopt
                                                  : std::optional(m_preview.verses.first());
    if (first && first->citedBy >= 1) {
        auto *cited = smallText(locCount(QStringLiteral("cited_by"), first->citedBy),
                                host);
        cited->setObjectName(QStringLiteral("cited_by"));
        layout->addWidget(cited);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (first && first->hasCommentary) {
        const QString key = m_showCommentary ? LKEY("hide_commentary")
                                             : LKEY("show_commentary");
        auto *toggle = new QPushButton(loc(key), host);
        toggle->setObjectName(QStringLiteral("commentary_toggle"));
        toggle->setAccessibleName(toggle->text());
        toggle->setProperty("variant", "text");
        toggle->setIcon(Icons::icon(m_showCommentary ? QStringLiteral("expand_less")
                                                     : QStringLiteral("expand_more"),
                                    themeColor(Theme::Role::Primary), 18));
        connect(toggle, &QPushButton::clicked, this, &TargetPreview::toggleCommentary);
        buttons->addWidget(toggle);
    }
    buttons->addStretch();
    auto *go = new QPushButton(loc(QStringLiteral("go_here")), host);
    go->setObjectName(QStringLiteral("go_here"));
    go->setAccessibleName(go->text());
    go->setProperty("variant", "tonal");
    go->setIcon(Icons::icon(QStringLiteral("chevron_right"), themeColor(Theme::Role::Primary), 18));
    // Following from here is a path of one; openNested emits the longer ones.
    connect(go, &QPushButton::clicked, this, [this] { emit follow({m_target}); });
    buttons->addWidget(go);
    layout->addLayout(buttons);

    if (m_showCommentary && first && first->hasCommentary)
        layout->addWidget(commentaryPart(host));
}

} // namespace lumora
