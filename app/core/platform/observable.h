#pragma once

#include <QObject>

#include <utility>

namespace lumora {

// Signals cannot live in a class template, so the notification sits in this base.
class ValueNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void valueChanged();
};

// A single value with listeners. `set` always notifies when `force` is given, otherwise only
// when the value differs.
template<typename T>
class Observable : public ValueNotifier
{
public:
    explicit Observable(T initial = T{}, QObject *parent = nullptr)
        : ValueNotifier(parent)
        , m_value(std::move(initial))
    {}

    const T &value() const { return m_value; }

    void set(T value)
    {
        if (m_value == value)
            return;
        m_value = std::move(value);
        emit valueChanged();
    }

    // For values whose every assignment counts as a change.
    void replace(T value)
    {
        m_value = std::move(value);
        emit valueChanged();
    }

private:
    T m_value;
};

} // namespace lumora
