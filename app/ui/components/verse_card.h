#pragma once

#include "models/verse_preview.h"

#include <QFont>
#include <QWidget>

#include <optional>

namespace lumora {

// A framed passage: an optional title, then its verses (numbered when there are several).
class VerseCard : public QWidget
{
    Q_OBJECT
public:
    explicit VerseCard(const VersePreview &preview, const std::optional<QString> &title = {},
                       QWidget *parent = nullptr);

    // Large italic body text, a colour 65 % of the way from on-surface to primary.
    static QFont verseFont(std::optional<double> fontSize = {});
    static QColor verseColor();

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace lumora
