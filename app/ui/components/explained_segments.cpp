/*
 * Shows a text at once and adds explanation marks to it when the service answers. setParams()
 * decides whether new parameters only need a redraw or a new request, and fetch() awaits the
 * answer and passes it to showMarks(). One animation then raises the marks and the legend
 * together. m_generation ties an answer to the latest request, so a late answer to an earlier
 * question is dropped.
 */
#include "explained_segments.h"

#include "platform/localization.h"
#include "services/bible_api.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace lumora {

ExplainedSegments::ExplainedSegments(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_text = new SegmentsText(this);
    layout->addWidget(m_text);

    m_legend = new QWidget(this);
    auto *row = new QHBoxLayout(m_legend);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *swatch = new QLabel(m_legend);
    swatch->setFixedSize(14, 10);
    QColor marker = SegmentsText::markerColor();
    marker.setAlphaF(0.9f);
    swatch->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(marker.name(QColor::HexArgb)));
    row->addWidget(swatch);
    auto *legendText = new QLabel(loc(QStringLiteral("explain_legend")), m_legend);
    legendText->setObjectName(QStringLiteral("explain_legend"));
    legendText->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                  .arg(themeColor(Theme::Role::OnSurfaceVariant).name())
                                  .arg(qRound(Theme::instance().scaled(12))));
    row->addWidget(legendText, 1);
    // The legend takes ownership of the effect. The animation handler below keeps the pointer, so
    // replacing the legend's effect would leave that handler with a deleted object.
    auto *effect = new QGraphicsOpacityEffect(m_legend);
    effect->setOpacity(0);
    m_legend->setGraphicsEffect(effect);
    m_legend->hide();
    layout->addWidget(m_legend);

    // One run from 0 to 1 drives both the intensity of the marks and the opacity of the legend,
    // which keeps them in step.
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(600);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this, effect](const QVariant &v) {
        m_text->setIntensity(v.toDouble());
        effect->setOpacity(v.toDouble());
    });
}

void ExplainedSegments::setParams(Params params)
{
    // Must be worked out before m_params is overwritten. m_asked makes the very first call send a
    // request even if its parameters equal the default ones.
    const bool sameRequest = m_asked && params.question == m_params.question
                             && params.target.apiRef() == m_params.target.apiRef()
                             && params.chunk == m_params.chunk;
    m_params = std::move(params);
    if (sameRequest) {
        // A redraw for the same request keeps the current intensity, so a fade that is half way,
        // say at 0.5, goes on from there instead of jumping. The request is not sent again.
        m_text->setSegments(m_params.segments, m_params.font, m_params.onRefs, m_params.isVisited,
                            m_marks, m_marks.isEmpty() ? 1.0 : m_text->intensity());
        return;
    }
    // Until an answer with marks arrives: the plain text.
    m_marks = {};
    // A fade still running for the earlier answer would go on changing the intensity of the new
    // text.
    m_fade->stop();
    m_legend->hide();
    m_text->setSegments(m_params.segments, m_params.font, m_params.onRefs, m_params.isVisited);
    m_asked = true;
    fetch(m_params);
}

QCoro::Task<> ExplainedSegments::fetch(Params params)
{
    // Each request takes the next number. If a first question gets 1 and a second gets 2 before
    // the first is answered, the first answer finds 1 != 2 and is ignored.
    const int generation = ++m_generation;
    // The widget can be destroyed during the wait, so it has to be checked before any member is
    // read again.
    QPointer<ExplainedSegments> self(this);
    std::optional<Explanation> explanation;
    try {
        auto awaited = BibleApi::instance().explain(params.question, params.target, params.chunk);
        explanation = co_await std::move(awaited);
    } catch (...) {
        // A failed request is treated like no answer: the plain text stays and no message is
        // shown.
        explanation.reset();
    }
    // The answer counts only while this view still shows what was asked.
    if (!self || generation != m_generation || !explanation)
        co_return;
    showMarks(explanation->of(m_params.index));
}

void ExplainedSegments::showMarks(ChunkMarks marks)
{
    if (marks.isEmpty())
        return;
    m_marks = std::move(marks);
    // Starts at intensity 0, so the marks do not flash at full strength before the first step of
    // the animation.
    m_text->setSegments(m_params.segments, m_params.font, m_params.onRefs, m_params.isVisited,
                        m_marks, 0.0);
    // The legend needs both the caller's wish and at least one mark to explain.
    m_legend->setVisible(m_params.legend && !m_marks.marks.isEmpty());
    m_fade->start();
}

} // namespace lumora
