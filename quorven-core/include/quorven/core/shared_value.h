#pragma once

// Immutable values shared by reference counting, for the records of a
// captured page. A page holds hundreds of thousands of graphics-state
// snapshots and paint items that mostly repeat the same few texts and index
// lists; each of these types is one pointer wide, and copies share the value
// instead of copying it. The counts are atomic, because a page is built on a
// capture thread and read on others. They read like the standard types they
// stand for (`std::string`, `std::optional<std::string>`, a vector), so code
// that reads the records does not change.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorven::core::capture {

namespace detail {

// A nullable pointer to one immutable `T` and its reference count.
template<class T>
class SharedBox {
public:
    SharedBox() noexcept = default;
    explicit SharedBox(T value)
        : m_node(new Node {{1}, std::move(value)})
    {
    }
    SharedBox(SharedBox const& other) noexcept
        : m_node(other.m_node)
    {
        if (m_node) {
            m_node->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    SharedBox(SharedBox&& other) noexcept
        : m_node(std::exchange(other.m_node, nullptr))
    {
    }
    SharedBox& operator=(SharedBox const& other) noexcept
    {
        SharedBox copy(other);
        std::swap(m_node, copy.m_node);
        return *this;
    }
    SharedBox& operator=(SharedBox&& other) noexcept
    {
        SharedBox moved(std::move(other));
        std::swap(m_node, moved.m_node);
        return *this;
    }
    ~SharedBox()
    {
        if (m_node && m_node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete m_node;
        }
    }

    [[nodiscard]] T const* get() const noexcept { return m_node ? &m_node->value : nullptr; }

private:
    struct Node {
        std::atomic<std::size_t> refs;
        T value;
    };
    Node* m_node = nullptr;
};

inline std::string const& empty_string()
{
    static std::string const empty;
    return empty;
}

} // namespace detail

// A text that is always there (possibly empty); reads as `std::string`.
class Text {
public:
    Text() = default;
    Text(std::string value)
        : m_value(value.empty() ? detail::SharedBox<std::string>() : detail::SharedBox<std::string>(std::move(value)))
    {
    }
    Text(std::string_view value)
        : Text(std::string(value))
    {
    }
    Text(char const* value)
        : Text(std::string(value))
    {
    }

    [[nodiscard]] std::string const& str() const
    {
        auto const* value = m_value.get();
        return value ? *value : detail::empty_string();
    }
    operator std::string const&() const { return str(); }
    operator std::string_view() const { return str(); }
    [[nodiscard]] bool empty() const { return str().empty(); }
    [[nodiscard]] std::size_t size() const { return str().size(); }
    [[nodiscard]] char const* data() const { return str().data(); }
    [[nodiscard]] char const* c_str() const { return str().c_str(); }
    [[nodiscard]] std::size_t find(char c) const { return str().find(c); }

    friend bool operator==(Text const& a, Text const& b) { return a.str() == b.str(); }
    friend bool operator==(Text const& a, std::string const& b) { return a.str() == b; }
    friend bool operator==(Text const& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(Text const& a, char const* b) { return a.str() == b; }
    friend auto operator<=>(Text const& a, Text const& b) { return a.str() <=> b.str(); }
    friend std::ostream& operator<<(std::ostream& out, Text const& text) { return out << text.str(); }

private:
    detail::SharedBox<std::string> m_value;
};

// A text that may be absent; reads as `std::optional<std::string>`.
class OptionalText {
public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) { }
    OptionalText(std::string value)
        : m_value(std::move(value))
    {
    }
    OptionalText(std::string_view value)
        : m_value(std::string(value))
    {
    }
    OptionalText(char const* value)
        : m_value(std::string(value))
    {
    }
    OptionalText(std::optional<std::string> value)
    {
        if (value) {
            m_value = detail::SharedBox<std::string>(std::move(*value));
        }
    }

    [[nodiscard]] bool has_value() const { return m_value.get() != nullptr; }
    explicit operator bool() const { return has_value(); }
    // Only when `has_value()`.
    [[nodiscard]] std::string const& operator*() const { return *m_value.get(); }
    [[nodiscard]] std::string const* operator->() const { return m_value.get(); }
    [[nodiscard]] std::string const& value() const { return *m_value.get(); }
    [[nodiscard]] std::string value_or(std::string_view fallback) const
    {
        return has_value() ? value() : std::string(fallback);
    }
    void reset() { m_value = {}; }
    operator std::optional<std::string>() const
    {
        return has_value() ? std::optional<std::string>(value()) : std::nullopt;
    }

    friend bool operator==(OptionalText const& a, OptionalText const& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value() == b.value());
    }
    friend bool operator==(OptionalText const& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(OptionalText const& a, std::optional<std::string> const& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value() == *b);
    }
    friend bool operator==(OptionalText const& a, std::string const& b) { return a.has_value() && a.value() == b; }
    friend bool operator==(OptionalText const& a, std::string_view b) { return a.has_value() && a.value() == b; }
    friend bool operator==(OptionalText const& a, char const* b) { return a.has_value() && a.value() == b; }
    friend std::ostream& operator<<(std::ostream& out, OptionalText const& text)
    {
        return text ? out << '"' << *text << '"' : out << "(nullopt)";
    }

private:
    detail::SharedBox<std::string> m_value;
};

// A value that may be absent; reads as `std::optional<T>`.
template<class T>
class SharedOptional {
public:
    SharedOptional() = default;
    SharedOptional(std::nullopt_t) { }
    SharedOptional(T value)
        : m_value(std::move(value))
    {
    }
    SharedOptional(std::optional<T> value)
    {
        if (value) {
            m_value = detail::SharedBox<T>(std::move(*value));
        }
    }

    [[nodiscard]] bool has_value() const { return m_value.get() != nullptr; }
    explicit operator bool() const { return has_value(); }
    // Only when `has_value()`.
    [[nodiscard]] T const& operator*() const { return *m_value.get(); }
    [[nodiscard]] T const* operator->() const { return m_value.get(); }
    [[nodiscard]] T const& value() const { return *m_value.get(); }
    [[nodiscard]] T value_or(T fallback) const { return has_value() ? value() : fallback; }
    void reset() { m_value = {}; }
    operator std::optional<T>() const { return has_value() ? std::optional<T>(value()) : std::nullopt; }

    friend bool operator==(SharedOptional const& a, SharedOptional const& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value() == b.value());
    }
    friend bool operator==(SharedOptional const& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(SharedOptional const& a, std::optional<T> const& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value() == *b);
    }
    friend bool operator==(SharedOptional const& a, T const& b) { return a.has_value() && a.value() == b; }

private:
    detail::SharedBox<T> m_value;
};

// A pointer to one shared immutable value, or to nothing; reads as a
// `std::shared_ptr<T const>` but is one pointer wide, where the standard one
// is two.
template<class T>
class SharedRef {
public:
    SharedRef() noexcept = default;
    SharedRef(std::nullptr_t) noexcept { }
    explicit SharedRef(T value)
        : m_value(std::move(value))
    {
    }

    [[nodiscard]] T const* get() const noexcept { return m_value.get(); }
    [[nodiscard]] T const& operator*() const { return *m_value.get(); }
    [[nodiscard]] T const* operator->() const { return m_value.get(); }
    explicit operator bool() const noexcept { return m_value.get() != nullptr; }
    void reset() noexcept { m_value = {}; }

    friend bool operator==(SharedRef const& a, SharedRef const& b) noexcept { return a.get() == b.get(); }
    friend bool operator==(SharedRef const& a, std::nullptr_t) noexcept { return !a; }

private:
    detail::SharedBox<T> m_value;
};

// A list that does not change once made; reads as a `std::vector<T>` that
// is only read.
template<class T>
class SharedList {
public:
    using value_type = T;
    using const_iterator = T const*;
    using iterator = T const*;

    SharedList() = default;
    SharedList(std::vector<T> values)
    {
        if (!values.empty()) {
            m_values = detail::SharedBox<std::vector<T>>(std::move(values));
        }
    }
    // Builds the box in place rather than through the vector constructor: at
    // -O3 GCC 12 takes the moved-from vector's release for a free of a
    // pointer into the list (-Wfree-nonheap-object).
    SharedList(std::initializer_list<T> values)
    {
        if (values.size() != 0) {
            m_values = detail::SharedBox<std::vector<T>>(std::vector<T>(values.begin(), values.end()));
        }
    }
    template<class Iterator>
    SharedList(Iterator first, Iterator last)
        : SharedList(std::vector<T>(first, last))
    {
    }

    [[nodiscard]] std::span<T const> view() const
    {
        auto const* values = m_values.get();
        return values ? std::span<T const>(*values) : std::span<T const>();
    }
    [[nodiscard]] T const* begin() const { return view().data(); }
    [[nodiscard]] T const* end() const { return view().data() + view().size(); }
    [[nodiscard]] std::reverse_iterator<T const*> rbegin() const { return std::reverse_iterator<T const*>(end()); }
    [[nodiscard]] std::reverse_iterator<T const*> rend() const { return std::reverse_iterator<T const*>(begin()); }
    [[nodiscard]] std::size_t size() const { return view().size(); }
    [[nodiscard]] bool empty() const { return view().empty(); }
    [[nodiscard]] T const* data() const { return view().data(); }
    [[nodiscard]] T const& operator[](std::size_t i) const { return view()[i]; }
    // Throws std::out_of_range past the end, as `std::vector::at` does.
    [[nodiscard]] T const& at(std::size_t i) const
    {
        if (i >= size()) {
            throw std::out_of_range("SharedList::at");
        }
        return view()[i];
    }
    [[nodiscard]] T const& front() const { return view().front(); }
    [[nodiscard]] T const& back() const { return view().back(); }
    [[nodiscard]] std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }
    operator std::vector<T>() const { return to_vector(); }

    friend bool operator==(SharedList const& a, SharedList const& b)
    {
        return a.m_values.get() == b.m_values.get() || std::ranges::equal(a.view(), b.view());
    }
    friend bool operator==(SharedList const& a, std::vector<T> const& b) { return std::ranges::equal(a.view(), b); }

private:
    detail::SharedBox<std::vector<T>> m_values;
};

} // namespace quorven::core::capture
