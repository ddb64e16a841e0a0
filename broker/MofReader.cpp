#include "broker/MofReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <optional>

namespace nexa::broker::mof {

// Compares byte by byte after std::tolower in the current C locale; strings of different lengths
// never match, so "Key" equals "KEY" but not "Keys".
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 0x7f from reaching std::tolower as negative
    // values.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// Declared ahead so isDottedName, which sits outside this anonymous namespace, can call it before
// its definition below.
bool isIdentifier(std::string_view text);

}  // namespace

// Splits at the first dot and needs an identifier on each side: "Foo.Bar" passes; "Foo.Bar.Baz"
// fails because "Bar.Baz" still holds a dot; ".Bar" and "Foo." fail on their empty side.
bool isDottedName(std::string_view name) {
    const std::size_t dot = name.find('.');
    return dot != std::string_view::npos && isIdentifier(name.substr(0, dot)) && isIdentifier(name.substr(dot + 1));
}

namespace {

enum class TokenKind { End, Identifier, String, Number, Punct };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // string literals unescaped, everything else as written
    // The line the token starts on, or for End the last line of the text; error messages quote it.
    int line = 0;
};

// Used in error messages: string literals are named by kind rather than content, and every other
// token is shown by its text in quotes.
std::string describe(const Token& token) {
    switch (token.kind) {
    case TokenKind::End: return "end of file";
    case TokenKind::String: return "a string literal";
    default: return "'" + token.text + "'";
    }
}

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool isIdentifier(std::string_view text) {
    return !text.empty() && isIdentStart(text.front()) && std::all_of(text.begin(), text.end(), isIdentChar);
}

// Single-token lookahead: peek scans at most once per token and caches the result, and next hands
// the cached token out by move. A reference from peek therefore holds its contents only until the
// following next. Newlines are counted only while skipping blanks and comments, since no token can
// span a line.
class Lexer {
public:
    Lexer(std::string_view text, const std::string& file) : text_(text), file_(file) {}

    const Token& peek() {
        if (!peeked_) {
            ahead_ = scan();
            peeked_ = true;
        }
        return ahead_;
    }

    Token next() {
        peek();
        peeked_ = false;
        // ahead_ is left moved-from, but peeked_ is now false, so the next peek rescans before
        // anything reads it.
        return std::move(ahead_);
    }

private:
    [[noreturn]] void fail(int line, const std::string& message) const {
        throw SchemaError(file_, line, message);
    }

    // Past the end this yields '\0', which matches none of the characters the lexer looks ahead
    // for, so lookahead at pos + 1 needs no bounds check.
    char at(std::size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }

    void skipToEndOfLine() {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    }

    // Whitespace, comments and #pragma lines.
    void skipBlank() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/' && at(pos_ + 1) == '/') {
                skipToEndOfLine();
            } else if (c == '/' && at(pos_ + 1) == '*') {
                // Kept so an unterminated comment is reported on the line where it opens, not at
                // the end of the text.
                const int start = line_;
                pos_ += 2;
                while (pos_ < text_.size() && !(text_[pos_] == '*' && at(pos_ + 1) == '/')) {
                    if (text_[pos_] == '\n') ++line_;
                    ++pos_;
                }
                if (pos_ >= text_.size()) fail(start, "unterminated comment");
                pos_ += 2;
            } else if (c == '#') {
                std::size_t end = pos_ + 1;
                while (end < text_.size() && isIdentChar(text_[end])) ++end;
                const std::string_view word = text_.substr(pos_ + 1, end - pos_ - 1);
                if (!equalsIgnoreCase(word, "pragma"))
                    fail(line_, "unsupported directive '#" + std::string(word) + "'");
                skipToEndOfLine();
            } else {
                return;
            }
        }
    }

    Token scan() {
        skipBlank();
        Token token;
        token.line = line_;
        // At the end of the text the token stays End, carrying the current line for messages.
        if (pos_ >= text_.size()) return token;

        const char c = text_[pos_];
        const std::size_t start = pos_;
        if (isIdentStart(c)) {
            while (pos_ < text_.size() && isIdentChar(text_[pos_])) ++pos_;
            token.kind = TokenKind::Identifier;
            token.text = std::string(text_.substr(start, pos_ - start));
        } else if (isDigit(c) || ((c == '-' || c == '+' || c == '.') && isDigit(at(pos_ + 1)))) {
            // Numbers only occur as qualifier values, which are ignored: keep the text.
            ++pos_;
            // A number starts with a digit, or with a sign or dot directly before a digit, then
            // runs on through identifier characters, dots, and a sign only right after e or E:
            // "-1.5e+3" and "0x1F" are one token each, while "1-2" stops before '-' and "-2" is
            // scanned next.
            while (pos_ < text_.size()) {
                const char d = text_[pos_];
                // Safe because the first character was consumed above, so pos_ is past start here.
                const char prev = text_[pos_ - 1];
                if (isIdentChar(d) || d == '.' || ((d == '-' || d == '+') && (prev == 'e' || prev == 'E')))
                    ++pos_;
                else
                    break;
            }
            token.kind = TokenKind::Number;
            token.text = std::string(text_.substr(start, pos_ - start));
        } else if (c == '"') {
            token.kind = TokenKind::String;
            token.text = stringLiteral();
        } else if (std::string_view("[](){};:,=").find(c) != std::string_view::npos) {
            // Each of these characters becomes its own one-character Punct token.
            ++pos_;
            token.kind = TokenKind::Punct;
            token.text = std::string(1, c);
        } else if (std::isprint(static_cast<unsigned char>(c))) {
            fail(line_, std::string("unexpected character '") + c + "'");
        } else {
            // A non-printable byte is shown as hex so the message stays readable, e.g. "unexpected
            // character 0xc3".
            char code[8];
            std::snprintf(code, sizeof code, "0x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            fail(line_, std::string("unexpected character ") + code);
        }
        return token;
    }

    // Called with pos_ on the opening quote; returns the unescaped text and leaves pos_ after the
    // closing quote. A literal must close on the line it opens, so line_ needs no update here.
    std::string stringLiteral() {
        const int start = line_;
        std::string value;
        ++pos_;  // opening quote
        while (true) {
            if (pos_ >= text_.size() || text_[pos_] == '\n') fail(start, "unterminated string literal");
            const char c = text_[pos_++];
            if (c == '"') return value;
            if (c != '\\') {
                value += c;
                continue;
            }
            // Past the end at yields '\0', which the default branch reports as an unterminated
            // literal.
            const char e = at(pos_++);
            switch (e) {
            case '"': case '\\': case '\'': value += e; break;
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case 'b': value += '\b'; break;
            case 'f': value += '\f'; break;
            default:
                // A backslash that ends the line or the text leaves the literal open; any other
                // unknown escape, such as \x, is refused by name.
                if (e == '\n' || e == '\0') fail(start, "unterminated string literal");
                fail(line_, std::string("unknown escape sequence '\\") + e + "' in string literal");
            }
        }
    }

    std::string_view text_;
    // Held by reference: the caller's file-name string must outlive the Lexer.
    const std::string& file_;
    std::size_t pos_ = 0;
    // Starts at 1 and rises once per newline skipped in blanks and block comments.
    int line_ = 1;
    bool peeked_ = false;
    Token ahead_;
};

// Matches, ignoring case, the names cimTypeName gives for fourteen plain types. Reference is not
// among them, so "REF" or a class name yields nullopt; declaredType handles references separately.
std::optional<CimType> cimTypeFromName(std::string_view name) {
    static constexpr CimType plain[] = {
        CimType::Boolean, CimType::Char16, CimType::Uint8,  CimType::Sint8,  CimType::Uint16,
        CimType::Sint16,  CimType::Uint32, CimType::Sint32, CimType::Uint64, CimType::Sint64,
        CimType::Real32,  CimType::Real64, CimType::String, CimType::DateTime,
    };
    for (CimType type : plain)
        if (equalsIgnoreCase(name, cimTypeName(type))) return type;
    return std::nullopt;
}

enum class Scope { Class, Property, Method, Parameter };

const char* scopeName(Scope scope) {
    switch (scope) {
    case Scope::Class: return "a class";
    case Scope::Property: return "a property";
    case Scope::Method: return "a method";
    case Scope::Parameter: return "a parameter";
    }
    // Reached only for a value outside the enum's four members.
    return "";
}

// One qualifier as written. A bare [Key] keeps kind None and flag true, so a boolean qualifier
// given without a value reads as true.
struct Qualifier {
    enum class Kind { None, String, Number, Boolean, Null, List };
    std::string name;
    int line = 0;
    Kind kind = Kind::None;
    bool flag = true;
    // For a list this ends as the last string value read, because each value overwrites it.
    std::string text{};  // a string value, its parts joined
    std::vector<std::string> written{};  // each value as MOF writes it, for the documentation
};

// Escapes only quote, backslash, newline and tab, so the text a"b becomes "a\"b"; other characters
// pass unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// The qualifiers the model already holds as fields, or that say nothing to a
// reader of one declaration.
constexpr std::string_view kModelledQualifiers[] = {
    "Abstract", "Association", "Description", "DottedProperties", "In", "Indication", "Key", "Out", "Override",
    "Version",
};

// Builds the documentation of one declaration: Description supplies the text, qualifiers in
// kModelledQualifiers are dropped, and every other qualifier is rendered back into MOF form, in
// declaration order.
Documentation documentationOf(const std::vector<Qualifier>& list) {
    Documentation doc;
    for (const Qualifier& q : list) {
        if (equalsIgnoreCase(q.name, "Description")) {
            doc.description = q.text;
            continue;
        }
        if (std::any_of(std::begin(kModelledQualifiers), std::end(kModelledQualifiers),
                        [&](std::string_view name) { return equalsIgnoreCase(name, q.name); }))
            continue;
        std::string text = q.name;
        if (q.kind == Qualifier::Kind::List) {
            text += "{";
            // A list prints all its values, e.g. ValueMap{"0", "1"}; an empty list prints
            // ValueMap{}.
            for (std::size_t i = 0; i < q.written.size(); ++i) text += (i ? ", " : "") + q.written[i];
            text += "}";
        } else if (q.kind == Qualifier::Kind::Boolean && q.flag) {
            // [Required] and [Required(true)] say the same.
        } else if (!q.written.empty()) {
            // A scalar prints its value, e.g. Units("Bytes") or Required(false); a bare qualifier
            // prints only its name.
            text += "(" + q.written.back() + ")";
        }
        doc.qualifiers.push_back(std::move(text));
    }
    return doc;
}

// The qualifiers the schema model records; any other qualifier is accepted
// and dropped.
// Qualifiers every broker's schema declares; any other must be declared
// before its first use, or real MOF compilers refuse the file.
constexpr std::string_view kStandardQualifiers[] = {
    "Abstract", "Aggregate", "Aggregation", "Association", "Counter", "Deprecated", "Description",
    "EmbeddedInstance", "EmbeddedObject", "Experimental", "Gauge", "In", "Indication", "Key", "MappingStrings",
    "Max", "MaxLen", "Min", "ModelCorrespondence", "Out", "Override", "Read", "Required", "Static", "Units",
    "ValueMap", "Values", "Version", "Weak", "Write",
};

// What applyQualifiers extracts for the model; everything else is validated and left to
// documentationOf.
struct QualifierFlags {
    std::optional<std::string> override;  // the property name Override gives
    bool key = false;
    bool abstract = false;
    bool association = false;
    bool indication = false;
    bool in = false;
    bool out = false;
    // Tells [In(false)] apart from no In at all, which parameter needs for its defaulting rule.
    bool inGiven = false;
    bool required = false;
    std::optional<CimType> dottedType;
};

// Recursive-descent parser over the Lexer. Classes declared so far live in classes_, and lookups
// fall back to the known lookup for classes outside this text; each check throws on the first
// violation.
class Parser {
public:
    Parser(std::string_view text, const std::string& file, const ClassLookup& known)
        : lexer_(text, file), file_(file), known_(known) {}

    // At top level a qualifier list may precede either keyword; instance declarations and any
    // other token are refused.
    std::vector<ClassDecl> run() {
        while (lexer_.peek().kind != TokenKind::End) {
            std::vector<Qualifier> qualifiers = qualifierList();
            const Token& head = lexer_.peek();
            if (isWord(head, "class")) {
                take();
                classDecl(qualifiers);
            } else if (isWord(head, "instance")) {
                fail(head.line, "instance declarations are not supported");
            } else if (isWord(head, "qualifier")) {
                if (!qualifiers.empty()) fail(head.line, "a qualifier declaration takes no qualifiers");
                take();
                qualifierDecl();
            } else {
                fail(head.line, "expected a class declaration, found " + describe(head));
            }
        }
        // Moves the classes out in declaration order.
        return {std::make_move_iterator(classes_.begin()), std::make_move_iterator(classes_.end())};
    }

private:
    [[noreturn]] void fail(int line, const std::string& message) const {
        throw SchemaError(file_, line, message);
    }

    // Records the line of the last real token consumed, so a missing token is reported where it
    // should have followed rather than on a later line after blank lines or comments.
    Token take() {
        Token token = lexer_.next();
        if (token.kind != TokenKind::End) lastLine_ = token.line;
        return token;
    }

    static bool isPunct(const Token& token, char c) {
        // Punct tokens are always one character, so the first suffices.
        return token.kind == TokenKind::Punct && token.text[0] == c;
    }
    static bool isWord(const Token& token, std::string_view word) {
        return token.kind == TokenKind::Identifier && equalsIgnoreCase(token.text, word);
    }

    // A missing token is reported on the line of the token it should follow.
    void expectPunct(char c, const std::string& where) {
        const Token& token = lexer_.peek();
        if (!isPunct(token, c))
            fail(lastLine_, std::string("expected '") + c + "' " + where + ", found " + describe(token));
        take();
    }

    // Returns the identifier token itself, so callers keep its text and line for later messages.
    Token expectName(const std::string& what) {
        const Token& token = lexer_.peek();
        if (token.kind != TokenKind::Identifier)
            fail(lastLine_, "expected " + what + ", found " + describe(token));
        return take();
    }

    // Looks first at classes already parsed from this text, ignoring case, then at the known
    // lookup when one is supplied; null when neither has the name.
    const ClassDecl* findClass(std::string_view name) const {
        for (const ClassDecl& cls : classes_)
            if (equalsIgnoreCase(cls.name, name)) return &cls;
        return known_ ? known_(name) : nullptr;
    }

    const ClassDecl* superOf(const ClassDecl& cls) const {
        return cls.superclass.empty() ? nullptr : findClass(cls.superclass);
    }

    // True when name is ancestor or derives from it, walking superclass links from the class
    // itself upward; false when name is not found at all.
    bool isA(std::string_view name, std::string_view ancestor) const {
        for (const ClassDecl* c = findClass(name); c; c = superOf(*c))
            if (equalsIgnoreCase(c->name, ancestor)) return true;
        return false;
    }

    // Searches the nearest ancestor first, starting at super; a null super finds nothing.
    const PropertyDecl* inheritedProperty(const ClassDecl* super, std::string_view name) const {
        for (const ClassDecl* c = super; c; c = superOf(*c))
            for (const PropertyDecl& p : c->properties)
                if (equalsIgnoreCase(p.name, name)) return &p;
        return nullptr;
    }

    // Reads an optional "[Name, Name(value), Name{v, v}]" list; no '[' means an empty list.
    std::vector<Qualifier> qualifierList() {
        std::vector<Qualifier> list;
        if (!isPunct(lexer_.peek(), '[')) return list;
        take();
        while (true) {
            const Token name = expectName("a qualifier name");
            Qualifier q{name.text, name.line};
            if (isPunct(lexer_.peek(), '(')) {
                take();
                qualifierValue(q);
                expectPunct(')', "after the value of qualifier " + q.name);
            } else if (isPunct(lexer_.peek(), '{')) {
                take();
                // A comma before '}' is accepted: {"a",} loops back, sees '}' and stops. {} gives
                // a list with no values.
                while (!isPunct(lexer_.peek(), '}')) {
                    qualifierValue(q);
                    if (!isPunct(lexer_.peek(), ',')) break;
                    take();
                }
                expectPunct('}', "after the values of qualifier " + q.name);
                // Set after the loop, because each qualifierValue call records the kind of the
                // single value it read.
                q.kind = Qualifier::Kind::List;
            }
            // A ':' here would start a flavor such as ":ToSubclass"; it is refused rather than
            // skipped.
            if (isPunct(lexer_.peek(), ':'))
                fail(lexer_.peek().line, "qualifier flavors are not supported (qualifier " + q.name + ")");
            // Duplicates are compared ignoring case, so [Key, KEY] is refused.
            for (const Qualifier& other : list)
                if (equalsIgnoreCase(other.name, q.name)) fail(q.line, "duplicate qualifier " + q.name);
            list.push_back(std::move(q));
            if (!isPunct(lexer_.peek(), ',')) break;
            take();
        }
        expectPunct(']', "to close the qualifier list");
        return list;
    }

    void qualifierValue(Qualifier& q) {
        const Token value = take();
        if (value.kind == TokenKind::String) {
            q.kind = Qualifier::Kind::String;
            // Adjacent literals join into one value: "a" "b" gives the text ab and is written back
            // as "ab".
            q.text = value.text;
            while (lexer_.peek().kind == TokenKind::String) q.text += take().text;  // "a" "b" is one string
            q.written.push_back(quoted(q.text));
        } else if (value.kind == TokenKind::Number) {
            q.kind = Qualifier::Kind::Number;
            q.written.push_back(value.text);
        } else if (isWord(value, "true") || isWord(value, "false")) {
            q.kind = Qualifier::Kind::Boolean;
            q.flag = isWord(value, "true");
            q.written.push_back(q.flag ? "true" : "false");
        } else if (isWord(value, "null")) {
            q.kind = Qualifier::Kind::Null;
            q.written.push_back("null");
        } else {
            // At the end of the text the End token's line may lie past the qualifier, so the last
            // consumed line is reported instead.
            fail(value.kind == TokenKind::End ? lastLine_ : value.line,
                 "expected a value for qualifier " + q.name + ", found " + describe(value));
        }
    }

    // Checks every qualifier of a list for one scope and collects the modelled flags; the other
    // standard or declared qualifiers pass unchecked in value.
    QualifierFlags applyQualifiers(const std::vector<Qualifier>& list, Scope scope) const {
        QualifierFlags flags;
        // Accepts a bare qualifier (true) or an explicit true or false; any string, number, null
        // or list value is refused.
        const auto boolean = [this](const Qualifier& q) {
            if (q.kind != Qualifier::Kind::None && q.kind != Qualifier::Kind::Boolean)
                fail(q.line, "qualifier " + q.name + " expects a boolean value");
            return q.flag;
        };
        // Refuses a qualifier outside the one scope it is allowed on, e.g. Key on a method.
        const auto only = [this, scope](const Qualifier& q, Scope allowed) {
            if (scope != allowed)
                fail(q.line, "qualifier " + q.name + " is not allowed on " + scopeName(scope));
        };
        for (const Qualifier& q : list) {
            const bool standard = std::any_of(std::begin(kStandardQualifiers), std::end(kStandardQualifiers),
                                              [&](std::string_view name) { return equalsIgnoreCase(name, q.name); });
            const bool declared = std::any_of(declaredQualifiers_.begin(), declaredQualifiers_.end(),
                                              [&](const std::string& name) { return equalsIgnoreCase(name, q.name); });
            // Only declarations earlier in this same text count, since declaredQualifiers_ belongs
            // to this Parser.
            if (!standard && !declared)
                fail(q.line, "qualifier " + q.name + " is used before a qualifier declaration of it");
            if (equalsIgnoreCase(q.name, "Override")) {
                only(q, Scope::Property);
                if (q.kind != Qualifier::Kind::String)
                    fail(q.line, "qualifier " + q.name + " expects the name of the property it overrides");
                flags.override = q.text;
            } else if (equalsIgnoreCase(q.name, "Key")) {
                only(q, Scope::Property);
                flags.key = boolean(q);
            } else if (equalsIgnoreCase(q.name, "Abstract")) {
                only(q, Scope::Class);
                flags.abstract = boolean(q);
            } else if (equalsIgnoreCase(q.name, "Association")) {
                only(q, Scope::Class);
                flags.association = boolean(q);
            } else if (equalsIgnoreCase(q.name, "Indication")) {
                only(q, Scope::Class);
                flags.indication = boolean(q);
            } else if (equalsIgnoreCase(q.name, "In")) {
                only(q, Scope::Parameter);
                flags.in = boolean(q);
                flags.inGiven = true;
            } else if (equalsIgnoreCase(q.name, "Out")) {
                only(q, Scope::Parameter);
                flags.out = boolean(q);
            } else if (equalsIgnoreCase(q.name, "Required") && scope == Scope::Parameter) {
                flags.required = boolean(q);
            } else if (equalsIgnoreCase(q.name, "DottedProperties")) {
                only(q, Scope::Class);
                if (q.kind != Qualifier::Kind::String)
                    fail(q.line, "qualifier " + q.name + " expects a string value");
                // The string names a plain type, ignoring case, e.g. DottedProperties("uint32").
                flags.dottedType = cimTypeFromName(q.text);
                if (!flags.dottedType) fail(q.line, "qualifier " + q.name + " names unknown type " + q.text);
            } else if (equalsIgnoreCase(q.name, "Description") || equalsIgnoreCase(q.name, "Version")) {
                if (q.kind != Qualifier::Kind::String)
                    fail(q.line, "qualifier " + q.name + " expects a string value");
            }
        }
        return flags;
    }

    // "Qualifier Name : type [= value] [, Scope(...)] [, Flavor(...)];" is
    // read and checked for its form; the schema model keeps nothing of it,
    // since the qualifiers it records are known by name.
    void qualifierDecl() {
        // Parses the declaration fully and checks its form, but keeps only its name; default
        // values and scope or flavor names are read and thrown away.
        const Token name = expectName("a qualifier name after 'qualifier'");
        expectPunct(':', "after qualifier " + name.text);
        const Token type = expectName("a type for qualifier " + name.text);
        if (!cimTypeFromName(type.text)) fail(type.line, "unknown type " + type.text);
        arraySuffix("qualifier " + name.text);
        if (isPunct(lexer_.peek(), '=')) {
            take();
            Qualifier value{name.text, name.line};
            if (isPunct(lexer_.peek(), '{')) {
                take();
                while (!isPunct(lexer_.peek(), '}')) {
                    qualifierValue(value);
                    if (!isPunct(lexer_.peek(), ',')) break;
                    take();
                }
                expectPunct('}', "after the default values of qualifier " + name.text);
            } else {
                qualifierValue(value);
            }
        }
        // Each part is Scope(...) or Flavor(...) holding one or more names; the names themselves
        // are not checked.
        while (isPunct(lexer_.peek(), ',')) {
            take();
            const Token part = expectName("Scope or Flavor in qualifier " + name.text);
            if (!isWord(part, "Scope") && !isWord(part, "Flavor"))
                fail(part.line, "expected Scope or Flavor in qualifier " + name.text + ", found " + describe(part));
            expectPunct('(', "after " + part.text);
            while (true) {
                expectName("a name in " + part.text + " of qualifier " + name.text);
                if (!isPunct(lexer_.peek(), ',')) break;
                take();
            }
            expectPunct(')', "after the names of " + part.text);
        }
        expectPunct(';', "after qualifier " + name.text);
        // Recorded only after the whole declaration parses, so only later uses of the qualifier
        // pass applyQualifiers.
        declaredQualifiers_.push_back(name.text);
    }

    // Called after the "class" keyword, with the qualifiers that preceded it. The class is
    // appended only once its body parses, so its features cannot find the class by name.
    void classDecl(const std::vector<Qualifier>& qualifiers) {
        const Token name = expectName("a class name after 'class'");
        if (const ClassDecl* first = findClass(name.text))
            fail(name.line, "duplicate class " + name.text + " (first declared at " + first->file + ":" +
                                std::to_string(first->line) + ")");
        ClassDecl cls;
        cls.name = name.text;
        cls.file = file_;
        cls.line = name.line;
        // Applied before the superclass is known, so the flags come from the class's own
        // qualifiers; inherited ones are merged below.
        const QualifierFlags flags = applyQualifiers(qualifiers, Scope::Class);
        cls.isAbstract = flags.abstract;
        cls.isAssociation = flags.association;
        cls.isIndication = flags.indication;
        cls.doc = documentationOf(qualifiers);
        if (flags.dottedType) {
            cls.dottedProperty.emplace();
            // A placeholder name for the property the class accepts under dotted names.
            cls.dottedProperty->name = "<name>.<name>";
            cls.dottedProperty->type = *flags.dottedType;
        }

        const ClassDecl* super = nullptr;
        // The superclass must already exist in this text or the known lookup, which also makes
        // every chain walked later end at a declared class.
        if (isPunct(lexer_.peek(), ':')) {
            take();
            const Token superName = expectName("a superclass name after ':'");
            super = findClass(superName.text);
            if (!super)
                fail(superName.line, "unknown superclass " + superName.text + " of class " + cls.name);
            // Stores the superclass's declared spelling, not the one written after ':'.
            cls.superclass = super->name;
            // Being an association or an indication is inherited.
            cls.isAssociation = cls.isAssociation || super->isAssociation;
            cls.isIndication = cls.isIndication || super->isIndication;
            // An own DottedProperties wins; otherwise the superclass's setting carries down.
            if (!cls.dottedProperty) cls.dottedProperty = super->dottedProperty;
        }

        expectPunct('{', "after the head of class " + cls.name);
        // End is tested inside the loop so an unclosed body gets a message naming the class.
        while (!isPunct(lexer_.peek(), '}')) {
            if (lexer_.peek().kind == TokenKind::End)
                fail(lastLine_, "unexpected end of file in class " + cls.name + ": expected '}'");
            feature(cls, super);
        }
        // Consumes the '}' the loop stopped on.
        take();
        expectPunct(';', "after the body of class " + cls.name);
        classes_.push_back(std::move(cls));
    }

    // The type of a property, parameter or method result, with REF for references.
    struct DeclaredType {
        CimType type = CimType::String;
        std::string referenceClass;
    };

    // Called after the type token has been taken. "Name REF" makes a reference to class Name, with
    // the target's declared spelling; a class that refers to itself is matched by name, since it
    // is not yet in classes_. Otherwise the token must be a plain type name.
    DeclaredType declaredType(const Token& typeToken, const ClassDecl& cls) {
        DeclaredType declared;
        if (isWord(lexer_.peek(), "REF")) {
            take();
            const bool self = equalsIgnoreCase(typeToken.text, cls.name);
            const ClassDecl* target = self ? nullptr : findClass(typeToken.text);
            if (!self && !target)
                fail(typeToken.line, "unknown class " + typeToken.text + " in reference");
            declared.type = CimType::Reference;
            declared.referenceClass = self ? cls.name : target->name;
            return declared;
        }
        const std::optional<CimType> type = cimTypeFromName(typeToken.text);
        if (!type) fail(typeToken.line, "unknown type " + typeToken.text);
        declared.type = *type;
        return declared;
    }

    // "[]" after a name; fixed sizes are refused.
    bool arraySuffix(const std::string& what) {
        // Consumes "[]" and reports whether it was there; "[3]" is refused as a fixed size.
        if (!isPunct(lexer_.peek(), '[')) return false;
        take();
        if (lexer_.peek().kind == TokenKind::Number)
            fail(lexer_.peek().line, "fixed-size arrays are not supported (" + what + ")");
        expectPunct(']', "after '[' in " + what);
        return true;
    }

    // Properties and methods share one set of names per class, compared ignoring case. Inherited
    // names are handled by property's Override rules instead.
    void checkUnique(const ClassDecl& cls, const Token& name) const {
        const auto same = [&](const auto& decl) { return equalsIgnoreCase(decl.name, name.text); };
        if (std::any_of(cls.properties.begin(), cls.properties.end(), same) ||
            std::any_of(cls.methods.begin(), cls.methods.end(), same))
            fail(name.line, "duplicate declaration of " + name.text + " in class " + cls.name);
    }

    // Reads one "qualifiers type [REF] name" head, then a '(' after the name decides between
    // method and property.
    void feature(ClassDecl& cls, const ClassDecl* super) {
        const std::vector<Qualifier> qualifiers = qualifierList();
        // Copied, not bound by reference, because take below moves the peeked token out.
        const Token typeToken = lexer_.peek();
        if (typeToken.kind != TokenKind::Identifier)
            fail(typeToken.line, "expected a property or method declaration in class " + cls.name + ", found " +
                                     describe(typeToken));
        // Another "class" keyword inside a body means the previous class lacks its closing brace.
        if (isWord(typeToken, "class"))
            fail(typeToken.line, "expected '}' to close class " + cls.name + " before the next class");
        take();
        const DeclaredType declared = declaredType(typeToken, cls);
        const Token name = expectName("a name after type " + typeToken.text);
        checkUnique(cls, name);
        if (isPunct(lexer_.peek(), '('))
            method(cls, qualifiers, declared, name);
        else
            property(cls, super, qualifiers, declared, name);
    }

    // Builds one property, checking its own form first and then its relation to the nearest
    // inherited declaration of the same name.
    void property(ClassDecl& cls, const ClassDecl* super, const std::vector<Qualifier>& qualifiers,
                  const DeclaredType& declared, const Token& name) {
        PropertyDecl prop;
        prop.name = name.text;
        prop.type = declared.type;
        prop.referenceClass = declared.referenceClass;
        prop.isArray = arraySuffix("property " + prop.name);
        const QualifierFlags flags = applyQualifiers(qualifiers, Scope::Property);
        prop.isKey = flags.key;
        prop.doc = documentationOf(qualifiers);
        const bool isRef = declared.type == CimType::Reference;
        // Reference arrays are refused here, and references are allowed only in association
        // classes, inherited association status included.
        if (isRef && prop.isArray)
            fail(name.line, "reference arrays are not supported (property " + prop.name + ")");
        if (isRef && !cls.isAssociation)
            fail(name.line, "reference " + prop.name + " is only allowed in an association class");
        // Key arrays are refused, as are default values: a '=' after the name fails.
        if (prop.isKey && prop.isArray) fail(name.line, "array property " + prop.name + " cannot be a key");
        if (isPunct(lexer_.peek(), '='))
            fail(lexer_.peek().line, "default values are not supported (property " + prop.name + ")");

        // Override rules: naming an inherited property needs Override with its own name, and
        // Override without an inherited property fails, e.g. redeclaring Name in a subclass needs
        // [Override("Name")] exactly.
        const PropertyDecl* inherited = inheritedProperty(super, prop.name);
        if (flags.override && !inherited)
            fail(name.line, "property " + prop.name + " overrides nothing: no superclass declares it");
        if (flags.override && !equalsIgnoreCase(*flags.override, prop.name))
            fail(name.line, "property " + prop.name + " names " + *flags.override + " in its Override qualifier");
        if (inherited && !flags.override)
            fail(name.line, "property " + prop.name + " redeclares an inherited property without Override(\"" +
                                prop.name + "\")");
        // Keys are declared once in a branch: below a keyed class no new key.
        if (prop.isKey && !inherited) {
            // Any ancestor with a key property, inherited keys included, forbids a new key below
            // it; re-keying an inherited key through Override skips this check.
            for (const ClassDecl* c = super; c; c = superOf(*c))
                for (const PropertyDecl& p : c->properties)
                    if (p.isKey)
                        fail(name.line, "class " + cls.name + " adds key " + prop.name + " below " + c->name +
                                            ", which has keys already");
        }
        if (inherited) {
            // An override keeps the inherited type and array shape exactly.
            if (inherited->type != prop.type || inherited->isArray != prop.isArray)
                fail(name.line, "property " + prop.name + " redeclares an inherited property with a different type");
            // A reference override may only narrow its target: it must be the inherited class or
            // derive from it.
            if (isRef && !isA(prop.referenceClass, inherited->referenceClass) &&
                !equalsIgnoreCase(prop.referenceClass, inherited->referenceClass))
                fail(name.line, "reference " + prop.name + " must refer to " + inherited->referenceClass +
                                    " or a subclass of it");
            // Key status always carries down, and the inherited description fills an empty one.
            prop.isKey = prop.isKey || inherited->isKey;
            if (prop.doc.description.empty()) prop.doc.description = inherited->doc.description;
        }
        expectPunct(';', "after property " + prop.name);
        cls.properties.push_back(std::move(prop));
    }

    // Methods cannot return references. Their qualifiers are checked for scope, e.g. Key is
    // refused, but yield no flags.
    void method(ClassDecl& cls, const std::vector<Qualifier>& qualifiers, const DeclaredType& declared,
                const Token& name) {
        MethodDecl m;
        m.name = name.text;
        if (declared.type == CimType::Reference) fail(name.line, "method " + m.name + " cannot return a reference");
        m.returnType = declared.type;
        applyQualifiers(qualifiers, Scope::Method);
        m.doc = documentationOf(qualifiers);
        // Consumes the '(' that feature peeked to choose this path.
        take();  // '('
        // "()" gives no parameters; otherwise parameters are comma-separated, and a trailing comma
        // fails at the missing parameter type.
        if (!isPunct(lexer_.peek(), ')')) {
            while (true) {
                m.parameters.push_back(parameter(cls, m));
                if (!isPunct(lexer_.peek(), ',')) break;
                take();
            }
        }
        expectPunct(')', "after the parameters of method " + m.name);
        expectPunct(';', "after method " + m.name);
        cls.methods.push_back(std::move(m));
    }

    // Reads "qualifiers type [REF] name [[]]"; parameter names must be unique in the method,
    // ignoring case.
    ParameterDecl parameter(const ClassDecl& cls, const MethodDecl& m) {
        const std::vector<Qualifier> qualifiers = qualifierList();
        const Token typeToken = expectName("a parameter type in method " + m.name);
        const DeclaredType declared = declaredType(typeToken, cls);
        const Token name = expectName("a parameter name after type " + typeToken.text);
        for (const ParameterDecl& other : m.parameters)
            if (equalsIgnoreCase(other.name, name.text))
                fail(name.line, "duplicate parameter " + name.text + " in method " + m.name);
        ParameterDecl param;
        param.name = name.text;
        param.type = declared.type;
        param.referenceClass = declared.referenceClass;
        param.isArray = arraySuffix("parameter " + param.name);
        if (param.isArray && declared.type == CimType::Reference)
            fail(name.line, "reference arrays are not supported (parameter " + param.name + ")");
        if (isPunct(lexer_.peek(), '='))
            fail(lexer_.peek().line, "default values are not supported (parameter " + param.name + ")");
        const QualifierFlags flags = applyQualifiers(qualifiers, Scope::Parameter);
        // A parameter marked only [Out] is output only.
        param.out = flags.out;
        // Without In the direction follows Out: no qualifiers gives input only, [Out] gives output
        // only, [In, Out] gives both, [In(false), Out] gives output only.
        param.in = flags.inGiven ? flags.in : !flags.out;
        param.required = flags.required;
        param.doc = documentationOf(qualifiers);
        // E.g. [In(false)] alone leaves neither direction and is refused.
        if (!param.in && !param.out)
            fail(name.line, "parameter " + param.name + " is neither input nor output");
        return param;
    }

    Lexer lexer_;
    // Names from qualifier declarations seen so far in this text.
    std::vector<std::string> declaredQualifiers_;
    // A reference to the caller's string; it must outlive the Parser.
    const std::string& file_;
    const ClassLookup& known_;
    // A deque because pointers into it, from findClass and superclass links, must stay valid as
    // later classes are appended.
    std::deque<ClassDecl> classes_;
    int lastLine_ = 1;
};

}  // namespace

// Parses one whole text with a fresh Parser. known resolves superclasses and reference targets
// declared outside the text. The first problem throws SchemaError, so the classes come back only
// when the entire text parses.
std::vector<ClassDecl> readClasses(std::string_view text, const std::string& fileName, const ClassLookup& known) {
    return Parser(text, fileName, known).run();
}

}  // namespace nexa::broker::mof
