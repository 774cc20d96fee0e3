#pragma once

#include "components/know_common.h"
#include "models/know_doc.h"

#include <optional>
#include <set>

namespace lumora {

// The editors' screen for the one chronology: periods with their title, the words that
// recognise them in a question and the references that anchor them.
class ChronoEditorScreen : public KnowEditorFrame
{
    Q_OBJECT
public:
    ChronoEditorScreen();
    static ChronoEditorScreen *open(QWidget *context);

    const std::optional<ChronoDoc> &doc() const { return m_doc; }
    void addPeriod();
    void removePeriod(const KnowPeriod *period);
    // Opens or closes a period's card.
    void setExpanded(const KnowPeriod *period, bool open);

protected:
    QCoro::Task<std::optional<QJsonObject>> fetch() override;
    void takeLoaded(const std::optional<QJsonObject> &answer) override;
    bool hasDoc() const override { return m_doc.has_value(); }
    void buildBody(QVBoxLayout *layout) override;
    QString statusKey() const override;
    bool publishEnabled() const override { return m_dirty || m_isDraft; }
    bool needsSaveBeforePublish() const override { return m_dirty || !m_isDraft; }
    QJsonObject documentJson() const override;
    std::optional<QString> slug() const override;
    void applySaved(const QJsonObject &answer) override;
    int badCount() const override;
    void fillMenu(QMenu *menu) override;

private:
    QWidget *periodCard(const std::shared_ptr<KnowPeriod> &period, QWidget *parent);

    std::optional<ChronoDoc> m_doc;
    std::set<const KnowPeriod *> m_expanded;
};

} // namespace lumora
