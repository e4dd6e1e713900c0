#pragma once

// The JSON writer that both programs use: the command-line program streams its
// output records through it, and the desktop program's "Copy JSON" writes the
// same records into a string.
//
// Layouts: compact has no whitespace at all; pretty indents by two spaces per
// level with one member or element per line, writes ": " after a key, and
// keeps "{}" and "[]" on one line. Numbers and strings are written the same in
// both layouts (see format_number and write_string).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorven::core::json {

enum class Layout : std::uint8_t { Compact, Pretty };

// Where the text goes. A sink that fails (a closed pipe) remembers the failure
// itself; the writer keeps writing into it and the caller asks the sink at the
// end, so record writers need no error path of their own.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(std::string_view text) = 0;
};

// Collects the text in a string the caller owns.
class StringSink final : public Sink {
public:
    explicit StringSink(std::string& out)
        : m_out(out)
    {
    }
    void write(std::string_view text) override { m_out.append(text); }

private:
    std::string& m_out;
};

// Writes one JSON document as it is produced. Calls must form a well-nested
// document: inside an object every value is preceded by key(). The writer
// does not check this; a misuse writes invalid JSON, it does not crash.
class Writer {
public:
    Writer(Sink& sink, Layout layout)
        : m_sink(sink)
        , m_layout(layout)
    {
    }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void string(std::string_view text);
    void boolean(bool value);
    void null();
    void number(double value);
    void number(float value);
    template<std::integral Int>
        requires(!std::same_as<Int, bool>)
    void integer(Int value)
    {
        if constexpr (std::is_signed_v<Int>) {
            write_signed(static_cast<std::int64_t>(value));
        } else {
            write_unsigned(static_cast<std::uint64_t>(value));
        }
    }

private:
    struct Frame {
        bool empty = true;
    };

    void before_value();
    void open(char bracket);
    void close(char bracket);
    void newline_and_indent(std::size_t depth);
    void write_signed(std::int64_t value);
    void write_unsigned(std::uint64_t value);

    Sink& m_sink;
    Layout m_layout;
    std::vector<Frame> m_frames;
    bool m_after_key = false;
};

// The number as JSON text: the shortest digits that read back to the same
// value, laid out without exponent when the decimal point falls between 16
// places left of the digits' end and 4 zeros right of the point ("2.0",
// "12.5", "0.00001", "1000000000000000.0"), in exponent form otherwise
// ("1e16", "1.5e-7"); zero is "0.0" or "-0.0"; a value that is not finite is
// "null". The float overload uses the shortest digits of the float.
[[nodiscard]] std::string format_number(double value);
[[nodiscard]] std::string format_number(float value);

// Appends the text as a JSON string with its quotation marks: '"' and '\'
// escaped, \b \t \n \f \r for those controls, \u00xx (lower-case hex) for the
// other characters below U+0020, everything else unchanged. An invalid UTF-8
// sequence is written as U+FFFD so that the output stays valid JSON.
void append_string(std::string& out, std::string_view text);

[[nodiscard]] bool is_valid_utf8(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view text);

// A JSON value built at run time. Objects are written with their members in
// byte order of the keys, whatever order they were set in.
class Value {
public:
    struct Member;
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;

    // The constructors are defined below, once `Member` is complete: clang
    // instantiates the members' destructors where a constructor is defined.
    Value();
    Value(std::nullptr_t);
    Value(bool value);
    template<std::integral Int>
        requires(!std::same_as<Int, bool>)
    Value(Int value);
    Value(double value);
    Value(char const* text);
    Value(std::string_view text);
    Value(std::string text);
    Value(Array elements);

    [[nodiscard]] static Value object();
    [[nodiscard]] static Value array();

    // Sets a member of an object (replacing a member of the same key) and
    // returns the object; a value that is not an object becomes one first.
    Value& set(std::string key, Value value);
    // Appends to an array; a value that is not an array becomes one first.
    Value& push(Value value);

    // Writes the value, members sorted by key.
    void write(Writer& writer) const;

private:
    using Data = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;
    // Null, the first alternative; an initialiser here would need `Member`
    // complete as well.
    Data m_data;
};

struct Value::Member {
    std::string key;
    Value value;
};

// null
inline Value::Value() = default;
inline Value::Value(std::nullptr_t)
{
}
inline Value::Value(bool value)
    : m_data(value)
{
}
template<std::integral Int>
    requires(!std::same_as<Int, bool>)
Value::Value(Int value)
{
    if constexpr (std::is_signed_v<Int>) {
        m_data = static_cast<std::int64_t>(value);
    } else {
        m_data = static_cast<std::uint64_t>(value);
    }
}
inline Value::Value(double value)
    : m_data(value)
{
}
inline Value::Value(char const* text)
    : m_data(std::string(text))
{
}
inline Value::Value(std::string_view text)
    : m_data(std::string(text))
{
}
inline Value::Value(std::string text)
    : m_data(std::move(text))
{
}
inline Value::Value(Array elements)
    : m_data(std::move(elements))
{
}

} // namespace quorven::core::json
