// Brace literal reading: a PEGTL grammar of ordered choices over numbers, words, quoted
// texts, booleans, brace groups and key-value pairs, building a platform::Value table.
// Each group is read again by read() on its inner text; brace nesting is capped.
#include "Quarrow/quarrow_core/external/kurlo.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <tao/pegtl.hpp>
#include <vector>

namespace quarrow::kurlo {

namespace {

namespace pegtl = tao::pegtl;
using platform::Value;

// A group whose braces nest deeper than this (counting its own) is not a group.
constexpr int kMaxGroupDepth = 256;

namespace grammar {
using namespace tao::pegtl;

struct blank : one<' ', '\n', '\t'> {};
struct separator : plus<sor<blank, one<','>>> {};

struct number : sor<seq<plus<digit>, one<'.'>, star<digit>>, seq<one<'.'>, plus<digit>>, plus<digit>> {};
struct word : seq<sor<alpha, one<'_'>>, star<sor<alnum, one<'_'>>>> {};

struct escape : seq<one<'\\'>, one<'"', '\'', 'n', 't'>> {};
template <char Q>
struct triple : seq<one<Q>, one<Q>, one<Q>> {};
template <char Q>
struct long_text : seq<triple<Q>, opt<one<'\n'>>, star<not_at<triple<Q>>, sor<escape, any>>, triple<Q>> {};
template <char Q>
struct short_text : seq<one<Q>, star<sor<escape, not_one<Q>>>, one<Q>> {};
struct long_dq : long_text<'"'> {};
struct long_sq : long_text<'\''> {};
struct short_dq : short_text<'"'> {};
struct short_sq : short_text<'\''> {};
struct text : sor<long_dq, long_sq, short_dq, short_sq, word> {};

struct true_ : string<'t', 'r', 'u', 'e'> {};
struct false_ : string<'f', 'a', 'l', 's', 'e'> {};
struct boolean : sor<true_, false_> {};

// An opening brace, anything but braces and nested groups, the matching closing brace.
// Matched by counting, so deep nesting costs no stack.
struct group {
  using rule_t = group;
  using subs_t = empty_list;

  template <apply_mode, rewind_mode, template <typename...> class, template <typename...> class, typename ParseInput,
            typename... States>
  static bool match(ParseInput& in, States&&...) {
    const char* begin = in.current();
    const char* end = in.end();
    if (begin == end || *begin != '{') return false;
    int depth = 0;
    for (const char* p = begin; p != end; ++p) {
      if (*p == '{') {
        if (++depth > kMaxGroupDepth) return false;
      } else if (*p == '}') {
        if (--depth == 0) {
          in.bump(static_cast<std::size_t>(p - begin + 1));
          return true;
        }
      }
    }
    return false;
  }
};

struct value : sor<boolean, text, group, number> {};
struct pair : seq<value, star<blank>, one<':'>, star<blank>, value> {};
struct single : value {};
struct entry : sor<pair, single> {};
struct list : seq<opt<entry>, star<opt<separator>, entry>> {};
}  // namespace grammar

// What one value of an entry read to. A group keeps only its inner text until the entry
// as a whole has matched: a pair that fails after its key is tried again as a single
// value, and reading the group's table on both tries would double the work per level.
struct Item {
  Value value;
  const char* group = nullptr;
  std::size_t groupSize = 0;
};

Value materialize(const Item& item);

// Values read inside one entry; a failed pair leaves nothing behind.
struct Pending {
  std::vector<Item> values;
};

struct Result {
  Value table = Value::table();
};

// Texts between the quotes, with the escapes turned into their characters.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char next = s[i + 1];
      char decoded = next == '"' ? '"' : next == '\'' ? '\'' : next == 'n' ? '\n' : next == 't' ? '\t' : 0;
      if (decoded) {
        out.push_back(decoded);
        ++i;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

double toNumber(std::string_view s) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // Too many digits: huge when the whole part is not all zeros, else too small to hold.
    std::string_view whole = s.substr(0, s.find('.'));
    return whole.find_first_not_of('0') != std::string_view::npos ? HUGE_VAL : 0.0;
  }
  return v;
}

template <typename Rule>
struct action : pegtl::nothing<Rule> {};

template <>
struct action<grammar::number> {
  template <typename ActionInput>
  static void apply(const ActionInput& in, Pending& p) {
    p.values.push_back({toNumber(in.string_view())});
  }
};

template <>
struct action<grammar::word> {
  template <typename ActionInput>
  static void apply(const ActionInput& in, Pending& p) {
    p.values.push_back({Value(in.string_view())});
  }
};

template <std::size_t Quotes>
struct quoted_action {
  template <typename ActionInput>
  static void apply(const ActionInput& in, Pending& p) {
    std::string_view body = in.string_view();
    body = body.substr(Quotes, body.size() - 2 * Quotes);
    if (Quotes == 3 && !body.empty() && body[0] == '\n') body.remove_prefix(1);
    p.values.push_back({Value(unescape(body))});
  }
};
template <>
struct action<grammar::long_dq> : quoted_action<3> {};
template <>
struct action<grammar::long_sq> : quoted_action<3> {};
template <>
struct action<grammar::short_dq> : quoted_action<1> {};
template <>
struct action<grammar::short_sq> : quoted_action<1> {};

template <>
struct action<grammar::true_> {
  static void apply0(Pending& p) { p.values.push_back({Value(true)}); }
};
template <>
struct action<grammar::false_> {
  static void apply0(Pending& p) { p.values.push_back({Value(false)}); }
};

template <>
struct action<grammar::group> {
  template <typename ActionInput>
  static void apply(const ActionInput& in, Pending& p) {
    std::string_view body = in.string_view();
    p.values.push_back({Value(), body.data() + 1, body.size() - 2});
  }
};

template <>
struct action<grammar::pair> : pegtl::change_states<Pending> {
  template <typename ParseInput>
  static void success(const ParseInput&, Pending& p, Result& r) {
    r.table.set(materialize(p.values[0]), materialize(p.values[1]));
  }
};

template <>
struct action<grammar::single> : pegtl::change_states<Pending> {
  template <typename ParseInput>
  static void success(const ParseInput&, Pending& p, Result& r) {
    r.table.asTable()->append(materialize(p.values[0]));
  }
};

Value materialize(const Item& item) {
  return item.group ? read(std::string_view(item.group, item.groupSize)) : item.value;
}

}  // namespace

Value read(std::string_view text) {
  Result result;
  pegtl::memory_input<pegtl::tracking_mode::lazy> in(text.data(), text.size(), "kurlo");
  (void)pegtl::parse<grammar::list, action>(in, result);
  return result.table;
}

}  // namespace quarrow::kurlo
