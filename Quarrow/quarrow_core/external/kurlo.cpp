// Brace literal reading: a PEGTL grammar of ordered choices over numbers, words, quoted
// texts, booleans, brace groups and key-value pairs, building a platform::Value table.
// Group extents are found in one pass over the text; each group's inner text is then
// read as a list of its own. Brace nesting is capped.
#include "Quarrow/quarrow_core/external/kurlo.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <tao/pegtl.hpp>
#include <vector>

#include "quarrow_platform/value/NumberChars.hpp"

namespace quarrow::kurlo {

namespace {

namespace pegtl = tao::pegtl;
using platform::Value;

// A group whose braces nest deeper than this (counting its own) is not a group.
constexpr std::size_t kMaxGroupDepth = 256;

// Where each brace group of a text ends. A group is an opening brace and the first
// closing brace after it at which the braces balance, so matching them with a stack
// over the whole text gives the same extents as scanning from each opening brace, in
// one pass and without recursion.
class Groups {
 public:
  explicit Groups(std::string_view text) : base_(text.data()) {
    struct Open {
      std::size_t ordinal;
      std::size_t height;  // deepest nesting seen inside so far
    };
    std::vector<Open> stack;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '{') {
        stack.push_back({opens_.size(), 0});
        opens_.push_back(i);
        ends_.push_back(0);
      } else if (text[i] == '}' && !stack.empty()) {
        Open open = stack.back();
        stack.pop_back();
        std::size_t height = open.height + 1;
        if (height <= kMaxGroupDepth) ends_[open.ordinal] = i + 1;
        if (!stack.empty()) stack.back().height = std::max(stack.back().height, height);
      }
    }
  }

  // Length of the group opening at `p` (both braces included), or 0 when none opens there.
  std::size_t lengthAt(const char* p) const {
    auto offset = static_cast<std::size_t>(p - base_);
    auto it = std::lower_bound(opens_.begin(), opens_.end(), offset);
    if (it == opens_.end() || *it != offset) return 0;
    std::size_t end = ends_[static_cast<std::size_t>(it - opens_.begin())];
    return end ? end - offset : 0;
  }

 private:
  const char* base_;
  std::vector<std::size_t> opens_;  // offset of every opening brace, in order
  std::vector<std::size_t> ends_;   // offset past its group's closing brace, 0 when it opens none
};

// The parse input carries the group extents of the text it belongs to.
struct Input : pegtl::memory_input<pegtl::tracking_mode::lazy> {
  Input(std::string_view text, const Groups& g)
      : pegtl::memory_input<pegtl::tracking_mode::lazy>(text.data(), text.size(), "kurlo"), groups(g) {}
  const Groups& groups;
};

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

// An opening brace, anything but braces and nested groups, the matching closing brace;
// looked up in the input's group extents.
struct group {
  using rule_t = group;
  using subs_t = empty_list;

  template <apply_mode, rewind_mode, template <typename...> class, template <typename...> class, typename... States>
  static bool match(Input& in, States&&...) {
    if (in.empty()) return false;
    std::size_t length = in.groups.lengthAt(in.current());
    if (length == 0) return false;
    in.bump(length);
    return true;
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

Value materialize(const Item& item, const Groups& groups);

// Values read inside one entry (a pair has two); a failed pair leaves nothing behind.
struct Pending {
  Item values[2];
  std::size_t count = 0;
  void push(Item item) {
    if (count < 2) values[count++] = std::move(item);
  }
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
  auto [ptr, ec] = platform::fromChars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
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
    p.push({toNumber(in.string_view())});
  }
};

template <>
struct action<grammar::word> {
  template <typename ActionInput>
  static void apply(const ActionInput& in, Pending& p) {
    p.push({Value(in.string_view())});
  }
};

template <std::size_t Quotes>
struct quoted_action {
  template <typename ActionInput>
  static void apply(const ActionInput& in, Pending& p) {
    std::string_view body = in.string_view();
    body = body.substr(Quotes, body.size() - 2 * Quotes);
    if (Quotes == 3 && !body.empty() && body[0] == '\n') body.remove_prefix(1);
    p.push({Value(unescape(body))});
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
  static void apply0(Pending& p) { p.push({Value(true)}); }
};
template <>
struct action<grammar::false_> {
  static void apply0(Pending& p) { p.push({Value(false)}); }
};

template <>
struct action<grammar::group> {
  template <typename ActionInput>
  static void apply(const ActionInput& in, Pending& p) {
    std::string_view body = in.string_view();
    p.push({Value(), body.data() + 1, body.size() - 2});
  }
};

template <>
struct action<grammar::pair> : pegtl::change_states<Pending> {
  static void success(const Input& in, Pending& p, Result& r) {
    r.table.set(materialize(p.values[0], in.groups), materialize(p.values[1], in.groups));
  }
};

template <>
struct action<grammar::single> : pegtl::change_states<Pending> {
  static void success(const Input& in, Pending& p, Result& r) {
    r.table.asTable()->append(materialize(p.values[0], in.groups));
  }
};

Value readList(std::string_view text, const Groups& groups) {
  Result result;
  Input in(text, groups);
  (void)pegtl::parse<grammar::list, action>(in, result);
  return result.table;
}

// A group's value is its inner text read as a list; depth is bounded by kMaxGroupDepth.
Value materialize(const Item& item, const Groups& groups) {
  return item.group ? readList(std::string_view(item.group, item.groupSize), groups) : item.value;
}

}  // namespace

Value read(std::string_view text) {
  Groups groups(text);
  return readList(text, groups);
}

}  // namespace quarrow::kurlo
