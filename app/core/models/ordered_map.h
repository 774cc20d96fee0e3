#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace lumora {

// A map that keeps the order of first insertion; replacing a value keeps its
// place. Removal is linear, which suits the few thousand records of the personal stores.
template<typename V, typename K = QString>
class OrderedMap
{
public:
    qsizetype size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    bool contains(const K &key) const { return m_index.contains(key); }

    V *find(const K &key)
    {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? nullptr : &m_values[*it].second;
    }
    const V *find(const K &key) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? nullptr : &m_values[*it].second;
    }

    // True when the key was new.
    bool insert(const K &key, V value)
    {
        const auto it = m_index.constFind(key);
        if (it != m_index.cend()) {
            m_values[*it].second = std::move(value);
            return false;
        }
        m_index.insert(key, m_values.size());
        m_values.append({key, std::move(value)});
        return true;
    }

    std::optional<V> take(const K &key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.cend())
            return std::nullopt;
        const qsizetype at = *it;
        V value = std::move(m_values[at].second);
        m_values.removeAt(at);
        m_index.erase(it);
        for (qsizetype i = at; i < m_values.size(); ++i)
            m_index[m_values[i].first] = i;
        return value;
    }

    void clear()
    {
        m_values.clear();
        m_index.clear();
    }

    // Pairs of key and value in order.
    auto begin() { return m_values.begin(); }
    auto end() { return m_values.end(); }
    auto begin() const { return m_values.cbegin(); }
    auto end() const { return m_values.cend(); }

private:
    QList<std::pair<K, V>> m_values;
    QHash<K, qsizetype> m_index;
};

} // namespace lumora
