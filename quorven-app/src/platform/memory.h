#pragma once

// Memory of values by widget id that lasts across frames, with removal:
// Dear ImGui's own storage holds only a few scalar types and cannot erase.
// Values are keyed by id and by their type, so two kinds of record under
// one id never clash. GUI thread only.

#include <any>
#include <cstddef>
#include <functional>
#include <typeindex>
#include <unordered_map>

namespace quorven::app::platform {

class UiMemory {
public:
    template<class T>
    T const* find(unsigned id) const
    {
        auto const found = m_values.find(Key {id, typeid(T)});
        return found == m_values.end() ? nullptr : std::any_cast<T>(&found->second);
    }

    template<class T>
    void store(unsigned id, T value)
    {
        m_values.insert_or_assign(Key {id, typeid(T)}, std::any {std::move(value)});
    }

    template<class T>
    void erase(unsigned id)
    {
        m_values.erase(Key {id, typeid(T)});
    }

    void clear() { m_values.clear(); }
    std::size_t size() const { return m_values.size(); }

private:
    struct Key {
        unsigned id;
        std::type_index type;
        friend bool operator==(Key const&, Key const&) = default;
    };
    struct KeyHash {
        std::size_t operator()(Key const& key) const noexcept
        {
            return std::hash<unsigned> {}(key.id) * 31U + key.type.hash_code();
        }
    };
    std::unordered_map<Key, std::any, KeyHash> m_values;
};

// The memory of the process's one window.
UiMemory& ui_memory();

} // namespace quorven::app::platform
