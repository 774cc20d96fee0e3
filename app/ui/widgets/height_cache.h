#pragma once

#include <QHash>

#include <optional>

namespace lumora {

// A text's height per width. Layouts ask for the same few widths again and again and laying
// the text out is what costs; a full cache starts afresh.
class HeightCache
{
public:
    explicit HeightCache(qsizetype capacity)
        : m_capacity(capacity)
    {
    }

    std::optional<int> find(int width) const
    {
        const auto it = m_heights.constFind(width);
        return it == m_heights.cend() ? std::nullopt : std::optional<int>(*it);
    }

    int remember(int width, int height)
    {
        if (m_heights.size() >= m_capacity)
            m_heights.clear();
        m_heights.insert(width, height);
        return height;
    }

    void clear() { m_heights.clear(); }

private:
    qsizetype m_capacity;
    QHash<int, int> m_heights;
};

} // namespace lumora
