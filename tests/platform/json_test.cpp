// JSON reading and writing: what decodes and to what, what is refused, and the writer's rules.
// Documents are read with each list scanner the machine has, and many also by the DOM reader,
// so that the cell lists are checked against a reader that does not have them.
#include "quarrow_platform/json/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quarrow_platform/json/Scanners.hpp"

using platform::Table;
using platform::Value;
using platform::json::decode;
using platform::json::decodeWithDom;
using platform::json::encode;

namespace {

// Builds depth copies of open, then inner, then depth copies of close: nested(2, "[", "1", "]")
// gives "[[1]]". An empty close gives a text whose levels are never closed.
std::string nested(int depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// Runs `check` once with each list scanner this machine has, and leaves the scanner as it was.
template <class Check>
void forEachScanner(Check check) {
  using platform::json::scanners::Scanner;
  const Scanner before = platform::json::scanners::current();
  for (Scanner scanner : {Scanner::Portable, Scanner::Avx512}) {
    if (!platform::json::scanners::use(scanner)) continue;
    SCOPED_TRACE(scanner == Scanner::Portable ? "portable scanner" : "AVX-512 scanner");
    check();
  }
  platform::json::scanners::use(before);
}

// The same number, -0 told from 0.
bool sameNumber(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

// Exactly the same tree: kinds, numbers (-0 told from 0), texts, the positional part in the
// same form, the keyed part in the same order.
bool identical(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case platform::Kind::Number: return sameNumber(a.asNumber(), b.asNumber());
    case platform::Kind::Table: {
      const Table& x = *a.asTable();
      const Table& y = *b.asTable();
      if (x.length() != y.length() || x.keyed().size() != y.keyed().size()) return false;
      if (x.positional().isCells() != y.positional().isCells()) return false;
      for (std::size_t i = 0; i < x.length(); ++i)
        if (!identical(x.positional()[i], y.positional()[i])) return false;
      for (std::size_t i = 0; i < x.keyed().size(); ++i)
        if (!identical(x.keyed()[i].first, y.keyed()[i].first) || !identical(x.keyed()[i].second, y.keyed()[i].second))
          return false;
      return true;
    }
    default: return a == b;
  }
}

}  // namespace

// Valid documents, read back through the writer (sorted keys). Arrays are also read inside
// a record.
TEST(JsonDecode, ValidDocuments) {
  forEachScanner([&] {
    struct Case {
      std::string text;
      std::string written;
    };
    const Case cases[] = {
        {"0", "0"},
        {" 1.5 ", "1.5"},
        {"1e3", "1000"},
        {"-2.5E-3", "-0.0025"},
        {"1e-400", "0"},
        {"[0E006171170737961038270,1.5e-99999999999999999999]", "[0,0]"},  // exponents longer than simdjson takes
        {"true", "true"},
        {"\n\tfalse\r ", "false"},
        {"false        ", "false"},
        {"null  ", "null"},
        {"7   ", "7"},
        {"\"a\"", "\"a\""},
        {"[]", "{}"},
        {"{}", "{}"},
        {"[1,2,3]", "[1,2,3]"},
        {"[ 1 ,\n 2 ,\t3 ]", "[1,2,3]"},
        {"[-1,0,7,10,-99,12345678,12345678901234]", "[-1,0,7,10,-99,12345678,12345678901234]"},
        {"[2147483649,4026531841]", "[2147483649,4026531841]"},
        {"[1234567890123456]", "[1.2345678901235e+15]"},
        {"[1,2.5,3e2,\"x\",true]", "[1,2.5,300,\"x\",true]"},
        {"[[1,[2,[3,[]]]],[[]]]", "[[1,[2,[3,{}]]],[{}]]"},
        {"{\"b\":1,\"a\":[true,false],\"c\":{\"d\":\"e\"}}", "{\"a\":[true,false],\"b\":1,\"c\":{\"d\":\"e\"}}"},
        {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
        {"{\"a\":1,\"a\":null,\"b\":0}", "{\"b\":0}"},
        {"{\"1\":\"x\",\"2\":\"y\"}", "{\"1\":\"x\",\"2\":\"y\"}"},
        {"[null]", "{}"},
        {"[1,null,3]", "{\"1\":1,\"3\":3}"},
        {"{\"a\":null}", "{}"},
        {"\"\\u00e9\\ud83d\\ude00\\n\\\"\\\\\\/\\t\"", "\"\xC3\xA9\xF0\x9F\x98\x80\\n\\\"\\\\/\\t\""},
        {"\"\xE2\x82\xAC raw\"", "\"\xE2\x82\xAC raw\""},
        {"\"\\u0000\"", "\"\\u0000\""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(encode(decode(c.text)), c.written);
      EXPECT_EQ(encode(decodeWithDom(c.text)), c.written);
      std::string wrapped = "{\"k\":" + c.text + "}";
      EXPECT_EQ(encode(decode(wrapped).get("k")), c.written);
      EXPECT_EQ(encode(decodeWithDom(wrapped)), encode(decode(wrapped)));
    }
  });
}

TEST(JsonDecode, TextThatDoesNotDecodeGivesAbsent) {
  forEachScanner([&] {
    const std::string cases[] = {
        "",
        "   ",
        "[",
        "]",
        "{",
        "}",
        "[1,]",
        "[,1]",
        "[1,,2]",
        "[1 2]",
        "{\"a\" 1}",
        "{\"a\":}",
        "{,}",
        "{\"a\":1,}",
        "{a:1}",
        "{\"a\":1]",
        "[1,2}",
        "[1,2",
        "[1,2] x",
        "[1]]",
        "{}}",
        "{\"a\":1}{",
        "1 2",
        "\"a\" \"b\"",
        "\"a\" 1",
        "\"a\"]",
        "\"a\",",
        "1,2",
        "true false",
        "false  x",
        "tru",
        "nul",
        "nulll",
        "[truex]",
        "01",
        "-",
        "1.",
        ".5",
        "+1",
        "1e",
        "1e+",
        "[01]",
        "[-01]",
        "[00]",
        "[1.]",
        "[-]",
        "[- 1]",
        "[--1]",
        "[+1]",
        "[.5]",
        "[1e]",
        "[1e5.2]",
        "[0x10]",
        "[1,2,3,01]",
        "NaN",
        "[Infinity]",
        "'a'",
        "\"abc",
        "[\"abc]",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\x\"",
        "\"\\u12\"",
        "\"a\x01\"",
        "\"\xFF\"",
        "\"\xC0\xAF\"",
        std::string("[1]\0", 4),
        std::string("\0", 1),
        "1e400",
        "[-1e400]",
        "{\"k\":[1,2]x}",
        "{\"k\":[1,2],}",
        "{\"k\":[1,2] \"j\":1}",
    };
    for (const auto& text : cases) {
      SCOPED_TRACE(text);
      EXPECT_TRUE(decode(text).isAbsent());
      EXPECT_TRUE(decodeWithDom(text).isAbsent());
      // The same inside a record.
      EXPECT_TRUE(decode("{\"k\":" + text + "}").isAbsent());
    }
    EXPECT_TRUE(decode("null").isAbsent());
    EXPECT_TRUE(decode(" null ").isAbsent());
  });
}

// Lists of whole numbers take the list scanner: lists inside texts, next to escapes, at the
// top and in broken documents must come out as they are.
TEST(JsonDecode, IntegerListsBesideTexts) {
  forEachScanner([&] {
    struct Case {
      std::string text;
      std::string written;  // "null" when the text does not decode
    };
    const Case cases[] = {
        {"{\"s\":\"[1,2,3]\",\"k\":[1,2]}", "{\"k\":[1,2],\"s\":\"[1,2,3]\"}"},
        {"{\"s\":\"a\\\"[1,2]\\\"b\",\"k\":[3,4]}", "{\"k\":[3,4],\"s\":\"a\\\"[1,2]\\\"b\"}"},
        {"{\"s\":\"\\\\\",\"k\":[5,6]}", "{\"k\":[5,6],\"s\":\"\\\\\"}"},
        {"[\"\\\\\",[7,8],\"]\"]", "[\"\\\\\",[7,8],\"]\"]"},
        {"[10,20,30]", "[10,20,30]"},
        {"  [ 10 , 20 ]  ", "[10,20]"},
        {"[[1,2],[3,4,5],[6]]", "[[1,2],[3,4,5],[6]]"},
        {"[1,2] x", "null"},
        {"[1,2]]", "null"},
        {"[1,2],[3,4]", "null"},
        {"{\"k\":[1,2]", "null"},
        {"\\[1,2]", "null"},
        {"\"[1,2]", "null"},
        {"{\"k\":[1,2],\"s\":\"open}", "null"},
        {"{\"k\":[1,2] [3,4]}", "null"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(encode(decode(c.text)), c.written);
      EXPECT_EQ(encode(decodeWithDom(c.text)), c.written);
    }
  });
}

TEST(JsonDecode, NumbersAreDoubles) {
  forEachScanner([&] {
    struct Case {
      const char* text;
      double value;
    };
    const Case cases[] = {
        {"9007199254740992", 9007199254740992.0},
        {"9007199254740993", 9007199254740992.0},  // past 2^53 the nearest double
        {"-9223372036854775808", -9223372036854775808.0},
        {"18446744073709551615", 18446744073709551615.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"0.1", 0.1},
        {"-123456.789e-2", -1234.56789},
        {"99999999", 99999999.0},
        {"4294967295", 4294967295.0},
        {"123456789012345", 123456789012345.0},
        {"-987654321098765", -987654321098765.0},
        {"0.1111111111111111111115", 0.1111111111111111111115},
        {"-0.1111111111111111111115e10", -1111111111.111111111115},
        {"3.14159265358979323846264338", 3.14159265358979323846264338},
        {"2.5e-320", 2.5e-320},
        {"4.9e-324", 4.9e-324},
        {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(decode(c.text).asNumber(-1), c.value);
      Value list = decode(std::string("{\"k\":[1,") + c.text + "]}").get("k");
      EXPECT_EQ(list.get(2).asNumber(-1), c.value);
    }
    EXPECT_TRUE(std::signbit(decode("-0").asNumber()));
    EXPECT_TRUE(std::signbit(decode("{\"k\":[-0]}").get("k").get(1).asNumber()));
    // The DOM reader refuses integers that do not fit in 64 bits; decode takes them.
    EXPECT_TRUE(decodeWithDom("123456789012345678901234567890").isAbsent());
  });
}

TEST(JsonDecode, NullLeavesNoEntry) {
  Value list = decode("[1,null,3,4]");
  ASSERT_TRUE(list.isTable());
  // The length stops before the first gap: position 1 is filled and position 2 is not, so it is 1.
  // The later items keep their places 3 and 4 and do not move up.
  EXPECT_EQ(list.length(), 1u);
  EXPECT_TRUE(list.get(2).isAbsent());
  EXPECT_EQ(list.get(3), Value(3));
  EXPECT_EQ(list.get(4), Value(4));

  Value record = decode("{\"a\":null,\"b\":[null]}");
  ASSERT_TRUE(record.isTable());
  // Asks for the entry itself, because get gives absent both for a missing key and for one holding
  // nothing.
  EXPECT_FALSE(record.asTable()->has("a"));
  EXPECT_TRUE(record.get("b").isTable());
  EXPECT_EQ(record.get("b").asTable()->size(), 0u);
}

TEST(JsonDecode, KeysStayTexts) {
  Value record = decode("{\"1\":\"x\",\"true\":2}");
  EXPECT_EQ(record.get("1"), Value("x"));
  // The text "1" and the number 1 are different keys. A record with number-like keys therefore
  // does not turn into a list, and its length stays 0.
  EXPECT_TRUE(record.get(1).isAbsent());
  EXPECT_EQ(record.length(), 0u);
  EXPECT_EQ(record.get("true"), Value(2));
}

// Long lists take the list scanner's blocks; a number it does not take hands the rest of the
// list to the general reader. Numbers of every length up to 15 digits, signs and zeros.
TEST(JsonDecode, LongIntegerListIsExact) {
  forEachScanner([&] {
    std::vector<double> expected;
    std::string compact = "[", spaced = "[";
    for (int i = 0; i < 5000; ++i) {
      long long n = (i * 7919LL) % 100003;
      if (i % 11 == 0) n = n * 1000000000LL + i;  // up to 15 digits
      if (i % 13 == 0) n = 0;
      if (i % 7 == 0) n = -n;
      expected.push_back(static_cast<double>(n));
      std::string item = (i ? "," : "") + std::to_string(n);
      compact += item;
      spaced += (i == 2500 ? " " : "") + item;
    }
    compact += "]";
    spaced += "]";
    for (const std::string& list : {compact, spaced}) {
      Value data = decode("{\"data\":" + list + "}").get("data");
      ASSERT_EQ(data.length(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(data.get(i + 1).asNumber(-1), expected[i]) << i;
    }
  });
}

TEST(JsonDecode, NestingIsBounded) {
  forEachScanner([&] {
    using platform::json::kMaxDepth;
    const struct {
      std::string open, inner, close;
    } shapes[] = {{"[", "1", "]"}, {"{\"a\":", "1", "}"}, {"[", "[1,2]", "]"}};
    for (const auto& s : shapes) {
      SCOPED_TRACE(s.open);
      // The inner list is one more level for the third shape.
      int extra = s.inner[0] == '[' ? 1 : 0;
      std::string deepest = nested(kMaxDepth - extra, s.open, s.inner, s.close);
      EXPECT_TRUE(decode(deepest).isTable());
      EXPECT_TRUE(decodeWithDom(deepest).isTable());
      std::string tooDeep = nested(kMaxDepth + 1 - extra, s.open, s.inner, s.close);
      EXPECT_TRUE(decode(tooDeep).isAbsent());
      EXPECT_TRUE(decodeWithDom(tooDeep).isAbsent());
      EXPECT_TRUE(decode(nested(100000, s.open, s.inner, s.close)).isAbsent());
      EXPECT_TRUE(decode(nested(100000, s.open, "", "")).isAbsent());
    }
  });
}

// Lists whose items are all whole numbers 0..2^32 - 1 are kept as cells; a list with
// anything else is a list of values with the same items. A number reads as the same
// Value whichever form its list takes.
TEST(JsonDecode, CellListsAndTheirEdges) {
  struct Case {
    std::string text;
    bool cells;
    std::vector<double> items;
  };
  const Case cases[] = {
      {"[0]", true, {0}},
      {"[4294967295]", true, {4294967295.0}},
      {"[4294967296]", false, {4294967296.0}},
      {"[4294967295,4294967296]", false, {4294967295.0, 4294967296.0}},
      {"[7,-0]", false, {7, -0.0}},
      {"[-0]", false, {-0.0}},
      {"[1.0,2]", true, {1, 2}},
      {"[2,1e2,3E0]", true, {2, 100, 3}},
      {"[7,1.5]", false, {7, 1.5}},
      {"[-1,2]", false, {-1, 2}},
      {"[9,99,999,9999,10000,99999,100000,1000000000,2147483649]",
       true,
       {9, 99, 999, 9999, 10000, 99999, 100000, 1000000000, 2147483649.0}},
      {"[12345678901]", false, {12345678901.0}},
      {"[ 1 ,\n 2 ,\t3\r\n]", true, {1, 2, 3}},
      {"[10, 20, 30]", true, {10, 20, 30}},
  };
  forEachScanner([&] {
    for (const auto& c : cases) {
      for (const std::string& text : {c.text, "{\"k\":" + c.text + "}"}) {
        SCOPED_TRACE(text);
        Value decoded = decode(text);
        Value list = decoded.get("k").isTable() ? decoded.get("k") : decoded;
        ASSERT_TRUE(list.isTable());
        const platform::Positional items = list.asTable()->positional();
        EXPECT_EQ(items.isCells(), c.cells);
        ASSERT_EQ(items.size(), c.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i) EXPECT_TRUE(sameNumber(items[i].asNumber(), c.items[i])) << i;
      }
    }
  });
}

// Malformed lists of numbers are refused wherever they stand: alone, inside a record, and
// at the start, middle and end of lists long enough for several of the scanner's blocks.
TEST(JsonDecode, MalformedNumberListsAreRefused) {
  const std::string bad[] = {"01", "00", "-01", "1,,2", ",1", "1,", "1 2", "1;2", "0x1", "-", "1e", "1.", "+1"};
  std::string longList;
  for (int i = 0; i < 150; ++i) longList += std::to_string(i * 37 % 1000) + ",";
  forEachScanner([&] {
    for (const std::string& item : bad) {
      const std::string texts[] = {"[" + item + "]",
                                   "{\"k\":[" + item + "]}",
                                   "[" + item + "," + longList + "5]",
                                   "[" + longList + item + "," + longList + "5]",
                                   "[" + longList + item + "]",
                                   "{\"k\":[" + longList + item + "],\"j\":1}"};
      for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60) + "..." + text.substr(text.size() > 60 ? text.size() - 60 : 0));
        EXPECT_TRUE(decode(text).isAbsent());
        EXPECT_TRUE(decodeWithDom(text).isAbsent());
      }
    }
  });
}

// Lists of every length around the 64-byte blocks, in compact and spaced forms, with one
// odd item at the start, middle or end: each item must come out exactly, in the right form.
TEST(JsonDecode, LongListsWithOneOddItem) {
  struct Odd {
    const char* text;
    double value;
    bool cell;
  };
  const Odd odds[] = {{nullptr, 0, true},     {"4294967295", 4294967295.0, true},
                      {"12345", 12345, true}, {"4294967296", 4294967296.0, false},
                      {"-0", -0.0, false},    {"1.5", 1.5, false},
                      {"-7", -7, false},      {"1e2", 100, true},
                      {"\"x\"", 0, false}};
  const char* separators[] = {",", ", ", ",\n    ", " , "};
  const int lengths[] = {1, 2, 16, 17, 21, 22, 31, 32, 33, 63, 64, 65, 127, 128, 129, 400};
  forEachScanner([&] {
    for (const Odd& odd : odds) {
      for (const char* separator : separators) {
        for (int length : lengths) {
          for (int at : {0, length / 2, length - 1}) {
            std::string text = "{\"data\":[";
            std::vector<double> expected;
            for (int i = 0; i < length; ++i) {
              if (i) text += separator;
              if (odd.text != nullptr && i == at) {
                text += odd.text;
                expected.push_back(odd.value);
              } else {
                int n = (i * 7919 + length) % (i % 3 == 0 ? 10 : 10000);
                text += std::to_string(n);
                expected.push_back(n);
              }
            }
            text += "],\"after\":true}";
            SCOPED_TRACE(text.substr(0, 80));
            Value data = decode(text).get("data");
            ASSERT_TRUE(data.isTable());
            const platform::Positional items = data.asTable()->positional();
            EXPECT_EQ(items.isCells(), odd.cell);
            ASSERT_EQ(items.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
              if (odd.text != nullptr && odd.text[0] == '"' && static_cast<int>(i) == at)
                EXPECT_EQ(items[i], Value("x"));
              else
                EXPECT_TRUE(sameNumber(items[i].asNumber(-1), expected[i])) << i;
            }
          }
        }
      }
    }
  });
}

// Cell lists inside lists and records, and lists of lists, agree with the DOM reader.
TEST(JsonDecode, CellListsNestedInOtherValues) {
  const std::string cases[] = {
      "[1,[2,3],4]",
      "[[1,2],[3,4],[]]",
      "[[[0]],[[4294967295,1]]]",
      "{\"layers\":[{\"data\":[1,2,3],\"name\":\"a\"},{\"data\":[0,0,5]}],\"w\":[7]}",
      "[{\"x\":[1,2]},[3,{\"y\":[4]}],5]",
      "[1,null,3]",
      "[null,1,2]",
      "[1,2,null]",
      "[1,true,2]",
      "[1,\"2\",3]",
  };
  forEachScanner([&] {
    for (const auto& text : cases) {
      SCOPED_TRACE(text);
      Value ours = decode(text);
      ASSERT_TRUE(ours.isTable());
      EXPECT_TRUE(identical(ours, decodeWithDom(text)));
    }
  });
  Value layers = decode("{\"layers\":[{\"data\":[1,2,3]},{\"data\":[4,5,6]}]}").get("layers");
  EXPECT_TRUE(layers.get(1).get("data").asTable()->positional().isCells());
  EXPECT_TRUE(layers.get(2).get("data").asTable()->positional().isCells());
  EXPECT_FALSE(layers.asTable()->positional().isCells());
}

// Bytes that are not UTF-8 refuse the whole document, also beside and inside a long list of
// cells; valid sequences around such a list decode.
TEST(JsonDecode, Utf8IsCheckedBesideLongLists) {
  std::string list = "[";
  for (int i = 0; i < 3000; ++i) list += std::to_string(i % 97) + (i + 1 < 3000 ? "," : "]");
  const struct {
    std::string text;
    bool decodes;
  } cases[] = {
      {"{\"data\":" + list + ",\"name\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}", true},
      {"{\"name\":\"\xF4\x8F\xBF\xBF\",\"data\":" + list + "}", true},
      {"{\"data\":" + list + ",\"name\":\"\xFF\"}", false},
      {"{\"name\":\"\xC0\xAF\",\"data\":" + list + "}", false},
      {"{\"data\":" + list + ",\"name\":\"\xED\xA0\x80\"}", false},
      {"{\"data\":" + list + ",\"name\":\"\xF4\x90\x80\x80\"}", false},
      {"{\"data\":" + list + ",\"name\":\"\xE2\x82\"}", false},
      {"{\"data\":" + list + ",\"name\":\"\xE2\x82", false},
      {"{\"data\":" + list.substr(0, 2000) + "\xC3\xA9" + list.substr(2000) + "}", false},
      {"{\"data\":" + list.substr(0, 2000) + "\xFF" + list.substr(2000) + "}", false},
      {"{\"\xFF\":" + list + "}", false},
  };
  forEachScanner([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text.substr(c.text.size() - 30));
      EXPECT_EQ(decode(c.text).isTable(), c.decodes);
      EXPECT_EQ(decodeWithDom(c.text).isTable(), c.decodes);
    }
  });
}

TEST(JsonDecode, CellListsCountTowardsTheDepth) {
  using platform::json::kMaxDepth;
  forEachScanner([&] {
    Value deepest = decode(nested(kMaxDepth - 1, "[", "[1,2,3]", "]"));
    ASSERT_TRUE(deepest.isTable());
    Value inner = deepest;
    for (int i = 1; i < kMaxDepth; ++i) inner = inner.get(1);
    ASSERT_TRUE(inner.isTable());
    EXPECT_TRUE(inner.asTable()->positional().isCells());
    EXPECT_EQ(inner.length(), 3u);
    EXPECT_TRUE(decode(nested(kMaxDepth, "[", "[1,2,3]", "]")).isAbsent());
    EXPECT_TRUE(decode(nested(kMaxDepth - 1, "{\"a\":", "[1,2,3]", "}")).isTable());
    EXPECT_TRUE(decode(nested(kMaxDepth, "{\"a\":", "[1,2,3]", "}")).isAbsent());
  });
}

// A later duplicate key replaces the earlier one's value in the earlier one's place; a null
// takes the key out, so that a later value comes at the end.
TEST(JsonDecode, DuplicateKeysAndNulls) {
  const struct {
    const char* text;
    const char* entries;
  } cases[] = {
      {"{\"a\":1,\"b\":2,\"a\":3}", "a=3 b=2"},
      {"{\"a\":1,\"b\":2,\"a\":null,\"a\":3}", "b=2 a=3"},
      {"{\"a\":null,\"b\":1}", "b=1"},
      {"{\"a\":1,\"a\":null}", ""},
      {"{\"b\":1,\"a\":1,\"b\":null,\"c\":2,\"b\":3}", "a=1 c=2 b=3"},
      {"{\"a\":{\"a\":1,\"a\":2},\"b\":{\"a\":3},\"a\":4}", "a=4 b=table"},
      {"{\"\":1,\"\\u0000\":2,\"\":3}", "=3 \\0=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Value record = decode(c.text);
    ASSERT_TRUE(record.isTable());
    EXPECT_EQ(record.length(), 0u);
    std::string seen;
    for (const auto& [key, value] : record.asTable()->keyed()) {
      if (!seen.empty()) seen += " ";
      for (char ch : key.asText()) seen += ch == '\0' ? std::string("\\0") : std::string(1, ch);
      seen += "=" + (value.isTable() ? std::string("table") : value.toString());
    }
    EXPECT_EQ(seen, c.entries);
    EXPECT_TRUE(identical(record, decodeWithDom(c.text)));
  }
}

// Many distinct keys and short texts of one length (so that they share hash slots and the
// key table grows several times) all come out as written.
TEST(JsonDecode, ManyDistinctKeysAndTexts) {
  std::string text = "{";
  for (int i = 0; i < 5000; ++i) {
    char item[40];
    std::snprintf(item, sizeof item, "%s\"k%04d\":[\"v%04d\",\"w%04d\"]", i ? "," : "", i, 4999 - i, i);
    text += item;
  }
  text += "}";
  Value record = decode(text);
  ASSERT_TRUE(record.isTable());
  const auto& entries = record.asTable()->keyed();
  ASSERT_EQ(entries.size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    char key[8], first[8], second[8];
    std::snprintf(key, sizeof key, "k%04d", i);
    std::snprintf(first, sizeof first, "v%04d", 4999 - i);
    std::snprintf(second, sizeof second, "w%04d", i);
    ASSERT_EQ(entries[static_cast<std::size_t>(i)].first, Value(key));
    ASSERT_EQ(record.get(key).get(1), Value(first)) << key;
    ASSERT_EQ(record.get(key).get(2), Value(second)) << key;
  }
}

// Records in a list mostly repeat their keys; keys that only look alike (a prefix, a
// longer key, one written with escapes, one that is not valid unescaped) must still read
// as what they are.
TEST(JsonDecode, KeysOfRecordsInAList) {
  const struct {
    const char* text;
    bool decodes;
  } cases[] = {
      {"[{\"name\":1,\"id\":2},{\"name\":3,\"id\":4},{\"id\":5,\"name\":6}]", true},
      {"[{\"name\":1},{\"nam\":2},{\"names\":3},{\"n\\u0061me\":4},{\"name\\\"\":5},{\"name\":6}]", true},
      {"[{\"a\":1,\"b\":2},{\"b\":3,\"a\":4},{\"a\":5,\"a\":6},{\"a\":null,\"b\":7}]", true},
      {"[{\"a\":{\"x\":1}},{\"a\":{\"y\":2}},{\"a\":{\"x\":3,\"y\":4}},{\"b\":{\"x\":5}}]", true},
      {"[{\"\\u00e9\":1},{\"\xC3\xA9\":2},{\"\xC3\xA9\":3}]", true},
      {"[{\"a\\\"b\":1},{\"a\\\"b\":2}]", true},
      {"[{\"a\\\\b\":1},{\"a\\\\b\":2}]", true},
      {"[{\"a\\tb\":1},{\"a\tb\":2}]", false},
      {"[{\"a\\\\\":1},{\"a\\\":2}]", false},
      {"[{\"a\":1},{\"a\":", false},
      {"[{\"a\":1},{\"a", false},
      {"[{\"a\":1},{\"a\"", false},
      {"[{\"abc\":1},{\"ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Value ours = decode(c.text);
    EXPECT_EQ(ours.isTable(), c.decodes);
    EXPECT_TRUE(identical(ours, decodeWithDom(c.text)));
  }
}

// Every record of a document has the same text for the same key.
TEST(JsonDecode, KeysAreOneTextPerDocument) {
  Value list = decode("[{\"name\":1,\"id\":2},{\"id\":3,\"name\":4},{\"n\\u0061me\":5}]");
  ASSERT_EQ(list.length(), 3u);
  const auto& first = list.get(1).asTable()->keyed();
  const auto& second = list.get(2).asTable()->keyed();
  const auto& third = list.get(3).asTable()->keyed();
  EXPECT_EQ(first[0].first.identity(), second[1].first.identity());
  EXPECT_EQ(first[1].first.identity(), second[0].first.identity());
  EXPECT_EQ(first[0].first.identity(), third[0].first.identity());  // the same text, escaped
}

// Numbers are rounded to the nearest double as strtod rounds them, whichever way the
// reader takes: plain integers, short decimals with small exponents, and the long rest;
// those past the double range are refused.
TEST(JsonDecode, NumbersRoundAsStrtodDoes) {
  std::mt19937_64 random(20240601);
  auto digits = [&](int count, bool leading) {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += static_cast<char>('0' + (i == 0 && leading ? 1 + random() % 9 : random() % 10));
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text = random() % 4 == 0 ? "-" : "";
    int whole = static_cast<int>(random() % 22);
    text += whole == 0 ? "0" : digits(whole, true);
    if (random() % 2) text += "." + digits(1 + static_cast<int>(random() % 22), false);
    if (random() % 2) {
      int exponent = static_cast<int>(random() % 61) - 30;
      if (random() % 16 == 0) exponent *= 10;
      text += (random() % 2 ? "e" : "E") + std::to_string(exponent);
    }
    SCOPED_TRACE(text);
    Value number = decode(text);
    const double expected = std::strtod(text.c_str(), nullptr);
    if (std::isinf(expected)) {
      EXPECT_TRUE(number.isAbsent());  // past the double range
    } else {
      ASSERT_TRUE(number.isNumber());
      EXPECT_TRUE(sameNumber(number.asNumber(), expected));
    }
  }
}

// A document of every kind of value, about `unit` bytes for each of its parts: a list of
// cells (read by the scanner), a list that is not all cells (the general reader), records,
// a long text.
std::string releaseDocument(std::size_t unit) {
  std::string text = "{\"layers\":[";
  for (const char* end : {"1234567,5", "-0,5"}) {
    text += "{\"name\":\"layer\",\"data\":[";
    // Numbers of four digits: one runs across nearly every 64-byte block boundary.
    for (std::size_t i = 0, stop = text.size() + unit; text.size() < stop; ++i)
      text += std::to_string(1000 + i % 9000) + (i % 50 == 49 ? ", " : ",");
    text += end + std::string("]},");
  }
  text += "{\"objects\":[";
  for (int i = 0, stop = static_cast<int>(text.size() + unit); static_cast<int>(text.size()) < stop; ++i)
    text += "{\"id\":" + std::to_string(i) + ",\"x\":" + std::to_string(i % 1000) + ".5,\"name\":\"th\\u0069ng\"},";
  text += "{}]}],\"note\":\"" + std::string(unit, 'n') + "\",\"end\":[1,2,3]}";
  return text;
}

// The release callback gets growing offsets, and the reader never looks before one again:
// here each released stretch is overwritten at once, and the document still reads as it
// does without the callback. Every part of the document spans several release steps.
TEST(JsonDecode, ReleasedTextIsNotReadAgain) {
  const struct {
    std::size_t unit, every;
  } cases[] = {
      {2 * platform::json::kReleaseStep, platform::json::kReleaseStep}, {20000, 1}, {20000, 61}, {50000, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE("every " + std::to_string(c.every));
    const std::string text = releaseDocument(c.unit);
    const Value expected = decode(text);
    ASSERT_TRUE(expected.isTable());
    EXPECT_TRUE(expected.get("layers").get(1).get("data").asTable()->positional().isCells());
    EXPECT_FALSE(expected.get("layers").get(2).get("data").asTable()->positional().isCells());
    forEachScanner([&] {
      std::string copy = text;
      std::vector<std::size_t> offsets;
      platform::json::DecodeOptions options;
      options.releaseEvery = c.every;
      options.release = [&](std::size_t offset) {
        ASSERT_LE(offset, copy.size());
        std::size_t from = offsets.empty() ? 0 : offsets.back();
        ASSERT_GT(offset, from);
        std::memset(copy.data() + from, '#', offset - from);
        offsets.push_back(offset);
      };
      Value decoded = decode(copy, options);
      EXPECT_TRUE(identical(decoded, expected));
      ASSERT_GE(offsets.size(), 4u);
      EXPECT_GE(offsets.back(), text.size() - c.unit);  // into the last part
    });
  }
}

// A release callback may decode another document while the first is being read.
TEST(JsonDecode, ReleaseCallbackMayDecode) {
  using platform::json::kReleaseStep;
  std::string text = "[";
  while (text.size() < 2 * kReleaseStep) text += "{\"a\":[1,2,3],\"b\":\"x\"},";
  text += "{\"a\":[4]}]";
  int calls = 0;
  platform::json::DecodeOptions options;
  options.release = [&](std::size_t) {
    ++calls;
    Value inner = decode("{\"a\":[9,8],\"c\":\"y\"}");
    EXPECT_EQ(encode(inner), "{\"a\":[9,8],\"c\":\"y\"}");
  };
  Value decoded = decode(text, options);
  ASSERT_TRUE(decoded.isTable());
  EXPECT_GE(calls, 1);
  EXPECT_EQ(encode(decoded.get(decoded.length())), "{\"a\":[4]}");
  EXPECT_EQ(encode(decoded.get(1)), "{\"a\":[1,2,3],\"b\":\"x\"}");
}

// Long runs of white space give their pages back like everything else: before the
// first value, between values of records and lists (lists of numbers too) and after the last.
TEST(JsonDecode, WhiteSpaceGivesItsPagesBack) {
  const std::string spaces(std::size_t{1} << 20, ' ');
  for (const std::string& text : {spaces + "[1]", "[\"a\"," + spaces + "\"b\"]", "{\"a\":" + spaces + "1}",
                                  "[1," + spaces + "2]", "[1" + spaces + ",2]", "[1]" + spaces}) {
    platform::json::DecodeOptions options;
    options.releaseEvery = 4096;
    std::size_t calls = 0, last = 0;
    options.release = [&](std::size_t offset) {
      ++calls;
      last = offset;
    };
    ASSERT_TRUE(decode(text, options).isTable());
    EXPECT_GE(calls, spaces.size() / 4096 - 1);
    EXPECT_GE(last, spaces.size() - 4096);
  }
}

namespace {

// The key table's former hash, unkeyed, for 16-byte keys: keys made for it land in
// one slot of the table at every size it grows to.
std::uint64_t formerHash(std::uint64_t first, std::uint64_t last) {
  std::uint64_t h = (first ^ 16) * 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 29) ^ last) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

// A record of `count` distinct 16-byte keys. Colliding ones share the low 18 bits of
// the former hash (a table of up to 2^18 slots): the first 8 bytes count, the last 8
// are worked out so that the low 50 bits of what is multiplied last are the same,
// written with escapes where a byte needs one.
std::string keyFlood(std::size_t count, bool colliding) {
  const char* digits = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text = "{";
  std::mt19937_64 random(7);
  for (std::uint64_t n = 0, made = 0; made < count; ++n) {
    unsigned char key[16];
    std::uint64_t rest = n;
    for (int i = 0; i < 8; ++i, rest /= 62) key[i] = static_cast<unsigned char>(digits[rest % 62]);
    std::uint64_t last = 0;
    if (colliding) {
      std::uint64_t first;
      std::memcpy(&first, key, 8);
      std::uint64_t h = (first ^ 16) * 0x9E3779B97F4A7C15ull;
      last = (h ^ (h >> 29) ^ 0x123456789ABCDull) & ((std::uint64_t{1} << 50) - 1);
      last |= std::uint64_t{'k'} << 56 | std::uint64_t{0x10} << 50;  // the free bits, as ASCII
      bool ascii = true;
      for (int i = 0; i < 8; ++i) ascii = ascii && ((last >> (8 * i)) & 0x80) == 0;
      if (!ascii) continue;
    } else {
      for (int i = 0; i < 8; ++i) last |= std::uint64_t{static_cast<unsigned char>(digits[random() % 62])} << (8 * i);
    }
    std::memcpy(key + 8, &last, 8);
    text += made == 0 ? "\"" : ",\"";
    for (unsigned char c : key) {
      char escaped[8];
      if (c < 0x20 || c == '"' || c == '\\') {
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        text += escaped;
      } else {
        text += static_cast<char>(c);
      }
    }
    text += "\":0";
    ++made;
  }
  return text + "}";
}

}  // namespace

// Keys written to collide in the former hash cost what random keys cost: the hash
// is keyed per process. Counted in slots looked at, not in time.
TEST(JsonDecode, CollidingKeysCostNoMoreThanRandomOnes) {
  const std::string colliding = keyFlood(80000, true), random = keyFlood(80000, false);
  // The generator does what it says: under the former hash every colliding key shares
  // its slot's low 18 bits.
  const Value sample = decode(colliding);
  ASSERT_TRUE(sample.isTable());
  std::uint64_t slot = 0;
  std::size_t checked = 0;
  for (const auto& [key, value] : sample.asTable()->keyed()) {
    const std::string_view text = key.asText();
    ASSERT_EQ(text.size(), 16u);
    std::uint64_t first, last;
    std::memcpy(&first, text.data(), 8);
    std::memcpy(&last, text.data() + 8, 8);
    const std::uint64_t low = formerHash(first, last) & ((1u << 18) - 1);
    if (checked++ == 0) slot = low;
    ASSERT_EQ(low, slot);
  }
  EXPECT_EQ(checked, 80000u);

  platform::json::DecodeReport collided, spread;
  platform::json::DecodeOptions options;
  options.report = &collided;
  ASSERT_TRUE(decode(colliding, options).isTable());
  options.report = &spread;
  ASSERT_TRUE(decode(random, options).isTable());
  EXPECT_EQ(collided.keys, 80000u);
  EXPECT_EQ(spread.keys, 80000u);
  EXPECT_LE(collided.keyProbes, 2 * spread.keyProbes) << collided.keyProbes << " against " << spread.keyProbes;
}

// A budget on the decoded tree stops reading as soon as it is passed, whatever the
// tree is made of; the report gives the figure it came to.
TEST(JsonDecode, TreeBudgetStopsTheDocument) {
  std::string lists = "[";
  for (int i = 0; i < 100000; ++i) lists += "[1],";
  lists += "[1]]";
  std::string records = "[";
  for (int i = 0; i < 100000; ++i) records += "{\"a\":\"a text longer than sixteen bytes\"},";
  records += "{}]";
  for (const std::string* text : {&lists, &records}) {
    platform::json::DecodeReport report;
    platform::json::DecodeOptions options;
    options.report = &report;
    ASSERT_TRUE(decode(*text, options).isTable());
    EXPECT_FALSE(report.overBudget);
    const std::size_t whole = report.treeBytes;
    EXPECT_GT(whole, 100000u * 128);  // at least a table each

    options.maxTreeBytes = whole / 4;
    EXPECT_TRUE(decode(*text, options).isAbsent());
    EXPECT_TRUE(report.overBudget);
    EXPECT_GT(report.treeBytes, whole / 4);
    EXPECT_LT(report.treeBytes, whole / 4 + 256) << "stops at the first value past the budget";

    options.maxTreeBytes = whole;
    EXPECT_TRUE(decode(*text, options).isTable());
    EXPECT_FALSE(report.overBudget);
  }
}

TEST(JsonEncode, Scalars) {
  struct Case {
    Value value;
    std::string written;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // JSON has no infinity or NaN, so these are written as quoted texts and will read back as texts,
  // not numbers. Control characters below 0x20 are escaped, while 0x7f and the slash pass
  // unchanged. The text starting with a zero byte needs a string_view with a length, because a
  // plain literal would count as empty.
  const Case cases[] = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(0.5), "0.5"},
      {Value(-0.0), "-0"},
      {Value(1.0 / 3), "0.33333333333333"},
      {Value(1e20), "1e+20"},
      {Value(123456789012345678.0), "1.2345678901235e+17"},
      {Value(99999999999999.0), "99999999999999"},
      {Value(inf), "\"inf\""},
      {Value(-inf), "\"-inf\""},
      {Value(std::nan("")), "\"nan\""},
      {Value("a\"b\\c/d\n\r\t\b\f\x01\x1f\x7f"), "\"a\\\"b\\\\c/d\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\""},
      {Value(std::string_view("\0x", 2)), "\"\\u0000x\""},
      {Value("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"),
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\""},
      // Bytes that are not UTF-8 (stray, truncated, overlong, surrogate, past U+10FFFF)
      // become U+FFFD, one for each byte.
      {Value("a\xFF"), "\"a\xEF\xBF\xBD\""},
      {Value("\xC3"), "\"\xEF\xBF\xBD\""},
      {Value("\xE2\x82x"), "\"\xEF\xBF\xBD\xEF\xBF\xBDx\""},
      {Value("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {Value("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {Value("\xF4\x90\x80\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(encode(c.value), c.written);
  }
}

TEST(JsonEncode, NumbersMatchFormatNumber) {
  // The list holds values on both sides of 14 digits, such as 99999999999999 and 1e14, where the
  // notation changes, besides very small and very large ones. The writer must agree with
  // formatNumber on each of them.
  const double numbers[] = {0,
                            1,
                            -1,
                            42,
                            99999999999999.0,
                            1e14,
                            -1e14,
                            123456789012345.0,
                            0.1,
                            1e-5,
                            1e-7,
                            2.5e-300,
                            5e-324,
                            1.7976931348623157e308,
                            9007199254740992.0,
                            -3.75,
                            1e15,
                            12345.678901234567};
  for (double d : numbers) EXPECT_EQ(encode(Value(d)), platform::formatNumber(d)) << d;
}

TEST(JsonEncode, Tables) {
  struct Case {
    Value value;
    bool sortKeys;
    std::string written;
  };
  // Position 2 is missing, so this table is not a plain list and is written as a record with its
  // positions as keys.
  Value holes = Value::table();
  holes.set(1, "a");
  holes.set(3, "c");
  // One text key beside the list items is enough to make the whole table a record, with the items
  // under "1" and "2".
  Value mixed = Value::list({10, 20});
  mixed.set("x", 1);
  // Keys that are not texts are written as their text in quotes. Sorting goes by that text, giving
  // "-3", "2.5", "true"; without sorting they keep the order in which they were set here.
  Value keyKinds = Value::table();
  keyKinds.set(true, 1);
  keyKinds.set(2.5, 2);
  keyKinds.set(-3, 3);
  Value unsorted = platform::makeTable({{"b", 1}, {"a", 2}, {"c", Value::list({Value::table()})}});
  const Case cases[] = {
      {Value::table(), true, "{}"},
      {Value::list({1, "two", true}), true, "[1,\"two\",true]"},
      {holes, true, "{\"1\":\"a\",\"3\":\"c\"}"},
      {mixed, true, "{\"1\":10,\"2\":20,\"x\":1}"},
      {keyKinds, true, "{\"-3\":3,\"2.5\":2,\"true\":1}"},
      {keyKinds, false, "{\"true\":1,\"2.5\":2,\"-3\":3}"},
      {unsorted, true, "{\"a\":2,\"b\":1,\"c\":[{}]}"},
      {unsorted, false, "{\"b\":1,\"a\":2,\"c\":[{}]}"},
      {platform::makeTable({{"q\"k", 1}}), true, "{\"q\\\"k\":1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(encode(c.value, c.sortKeys), c.written);
  }
}

TEST(JsonEncode, FunctionsAndObjectsAsTheirText) {
  Value f(platform::Function([](std::span<const Value>) { return Value(); }));
  EXPECT_EQ(encode(f), "\"" + f.toString() + "\"");
  // Searching backwards from position 0 can only match at the start, so this tests that the output
  // begins with the prefix.
  EXPECT_EQ(encode(f).rfind("\"function: ", 0), 0u);
}

TEST(JsonEncode, CyclesAndSharedTables) {
  Value self = Value::table();
  self.set("name", "loop");
  // The table now holds itself. The writer puts null where it meets a table that it is still in
  // the middle of writing.
  self.set("self", self);
  EXPECT_EQ(encode(self), "{\"name\":\"loop\",\"self\":null}");
  self.set("self", Value());  // break the cycle so the table can go

  Value a = Value::table(), b = Value::table();
  a.set("b", b);
  b.set("a", a);
  EXPECT_EQ(encode(a), "{\"b\":{\"a\":null}}");
  // The second "a" is not inside the first, so it is written in full again. Only the way back from
  // b to a is a cycle, in both copies.
  EXPECT_EQ(encode(Value::list({a, a})), "[{\"b\":{\"a\":null}},{\"b\":{\"a\":null}}]");
  b.set("a", Value());  // break the cycle so the tables can go

  // A table reached twice but not inside itself is written both times.
  Value shared = Value::list({1});
  EXPECT_EQ(encode(platform::makeTable({{"x", shared}, {"y", shared}})), "{\"x\":[1],\"y\":[1]}");

  // Weak references: a back reference to an enclosing table is a cycle; any other is written.
  Value record = platform::makeTable({{"w", 3}});
  Value stats = Value::table();
  stats.set("mapData", Value::weakRef(record));
  record.set("stats", stats);
  EXPECT_EQ(encode(record), "{\"stats\":{\"mapData\":null},\"w\":3}");
  // Which reference counts as the cycle depends on where writing starts. From stats, the weak
  // reference to record is followed, and it is the strong one back to stats that becomes null.
  EXPECT_EQ(encode(stats), "{\"mapData\":{\"stats\":null,\"w\":3}}");
  Value dangling;
  {
    // The list dies at the end of this block and leaves the weak reference with no target. Such an
    // entry is left out entirely, unlike a cycle, which is written as null.
    Value gone = Value::list({1});
    dangling = platform::makeTable({{"ref", Value::weakRef(gone)}});
  }
  EXPECT_EQ(encode(dangling), "{}");
  EXPECT_EQ(encode(Value::list({Value::weakRef(shared)})), "[[1]]");
}

TEST(JsonEncode, DeepTablesAreCutAtTheReadersLimit) {
  using platform::json::kMaxDepth;
  Value root = Value::table();
  // Both values refer to the same table, so what is set through "at" also hangs below root. Moving
  // "at" down each time builds one chain of kMaxDepth + 501 tables.
  Value at = root;
  for (int i = 0; i < kMaxDepth + 500; ++i) {
    Value next = Value::table();
    at.set("n", next);
    at = next;
  }
  std::string text = encode(root);
  Value back = decode(text);
  ASSERT_TRUE(back.isTable());
  int depth = 0;
  // Counts the tables along "n", root included. Exactly kMaxDepth means the writer cuts no earlier
  // than it must: one level more and decode would refuse the text.
  for (Value v = back; v.isTable(); v = v.get("n")) ++depth;
  EXPECT_EQ(depth, kMaxDepth);
}

// What the writer produces always reads back, to the same text.
TEST(JsonEncode, OutputDecodesToTheSameText) {
  // The texts are compared and not the tables, because the first write changes some values for
  // good. The bad bytes become U+FFFD, NaN becomes the text "nan" and the number key 7 becomes the
  // text "7". From then on, reading and writing must change nothing.
  Value v = platform::makeTable(
      {{"t", "bad \xFF\xC3 bytes \x01"}, {"list", Value::list({1.5, -0.0, 1e300, std::nan(""), "x"})}, {"n", 1e-300}});
  v.set(7, true);
  for (bool sortKeys : {true, false}) {
    std::string once = encode(v, sortKeys);
    Value back = decode(once);
    ASSERT_TRUE(back.isTable()) << once;
    // With sortKeys false this also requires the reader to keep the entries in the order of the
    // text.
    EXPECT_EQ(encode(back, sortKeys), once);
  }
}
