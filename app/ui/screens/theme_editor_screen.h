#pragma once

#include "components/know_common.h"
#include "models/know_doc.h"

#include <optional>

namespace lumora {

// Creates and edits one theme: title, explanation, and sections of key references with notes
// and stars. Without a slug it makes a new theme, which gets its slug at the first save.
class ThemeEditorScreen : public KnowEditorFrame
{
    Q_OBJECT
public:
    explicit ThemeEditorScreen(std::optional<QString> slug = std::nullopt);
    static ThemeEditorScreen *open(QWidget *context, std::optional<QString> slug = std::nullopt);

    const std::optional<ThemeDoc> &doc() const { return m_doc; }
    bool isPublished() const { return m_published; }

    void addSection();
    void moveSection(int index, int by);
    void removeSection(int index);
    void addItem(int section);
    void removeItem(int section, const KnowItem *item);
    void toggleStar(int section, const KnowItem *item);
    // The menu of a section's card (tests press its entries).
    QMenu *sectionMenu(int index);

protected:
    QCoro::Task<std::optional<QJsonObject>> fetch() override;
    void takeLoaded(const std::optional<QJsonObject> &answer) override;
    bool hasDoc() const override { return m_doc.has_value(); }
    void buildBody(QVBoxLayout *layout) override;
    QString statusKey() const override;
    bool publishEnabled() const override { return m_dirty || m_isDraft || !m_published; }
    bool needsSaveBeforePublish() const override { return m_dirty || !m_slug || !m_isDraft; }
    QJsonObject documentJson() const override;
    std::optional<QString> slug() const override { return m_slug; }
    bool mayBeSaved() override;
    void applySaved(const QJsonObject &answer) override;
    int badCount() const override;
    QCoro::Task<bool> confirmPublish() override;
    void fillMenu(QMenu *menu) override;
    void afterDiscard() override;

private:
    QWidget *sectionCard(int index, QWidget *parent);
    QCoro::Task<> deleteTheme();

    std::optional<QString> m_slug;
    std::optional<ThemeDoc> m_doc;
    bool m_published = false;
};

} // namespace lumora
