/*
 * Parses the text of a shader declaration into its result type, name, parameters, version and
 * apply list, with defaults stored as raw 32-bit words. The lexer cuts tokens on demand and the
 * parser looks one token ahead, choosing each step by that token alone. The first error throws and
 * ends the parse; there is no recovery and no partial result.
 */
#include "refhost/declaration.h"

#include <ctype.h>
#include <string.h>

#include "base/error.h"
#include "base/numbers.h"
#include "base/text_file.h"

namespace refhost {

using base::error;
using base::parse_boolean;
using base::parse_float;
using base::parse_integer;
using base::read_text_file;
namespace {

// The line and column are those of the token's first character, so errors point at its start. A
// string's text excludes its quotes, and an end token's text is empty.
struct token {
  enum kind_t { identifier, string, number, punct, end } kind;
  std::string text;
  int line, column;
};

// Splits the text into tokens, dropping white space and # comments.
class lexer {
 public:
  lexer(const std::string &text, const std::string &source) : text_(text), source_(source) {}

  // Once the text is used up, each further call returns an end token again, so the parser can read
  // ahead without checking first.
  token next() {
    skip_blanks();
    token t{token::end, "", line_, column_};
    if (at_ >= text_.size()) return t;
    const char c = text_[at_];
    // The ctype functions are undefined for negative values other than EOF, and a plain char may
    // be negative for bytes above 127, hence the cast.
    if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
      t.kind = token::identifier;
      while (at_ < text_.size() && (isalnum(byte()) || text_[at_] == '_')) t.text += take();
    } else if (isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+') {
      // Greedy: the whole run, hex floats and exponents included; the number
      // parser then judges it.
      t.kind = token::number;
      // So 1.5e-3 is one token, but so is 1-2; in 0.5,1 the comma ends the run.
      while (at_ < text_.size() &&
             (isalnum(byte()) || text_[at_] == '.' || text_[at_] == '-' || text_[at_] == '+'))
        t.text += take();
    } else if (c == '"') {
      // A string ends at the next quote and cannot span lines; a backslash in it is an ordinary
      // character. A missing quote is reported at the opening one.
      t.kind = token::string;
      take();
      while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\n') t.text += take();
      if (at_ >= text_.size() || text_[at_] != '"')
        fail(t.line, t.column, "unterminated string \"" + t.text + "\"");
      take();
    } else if (strchr("(),;", c)) {
      t.kind = token::punct;
      t.text = take();
    } else {
      fail(line_, column_, "unexpected character '" + std::string(1, c) + "'");
    }
    return t;
  }

  // Lexer and parser errors both end here and so share one form, such as a.mi:3:7: followed by the
  // message.
  [[noreturn]] void fail(int line, int column, const std::string &message) const {
    throw error(source_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                message);
  }

 private:
  unsigned char byte() const { return static_cast<unsigned char>(text_[at_]); }

  // The one place that moves at_, which keeps line_ and column_ in step with it. Callers make sure
  // a character is left. Columns count bytes, and a tab counts as one.
  char take() {
    const char c = text_[at_++];
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    return c;
  }

  void skip_blanks() {
    while (at_ < text_.size()) {
      if (text_[at_] == '#') {
        while (at_ < text_.size() && text_[at_] != '\n') take();
      } else if (isspace(byte())) {
        take();
      } else {
        return;
      }
    }
  }

  // References, not copies: both strings must outlive the lexer. parse_declaration meets this by
  // using its parser within a single expression.
  const std::string &text_;
  const std::string &source_;
  size_t at_ = 0;
  int line_ = 1, column_ = 1;
};

// Compares with type_name, so each spelling is written once; a new type must be added to this list
// as well as there. On failure *type is left untouched.
bool type_from_name(const std::string &name, param_type *type) {
  static const param_type all[] = {param_type::scalar, param_type::integer, param_type::boolean,
                                   param_type::vector, param_type::color};
  for (param_type t : all)
    if (name == type_name(t)) {
      *type = t;
      return true;
    }
  return false;
}

// Copies the bits and does not convert the value: 1.0f becomes 0x3f800000. memcpy does this
// without breaking the aliasing rules.
uint32_t float_word(float value) {
  uint32_t word;
  memcpy(&word, &value, sizeof word);
  return word;
}

// Recursive descent in which now_ is the first token not yet consumed. Methods test it and advance
// only past what they accept, so a failure can still name the token found.
class parser {
 public:
  parser(const std::string &text, const std::string &source) : lex_(text, source) { advance(); }

  // Accepts, for example: declare shader color "x" (scalar "a" default 1) version 1 apply lens end
  // declare. The parameter list may be empty, but its parentheses may not be left out.
  declaration parse() {
    declaration d;
    expect_word("declare");
    expect_word("shader");
    if (now_.kind != token::identifier) fail("expected the result type");
    // The result type is only checked for being a known name; the declaration keeps it as text.
    param_type ignored;
    if (!type_from_name(now_.text, &ignored)) fail("expected a result type");
    d.result_type = take().text;
    d.shader_name = expect_string("the shader name");
    expect_punct("(");
    if (!is_punct(")")) {
      // parameter() gets the declaration so far, to look for duplicates, and returns before
      // push_back changes the list.
      d.params.push_back(parameter(d));
      while (is_punct(",")) {
        advance();
        d.params.push_back(parameter(d));
      }
    }
    expect_punct(")");
    bool have_version = false;
    // The two clauses may come in any order and repeat: a later version replaces the earlier one,
    // while apply lists add up.
    for (;;) {
      if (is_word("version")) {
        advance();
        const token t = now_;
        if (t.kind != token::number) fail("expected the version number");
        d.version = static_cast<int>(integer(t, "the version number", 1, 1 << 30));
        have_version = true;
        advance();
      } else if (is_word("apply")) {
        advance();
        d.apply.push_back(expect_identifier("a shader kind after 'apply'"));
        while (is_punct(",")) {
          advance();
          d.apply.push_back(expect_identifier("a shader kind"));
        }
      } else {
        break;
      }
    }
    // A version is required. If the next token is end, this gives the clearer message; any other
    // token fails in expect_word below.
    if (!have_version && is_word("end")) fail("expected 'version' before 'end'");
    expect_word("end");
    expect_word("declare");
    if (now_.kind != token::end) fail("expected the end of the file");
    return d;
  }

 private:
  declared_param parameter(const declaration &d) {
    declared_param p;
    if (now_.kind != token::identifier || !type_from_name(now_.text, &p.type))
      fail("expected a parameter type");
    advance();
    // Kept because expect_string moves past the name, and the two errors below must point at it.
    const token name = now_;
    p.name = expect_string("a parameter name");
    if (p.name.empty()) at(name, "expected a parameter name, found an empty string");
    if (d.find(p.name)) at(name, "parameter \"" + p.name + "\" is declared twice");
    if (is_word("default")) {
      advance();
      p.default_value = value(p.type);
    }
    return p;
  }

  // Fills one word for a scalar, integer or boolean, three for a vector and four for a color.
  // Components are separated by blanks alone, since a comma starts the next parameter.
  param_value value(param_type type) {
    param_value v;
    switch (type) {
      case param_type::scalar:
        v.words[0] = float_word(number("a scalar default"));
        break;
      case param_type::integer: {
        const token t = take_number("an integer default");
        // The cast keeps the two's complement pattern, so -1 is stored as 0xffffffff.
        v.words[0] = static_cast<uint32_t>(integer(t, "an integer default", INT32_MIN, INT32_MAX));
        break;
      }
      case param_type::boolean: {
        const token t = now_;
        if (t.kind != token::identifier && t.kind != token::number)
          fail("expected on, off, true, false, 1 or 0");
        // The token is consumed only after it parses, so that fail() reports this token and not
        // the one after it.
        try {
          v.words[0] = parse_boolean(t.text, "boolean") ? 1u : 0u;
        } catch (const error &) {
          fail("expected on, off, true, false, 1 or 0");
        }
        advance();
        break;
      }
      case param_type::vector:
        for (int i = 0; i < 3; ++i) v.words[i] = float_word(number("a vector component"));
        break;
      case param_type::color:
        for (int i = 0; i < 3; ++i) v.words[i] = float_word(number("a colour component"));
        // Alpha is optional: 1 0 0 gives an opaque red with alpha 1, while a fourth number is
        // taken as alpha.
        v.words[3] = now_.kind == token::number ? float_word(number("alpha")) : float_word(1.0f);
        break;
    }
    return v;
  }

  // The token is already consumed when parsing fails, so the error is placed by the copy t and not
  // by now_.
  float number(const char *what) {
    const token t = take_number(what);
    try {
      return parse_float(t.text, what);
    } catch (const error &e) {
      at(t, e.what());
    }
  }

  // Only converts t and consumes nothing: the version clause advances afterwards, while the
  // integer default has already taken its token.
  int64_t integer(const token &t, const char *what, int64_t low, int64_t high) {
    try {
      return parse_integer(t.text, what, low, high);
    } catch (const error &e) {
      at(t, e.what());
    }
  }

  token take_number(const char *what) {
    if (now_.kind != token::number) fail(std::string("expected ") + what);
    return take();
  }

  void advance() { now_ = lex_.next(); }
  token take() {
    // Copied first because advance() overwrites now_.
    token t = now_;
    advance();
    return t;
  }

  bool is_word(const char *word) const {
    return now_.kind == token::identifier && now_.text == word;
  }
  bool is_punct(const char *p) const { return now_.kind == token::punct && now_.text == p; }

  void expect_word(const char *word) {
    if (!is_word(word)) fail(std::string("expected '") + word + "'");
    advance();
  }
  void expect_punct(const char *p) {
    if (!is_punct(p)) fail(std::string("expected '") + p + "'");
    advance();
  }
  // An empty string passes here; parameter() makes its own check for names.
  std::string expect_string(const char *what) {
    if (now_.kind != token::string) fail(std::string("expected ") + what + " in quotes");
    return take().text;
  }
  std::string expect_identifier(const char *what) {
    if (now_.kind != token::identifier) fail(std::string("expected ") + what);
    return take().text;
  }

  // "<expected>, found '<current token>'" at the current token.
  [[noreturn]] void fail(const std::string &expected) const {
    // An end token has no text to quote, so it is described in words; a string gets its double
    // quotes back.
    const std::string found = now_.kind == token::end      ? "the end of the file"
                              : now_.kind == token::string ? "\"" + now_.text + "\""
                                                           : "'" + now_.text + "'";
    lex_.fail(now_.line, now_.column, expected + ", found " + found);
  }
  [[noreturn]] void at(const token &t, const std::string &message) const {
    lex_.fail(t.line, t.column, message);
  }

  lexer lex_;
  token now_;
};

}  // namespace

const char *type_name(param_type type) {
  switch (type) {
    case param_type::scalar:
      return "scalar";
    case param_type::integer:
      return "integer";
    case param_type::boolean:
      return "boolean";
    case param_type::vector:
      return "vector";
    case param_type::color:
      return "color";
  }
  // Reached only by a value outside the enumerators above. Having no default case lets compilers
  // warn when a new type is not handled.
  return "?";
}

// Returns null when no parameter has the name. The pointer leads into params, so it must not be
// kept across changes to that list.
const declared_param *declaration::find(const std::string &name) const {
  for (const declared_param &p : params)
    if (p.name == name) return &p;
  return nullptr;
}

declaration parse_declaration(const std::string &text, const std::string &source_name) {
  return parser(text, source_name).parse();
}

// The path doubles as the source name, so parse errors begin with it.
declaration read_declaration(const std::string &path) {
  return parse_declaration(read_text_file(path, "declaration"), path);
}

}  // namespace refhost
