// The brace literal reader: entries and separators, text forms and escapes, the boolean
// prefix rule, groups, keys of any kind, where a list stops, and the nesting cap.
#include "Quarrow/quarrow_core/external/kurlo.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kurlo = quarrow::kurlo;
using platform::Value;

namespace {

// A table written out in full: {1, "a", key=2, [true]=3}. Texts are quoted with
// \" \\ \n \t escaped; keyed entries follow the positional ones in insertion order.
std::string show(const Value& v) {
  switch (v.kind()) {
    case platform::Kind::Text: {
      std::string out = "\"";
      for (char c : v.asText()) {
        if (c == '"' || c == '\\')
          out += '\\', out += c;
        else if (c == '\n')
          out += "\\n";
        else if (c == '\t')
          out += "\\t";
        else
          out += c;
      }
      return out + "\"";
    }
    case platform::Kind::Table: {
      std::string out = "{";
      const platform::Table& t = *v.asTable();
      for (const Value& item : t.positional()) out += (out.size() > 1 ? ", " : "") + show(item);
      for (const auto& [key, item] : t.keyed()) {
        out += out.size() > 1 ? ", " : "";
        bool bare = key.isText() && !key.asText().empty() &&
                    key.asText().find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_") ==
                        std::string_view::npos;
        out += (bare ? std::string(key.asText()) : "[" + show(key) + "]") + "=" + show(item);
      }
      return out + "}";
    }
    default: return v.toString();
  }
}

struct Case {
  std::string input;
  std::string table;
};

void expectAll(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Value result = kurlo::read(c.input);
    ASSERT_TRUE(result.isTable()) << c.input;
    EXPECT_EQ(show(result), c.table) << "input: " << c.input;
  }
}

}  // namespace

TEST(KurloTest, EntriesAndSeparators) {
  expectAll({
      {"1, 2, 3", "{1, 2, 3}"},
      {"1 2,,3", "{1, 2, 3}"},
      {",, 1\t2\n3 ,", "{1, 2, 3}"},
      {"start: 1, count: 4, time: 400", "{start=1, count=4, time=400}"},
      {"a: 1 b: 2", "{a=1, b=2}"},
      {"a:1,b :\t2", "{a=1, b=2}"},
      {"name: 'hole' flag: true", "{name=\"hole\", flag=true}"},
      {"x: 1, x: 2", "{x=2}"},
      {"1.5 .5 7.", "{1.5, 0.5, 7}"},
      {"12.5.3", "{12.5, 0.3}"},
      {"1e5", "{1, \"e5\"}"},
      {"a_1 _b B9", "{\"a_1\", \"_b\", \"B9\"}"},
      {"'a''b'1{2}", "{\"a\", \"b\", 1, {2}}"},  // entries that can be told apart need no separator
      {"", "{}"},
      {" \t\n,, ,", "{}"},
  });
}

TEST(KurloTest, BooleansMatchAsPrefix) {
  expectAll({
      {"true false", "{true, false}"},
      {"trueColor", "{true, \"Color\"}"},
      {"falsehood", "{false, \"hood\"}"},
      {"truetrue", "{true, true}"},
      {"tru", "{\"tru\"}"},
      {"flag: trueish", "{\"ish\", flag=true}"},
      {"true: 1", "{[true]=1}"},
  });
}

TEST(KurloTest, TextForms) {
  expectAll({
      {R"("a\"b")", R"({"a\"b"})"},
      {R"('it\'s' "x\'y")", R"({"it's", "x'y"})"},
      {R"("tab\there\nnext")", R"({"tab\there\nnext"})"},
      {R"('a\qb')", R"({"a\\qb"})"},  // not an escape: both characters stay
      {"'multi\nline'", R"({"multi\nline"})"},
      {"'a, b: {c}'", R"({"a, b: {c}"})"},
      {"\"\"\"\nline one\nline two\"\"\"", R"({"line one\nline two"})"},
      {"\"\"\"\n\n\"\"\"", R"({"\n"})"},  // only the first newline is dropped
      {"'''x\n'''", R"({"x\n"})"},
      {R"("""a"b""c""")", R"({"a\"b\"\"c"})"},
      {R"('''it's''')", R"({"it's"})"},
      {R"("""""")", R"({""})"},
      {R"(""'')", R"({"", ""})"},
      {R"("""q\"""")", R"({"q\""})"},  // the escaped quote does not start the closing three
  });
}

TEST(KurloTest, GroupsAndKeys) {
  expectAll({
      {"{1, 2}, {x: 3}", "{{1, 2}, {x=3}}"},
      {"{start: 1, count: 4}", "{{start=1, count=4}}"},
      {"{}", "{{}}"},
      {"{{1}, {{2}}}", "{{{1}, {{2}}}}"},
      {"list: {1 2} name: n", "{list={1, 2}, name=\"n\"}"},
      {"{1 - 2} 3", "{{1}, 3}"},       // the group is read again on its own: its list stops at the minus
      {"{ '}' } 9", "{{}}"},           // the quoted brace closes the group; the rest cannot be read
      {"{'a{'}} 9", "{{\"a{\"}, 9}"},  // ... and an opening brace in quotes needs its own closing one
      {"{'a{'} 9", "{}"},
      {"5: x", "{[5]=\"x\"}"},
      {"1.5: x", "{[1.5]=\"x\"}"},
      {"'two words': 1", "{[\"two words\"]=1}"},
      {"{1}: 2", "{[{1}]=2}"},
  });
}

TEST(KurloTest, PositionalEntriesFillTheFirstGap) {
  expectAll({
      {"1: a, b", "{\"a\", \"b\"}"},
      {"2: a, b, c", "{\"b\", \"a\", \"c\"}"},
      {"3: a, b", "{\"b\", [3]=\"a\"}"},
      {"a, 1: b", "{\"b\"}"},
      {"a, b, 2: c, d", "{\"a\", \"c\", \"d\"}"},
  });
}

TEST(KurloTest, ListStopsQuietly) {
  expectAll({
      {"1, 2, -3, 4", "{1, 2}"},
      {"1\r2", "{1}"},
      {"a } b", "{\"a\"}"},
      {"1 {2, 3", "{1}"},
      {"1 'abc", "{1}"},
      {R"(1 "a\")", "{1}"},      // the escaped quote leaves the text without its closing quote
      {R"("""abc)", R"({""})"},  // no closing three: the first two quotes are an empty text
      {"a :", "{\"a\"}"},
      {"a:1:2", "{a=1}"},
      {"a: -1", "{\"a\"}"},
      {"+1", "{}"},
      {"1 # comment", "{1}"},
  });
}

TEST(KurloTest, HugeNumbers) {
  Value big = kurlo::read(std::string(400, '9'));
  EXPECT_EQ(big.get(1), Value(HUGE_VAL));
  Value tiny = kurlo::read("." + std::string(400, '0') + "1");
  EXPECT_EQ(tiny.get(1), Value(0.0));
}

TEST(KurloTest, NestingIsCapped) {
  auto nested = [](int depth) { return std::string(depth, '{') + "1" + std::string(depth, '}'); };
  // 256 levels read in full, down to the 1 at the bottom.
  Value v = kurlo::read(nested(256)).get(1);
  int levels = 1;
  while (v.get(1).isTable()) {
    v = v.get(1);
    ++levels;
  }
  EXPECT_EQ(levels, 256);
  EXPECT_EQ(v.get(1), Value(1));
  // One more level and the group is not an entry: the list ends there.
  EXPECT_EQ(show(kurlo::read(nested(257))), "{}");
  EXPECT_EQ(show(kurlo::read("7 " + nested(257) + " 8")), "{7}");
  // A million opening braces neither recurse nor take long.
  EXPECT_EQ(show(kurlo::read(std::string(1000000, '{'))), "{}");
  EXPECT_EQ(show(kurlo::read("1 " + std::string(1000000, '{') + "}")), "{1}");
}
