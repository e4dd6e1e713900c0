#pragma once

// The channel between the frame thread and its background jobs: unbounded,
// any number of senders, one receiver. Sending never blocks. The frame
// thread never waits to receive: it takes what is there and draws on; a
// worker thread may wait for its next request.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorven::app::channel {

enum class ReceiveError : std::uint8_t {
    // Nothing waiting now.
    Empty,
    // Nothing waiting and every sender is gone.
    Disconnected,
};

namespace detail {
template<typename Message>
struct Shared {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Message> messages;
    std::size_t senders = 1;
    bool receiver_alive = true;
};
} // namespace detail

// A job's end. Copies are further senders of the same channel; once the
// receiver is gone every send is dropped. The channel disconnects when the
// last sender is dropped.
template<typename Message>
class Sender {
public:
    // A sender of no channel: every send fails.
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::Shared<Message>> shared)
        : m_shared(std::move(shared))
    {
    }
    Sender(Sender const& other)
        : m_shared(other.m_shared)
    {
        if (m_shared) {
            std::lock_guard const lock(m_shared->mutex);
            ++m_shared->senders;
        }
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender const& other)
    {
        if (this != &other) {
            *this = Sender {other};
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            m_shared = std::move(other.m_shared);
        }
        return *this;
    }
    ~Sender() { disconnect(); }

    // False when the receiver is gone; the message is then dropped.
    bool send(Message message)
    {
        if (!m_shared) {
            return false;
        }
        {
            std::lock_guard const lock(m_shared->mutex);
            if (!m_shared->receiver_alive) {
                return false;
            }
            m_shared->messages.push_back(std::move(message));
        }
        m_shared->arrived.notify_one();
        return true;
    }

    // Drops this sender before its end of life.
    void close() noexcept { disconnect(); }

private:
    void disconnect() noexcept
    {
        if (m_shared) {
            {
                std::lock_guard const lock(m_shared->mutex);
                --m_shared->senders;
            }
            m_shared->arrived.notify_all();
        }
        m_shared.reset();
    }

    std::shared_ptr<detail::Shared<Message>> m_shared;
};

// The frame thread's end. Dropping it makes the senders' sends fail.
template<typename Message>
class Receiver {
public:
    // A receiver of no channel: it is disconnected.
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::Shared<Message>> shared)
        : m_shared(std::move(shared))
    {
    }
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            m_shared = std::move(other.m_shared);
        }
        return *this;
    }
    Receiver(Receiver const&) = delete;
    Receiver& operator=(Receiver const&) = delete;
    ~Receiver() { disconnect(); }

    // The next message without waiting. A sender holding the lock at this
    // moment counts as nothing waiting, so the frame never stalls on it.
    [[nodiscard]] std::expected<Message, ReceiveError> try_receive()
    {
        if (!m_shared) {
            return std::unexpected(ReceiveError::Disconnected);
        }
        std::unique_lock const lock(m_shared->mutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            return std::unexpected(ReceiveError::Empty);
        }
        if (m_shared->messages.empty()) {
            return std::unexpected(m_shared->senders > 0 ? ReceiveError::Empty : ReceiveError::Disconnected);
        }
        // GCC 12 takes the disengaged optional members of a moved message
        // (a reply without a picture) for uninitialised memory; they are
        // not read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
        std::expected<Message, ReceiveError> message {std::in_place, std::move(m_shared->messages.front())};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        m_shared->messages.pop_front();
        return message;
    }

    // Drops this receiver before its end of life: later sends fail.
    void close() noexcept { disconnect(); }

    // Waits for the next message; none once every sender is gone and
    // nothing is left. For worker threads, never the frame thread.
    [[nodiscard]] std::optional<Message> receive()
    {
        if (!m_shared) {
            return std::nullopt;
        }
        std::unique_lock lock(m_shared->mutex);
        m_shared->arrived.wait(lock, [this] { return !m_shared->messages.empty() || m_shared->senders == 0; });
        if (m_shared->messages.empty()) {
            return std::nullopt;
        }
        Message message = std::move(m_shared->messages.front());
        m_shared->messages.pop_front();
        return message;
    }

private:
    void disconnect() noexcept
    {
        if (!m_shared) {
            return;
        }
        std::deque<Message> dropped;
        {
            std::lock_guard const lock(m_shared->mutex);
            m_shared->receiver_alive = false;
            dropped.swap(m_shared->messages);
        }
        // Messages that were never taken (a whole document, say) are freed
        // here, outside the lock.
        m_shared.reset();
    }

    std::shared_ptr<detail::Shared<Message>> m_shared;
};

// A new channel with one sender.
template<typename Message>
[[nodiscard]] std::pair<Sender<Message>, Receiver<Message>> make_channel()
{
    auto shared = std::make_shared<detail::Shared<Message>>();
    return {Sender<Message> {shared}, Receiver<Message> {std::move(shared)}};
}

} // namespace quorven::app::channel
