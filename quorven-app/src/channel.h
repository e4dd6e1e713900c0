#pragma once

// An unbounded first-in-first-out queue between two threads. Either end may
// be dropped: the other end then sees the channel as disconnected, so a
// worker stops when its requests end and the window notices a worker that
// is gone.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorven::app::channel {

namespace detail {
template<typename T>
struct Shared {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<T> items;
    bool sender_alive = true;
    bool receiver_alive = true;
};
} // namespace detail

enum class Received : unsigned char { Item, Empty, Disconnected };

template<typename T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::Shared<T>> shared)
        : m_shared(std::move(shared))
    {
    }
    Sender(Sender&& other) noexcept
        : m_shared(std::exchange(other.m_shared, nullptr))
    {
    }
    Sender& operator=(Sender&& other) noexcept
    {
        if (this != &other) {
            close();
            m_shared = std::exchange(other.m_shared, nullptr);
        }
        return *this;
    }
    Sender(Sender const&) = delete;
    Sender& operator=(Sender const&) = delete;
    ~Sender() { close(); }

    // False, and the item dropped, when the receiver is gone.
    bool send(T item)
    {
        if (!m_shared) {
            return false;
        }
        {
            std::lock_guard lock(m_shared->mutex);
            if (!m_shared->receiver_alive) {
                return false;
            }
            m_shared->items.push_back(std::move(item));
        }
        m_shared->arrived.notify_one();
        return true;
    }

    void close()
    {
        if (!m_shared) {
            return;
        }
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->sender_alive = false;
        }
        m_shared->arrived.notify_all();
        m_shared.reset();
    }

private:
    std::shared_ptr<detail::Shared<T>> m_shared;
};

template<typename T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::Shared<T>> shared)
        : m_shared(std::move(shared))
    {
    }
    Receiver(Receiver&& other) noexcept
        : m_shared(std::exchange(other.m_shared, nullptr))
    {
    }
    Receiver& operator=(Receiver&& other) noexcept
    {
        if (this != &other) {
            close();
            m_shared = std::exchange(other.m_shared, nullptr);
        }
        return *this;
    }
    Receiver(Receiver const&) = delete;
    Receiver& operator=(Receiver const&) = delete;
    ~Receiver() { close(); }

    // The next item without waiting: `Empty` while the sender lives,
    // `Disconnected` once it is gone and nothing is left.
    Received try_receive(T& item)
    {
        if (!m_shared) {
            return Received::Disconnected;
        }
        std::lock_guard lock(m_shared->mutex);
        return take(item);
    }

    // Waits for the next item; none once the sender is gone and nothing is
    // left.
    std::optional<T> receive()
    {
        if (!m_shared) {
            return std::nullopt;
        }
        std::unique_lock lock(m_shared->mutex);
        m_shared->arrived.wait(lock, [&] { return !m_shared->items.empty() || !m_shared->sender_alive; });
        T item;
        if (take(item) != Received::Item) {
            return std::nullopt;
        }
        return item;
    }

    void close()
    {
        if (!m_shared) {
            return;
        }
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->receiver_alive = false;
            m_shared->items.clear();
        }
        m_shared.reset();
    }

private:
    Received take(T& item)
    {
        if (m_shared->items.empty()) {
            return m_shared->sender_alive ? Received::Empty : Received::Disconnected;
        }
        item = std::move(m_shared->items.front());
        m_shared->items.pop_front();
        return Received::Item;
    }

    std::shared_ptr<detail::Shared<T>> m_shared;
};

template<typename T>
std::pair<Sender<T>, Receiver<T>> make_channel()
{
    auto shared = std::make_shared<detail::Shared<T>>();
    return {Sender<T> {shared}, Receiver<T> {shared}};
}

} // namespace quorven::app::channel
