/*
 * Reads JSON text whose top level is an object into typed values and writes such values back as
 * text. Parser walks the bytes with a single cursor that its methods share: a reading method
 * starts on the first character of its item and on success leaves the cursor just behind it. A
 * failure anywhere gives nothing for the whole text, never a partial dictionary. Nested objects
 * without the data form, null and numbers beyond a double are carried as their source text, which
 * serialize writes out unchanged, so they survive being read and saved.
 */
#include "Quillet/Platform/DefaultsJson.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace DefaultsJson {

// A strict reader of RFC 8259 text. Recursion is bounded so that a hostile file of nested
// brackets cannot exhaust the stack.
class Parser
{
public:
    // Keeps pointers into text without copying it, so the bytes must stay in place while the
    // parser is used; they need no terminating zero.
    explicit Parser(QByteArrayView text)
        : m_pos(text.data())
        , m_end(text.data() + text.size())
    { }

    std::optional<Dictionary> document()
    {
        static constexpr char bom[] = "\xEF\xBB\xBF";
        // A UTF-8 byte order mark is skipped here only; anywhere else outside a string it is a
        // syntax error.
        if (m_end - m_pos >= 3 && std::equal(bom, bom + 3, m_pos))
            m_pos += 3;
        skipSpace();
        if (!at('{'))
            return std::nullopt;
        std::optional<Dictionary> members = object(0);
        skipSpace();
        if (!members || m_pos != m_end)
            return std::nullopt;
        return members;
    }

private:
    // The top object is depth 0, so 64 containers may nest and the 65th makes the whole document
    // fail. Arrays and objects share the one count.
    static constexpr int kMaxDepth = 64;

    bool at(char c) const { return m_pos < m_end && *m_pos == c; }
    void skipSpace()
    {
        while (
            m_pos < m_end && (*m_pos == ' ' || *m_pos == '\t' || *m_pos == '\n' || *m_pos == '\r'))
            ++m_pos;
    }
    bool literal(std::string_view word)
    {
        // The length is compared first, so a text that ends in "tru" is not read past its end.
        // Letters after the word are left for the caller, who finds no comma or bracket there and
        // fails.
        if (size_t(m_end - m_pos) < word.size() || std::string_view(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    std::optional<Dictionary> object(int depth)
    {
        if (depth >= kMaxDepth)
            return std::nullopt;
        ++m_pos; // '{'
        Dictionary members;
        skipSpace();
        if (at('}')) {
            ++m_pos;
            return members;
        }
        while (true) {
            skipSpace();
            // After a comma a key has to follow: string() finds no quote at the closing brace, so
            // {"a": 1,} is refused.
            std::optional<QString> key = string();
            if (!key)
                return std::nullopt;
            skipSpace();
            if (!at(':'))
                return std::nullopt;
            ++m_pos;
            skipSpace();
            std::optional<DefaultsValue> member = value(depth + 1);
            if (!member)
                return std::nullopt;
            members.insert(*key, std::move(*member)); // a repeated key: the last one holds
            skipSpace();
            if (at('}')) {
                ++m_pos;
                return members;
            }
            if (!at(','))
                return std::nullopt;
            ++m_pos;
        }
    }

    std::optional<DefaultsValue> value(int depth)
    {
        if (m_pos == m_end)
            return std::nullopt;
        // Marks the first byte so that untyped() can cut the value's source text out once the
        // cursor has passed it.
        const char *start = m_pos;
        switch (*m_pos) {
        case '{': {
            // A nested object is parsed in full to check its syntax and find its end; unless it
            // has the data form, the parsed members are then dropped in favour of the source text.
            std::optional<Dictionary> members = object(depth);
            if (!members)
                return std::nullopt;
            if (std::optional<QByteArray> bytes = data(*members))
                return DefaultsValue(std::move(*bytes));
            return untyped(start);
        }
        case '[':
            return array(depth);
        case '"': {
            std::optional<QString> text = string();
            if (!text)
                return std::nullopt;
            return DefaultsValue(std::move(*text));
        }
        case 't':
            return literal("true") ? std::optional(DefaultsValue(true)) : std::nullopt;
        case 'f':
            return literal("false") ? std::optional(DefaultsValue(false)) : std::nullopt;
        case 'n':
            // literal() has to move the cursor before untyped() cuts, and the conditional operator
            // guarantees that order.
            return literal("null") ? std::optional(untyped(start)) : std::nullopt;
        default:
            return number();
        }
    }

    DefaultsValue untyped(const char *start) const
    {
        return DefaultsValue(DefaultsValue::Untyped { QByteArray(start, m_pos - start) });
    }

    // {"data": base64} and nothing else; any other object is kept untyped.
    static std::optional<QByteArray> data(const Dictionary &members)
    {
        if (members.size() != 1 || !members.contains(QStringLiteral("data")))
            return std::nullopt;
        std::optional<QString> text = members.first().toString();
        if (!text)
            return std::nullopt;
        // Limits the text to ASCII, so toLatin1 below loses nothing.
        for (QChar c : *text) {
            if (c.unicode() >= 0x80)
                return std::nullopt;
        }
        // By default Qt skips characters that are not base64; with this flag they fail and the
        // object stays untyped. "AQI=" gives the two bytes 01 02.
        QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return std::move(*decoded);
    }

    std::optional<DefaultsValue> array(int depth)
    {
        if (depth >= kMaxDepth)
            return std::nullopt;
        ++m_pos; // '['
        DefaultsValue::Array elements;
        skipSpace();
        if (at(']')) {
            ++m_pos;
            return DefaultsValue(std::move(elements));
        }
        while (true) {
            skipSpace();
            std::optional<DefaultsValue> element = value(depth + 1);
            if (!element)
                return std::nullopt;
            elements.append(std::move(*element));
            skipSpace();
            if (at(']')) {
                ++m_pos;
                return DefaultsValue(std::move(elements));
            }
            if (!at(','))
                return std::nullopt;
            ++m_pos;
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::optional<DefaultsValue> number()
    {
        const char *start = m_pos;
        // Stays true only without a fraction and an exponent: 1 becomes an integer, 1.0 and 1e0
        // become doubles.
        bool whole = true;
        if (at('-'))
            ++m_pos;
        // A zero ends the whole part, as JSON allows no leading zeros: in 01 the 1 is left over
        // and the caller refuses it.
        if (at('0')) {
            ++m_pos;
        } else if (m_pos < m_end && isDigit(*m_pos)) {
            while (m_pos < m_end && isDigit(*m_pos))
                ++m_pos;
        } else {
            return std::nullopt;
        }
        if (at('.')) {
            whole = false;
            ++m_pos;
            if (!(m_pos < m_end && isDigit(*m_pos)))
                return std::nullopt;
            while (m_pos < m_end && isDigit(*m_pos))
                ++m_pos;
        }
        if (at('e') || at('E')) {
            whole = false;
            ++m_pos;
            if (at('+') || at('-'))
                ++m_pos;
            if (!(m_pos < m_end && isDigit(*m_pos)))
                return std::nullopt;
            while (m_pos < m_end && isDigit(*m_pos))
                ++m_pos;
        }
        if (whole) {
            qint64 integer = 0;
            auto [end, error] = std::from_chars(start, m_pos, integer);
            // 9223372036854775807 still fits; one more overflows, and the same digits are read
            // again as a double below.
            if (error == std::errc() && end == m_pos)
                return DefaultsValue(integer);
        }
        // A fraction, or a whole number too large for 64 bits.
        double real = 0;
        auto [end, error] = std::from_chars(start, m_pos, real);
        if (error != std::errc() || end != m_pos || !std::isfinite(real))
            return untyped(start); // out of a double's range: kept, but not a number
        return DefaultsValue(real);
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    std::optional<char32_t> hex4()
    {
        if (m_end - m_pos < 4)
            return std::nullopt;
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            // The cursor moves even when the digit is bad; string() either fails then or puts it
            // back.
            const int digit = hexDigit(*m_pos++);
            if (digit < 0)
                return std::nullopt;
            unit = unit * 16 + char32_t(digit);
        }
        return unit;
    }

    static void appendUtf8(QByteArray &out, char32_t code)
    {
        char32_t units[1] = { code };
        out.append(QString::fromUcs4(units, 1).toUtf8());
    }

    std::optional<QString> string()
    {
        if (!at('"'))
            return std::nullopt;
        ++m_pos;
        // Collects plain bytes and decoded escapes as UTF-8 and decodes them together at the end,
        // so a multi-byte character can pass through byte by byte and bad UTF-8 is caught in one
        // place.
        QByteArray utf8;
        while (true) {
            if (m_pos == m_end)
                return std::nullopt;
            const char c = *m_pos++;
            if (c == '"')
                break;
            // The cast matters where char is signed: bytes from 0x80 up would be negative and look
            // like control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                utf8.append(c);
                continue;
            }
            if (m_pos == m_end)
                return std::nullopt;
            switch (*m_pos++) {
            case '"':
                utf8.append('"');
                break;
            case '\\':
                utf8.append('\\');
                break;
            case '/':
                utf8.append('/');
                break;
            case 'b':
                utf8.append('\b');
                break;
            case 'f':
                utf8.append('\f');
                break;
            case 'n':
                utf8.append('\n');
                break;
            case 'r':
                utf8.append('\r');
                break;
            case 't':
                utf8.append('\t');
                break;
            case 'u': {
                std::optional<char32_t> unit = hex4();
                if (!unit)
                    return std::nullopt;
                char32_t code = *unit;
                if (code >= 0xD800 && code <= 0xDBFF && m_end - m_pos >= 6 && m_pos[0] == '\\'
                    && m_pos[1] == 'u') {
                    // The second escape is rewound when it is no low half, so the loop reads it
                    // again as a character of its own.
                    const char *back = m_pos;
                    m_pos += 2;
                    std::optional<char32_t> low = hex4();
                    if (low && *low >= 0xDC00 && *low <= 0xDFFF)
                        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                    else
                        m_pos = back;
                }
                // A lone surrogate cannot be kept in UTF-8.
                if (code >= 0xD800 && code <= 0xDFFF)
                    code = 0xFFFD;
                appendUtf8(utf8, code);
                break;
            }
            default:
                return std::nullopt;
            }
        }
        // A string may begin with U+FEFF: it is text here, not a byte order mark to drop.
        QStringDecoder decoder(QStringDecoder::Utf8,
            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder.decode(utf8);
        // Invalid UTF-8 fails the string, and with it the document, rather than putting in
        // replacement characters.
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }

    // Does not pass m_end: each read tests the remaining length first.
    const char *m_pos;
    const char *m_end;
};

std::optional<Dictionary> parse(QByteArrayView text)
{
    return Parser(text).document();
}

namespace {

void appendString(QByteArray &out, const QString &text)
{
    out.append('"');
    // Goes through the UTF-8 bytes; those from 0x80 up are copied as they are, so text outside
    // ASCII stays readable.
    for (char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
                out.append(escape);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

// The shortest text that reads back as the same double, always with a point or an exponent.
void appendDouble(QByteArray &out, double value)
{
    // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so
    // 40 are enough.
    char buffer[40];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    Q_ASSERT(error == std::errc());
    const std::string_view text(buffer, end - buffer);
    out.append(text.data(), qsizetype(text.size()));
    // 3.0 comes out as "3", which number() would read back as an integer, so .0 is added to keep
    // the type.
    if (text.find_first_of(".e") == std::string_view::npos)
        out.append(".0");
}

void appendValue(QByteArray &out, const DefaultsValue &value)
{
    std::visit(
        [&out](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                out.append(v ? "true" : "false");
            } else if constexpr (std::is_same_v<T, qint64>) {
                out.append(QByteArray::number(v));
            } else if constexpr (std::is_same_v<T, double>) {
                appendDouble(out, v);
            } else if constexpr (std::is_same_v<T, QString>) {
                appendString(out, v);
            } else if constexpr (std::is_same_v<T, QByteArray>) {
                // The form that Parser::data() recognises, so bytes come back as bytes.
                out.append("{\"data\": \"").append(v.toBase64()).append("\"}");
            } else if constexpr (std::is_same_v<T, DefaultsValue::Array>) {
                out.append('[');
                for (qsizetype i = 0; i < v.size(); ++i) {
                    if (i > 0)
                        out.append(", ");
                    appendValue(out, v[i]);
                }
                out.append(']');
            } else {
                // Untyped text goes out as it was read. A further type without its own branch
                // would land here and compile only with a json member.
                out.append(v.json);
            }
        },
        value.storage());
}

} // namespace

QByteArray serialize(const Dictionary &values)
{
    QByteArray out("{");
    bool first = true;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        out.append(first ? "\n    " : ",\n    ");
        first = false;
        appendString(out, it.key());
        out.append(": ");
        appendValue(out, it.value());
    }
    // first is still true only for an empty dictionary, which gives {} and a newline.
    out.append(first ? "}\n" : "\n}\n");
    return out;
}

} // namespace DefaultsJson
