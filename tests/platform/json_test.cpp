// JSON reading and writing: what decodes and to what, what is refused, and the writer's rules.
// Each document is read by both readers (on-demand and DOM) so the fast integer-list path
// is checked against a reader that does not have it.
#include "json/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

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

}  // namespace

// Valid documents, read back through the writer (sorted keys). Arrays are also read inside
// a record, where plain integer lists take the fast path.
TEST(JsonDecode, ValidDocuments) {
  struct Case {
    std::string text;
    std::string written;
  };
  // Several rules show in the written side. An empty list and an empty record both become an empty
  // table, written "{}". Numbers keep 14 significant digits, so 1234567890123456 comes out as
  // 1.2345678901235e+15. A repeated key takes its last value, and a last value of null removes the
  // entry. A null inside a list leaves a gap, so "[1,null,3]" is written as a record with the keys
  // "1" and "3".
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
    // For the null document the record has no entry "k". The lookup then gives the absent value,
    // which is written "null" just like the document on its own.
    EXPECT_EQ(encode(decode(wrapped).get("k")), c.written);
    // Compares the whole record, so an entry that one reader adds or drops beside "k" would show
    // as well.
    EXPECT_EQ(encode(decodeWithDom(wrapped)), encode(decode(wrapped)));
  }
}

TEST(JsonDecode, TextThatDoesNotDecodeGivesAbsent) {
  // The two texts with a zero byte are built with an explicit length. As plain literals they would
  // end at that byte, and "[1]" alone is a valid document.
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
    // The outcome is absent for the entire text, even where a valid part comes first, as in "[1,2]
    // x". No partly read table is handed back.
    EXPECT_TRUE(decode(text).isAbsent());
    EXPECT_TRUE(decodeWithDom(text).isAbsent());
    // The same inside a record, where lists go through the integer-list reader first.
    EXPECT_TRUE(decode("{\"k\":" + text + "}").isAbsent());
  }
  // A valid null also decodes to absent, so a caller cannot tell it from a refused text by the
  // result alone.
  EXPECT_TRUE(decode("null").isAbsent());
  EXPECT_TRUE(decode(" null ").isAbsent());
}

// Integer lists are read and blanked out before simdjson sees the text: lists inside
// texts, next to escapes, at the top and in broken documents must come out as they are.
TEST(JsonDecode, IntegerListsBesideTexts) {
  struct Case {
    std::string text;
    std::string written;  // "null" when the text does not decode
  };
  // The first cases depend on knowing where a text ends. Brackets inside a text are content, an
  // escaped quote does not close it, and an escaped backslash leaves the quote after it free to
  // close it. Misjudging any of these would take "[1,2]" for a list or miss a real one. In the
  // refused cases a well-formed list sits in a broken document, and reading the list must not hide
  // the fault around it.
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
    // An absent value is written "null", so this one comparison covers refusals too. None of the
    // texts here is a valid null, so "null" can only mean that the text was refused.
    EXPECT_EQ(encode(decode(c.text)), c.written);
    EXPECT_EQ(encode(decodeWithDom(c.text)), c.written);
  }
}

TEST(JsonDecode, NumbersAreDoubles) {
  struct Case {
    const char* text;
    double value;
  };
  // The values sit at the edges of the number formats: around 2^53, the ends of the 64-bit integer
  // ranges, more digits than a double holds, subnormals and the largest finite double. They are
  // compared exactly, so a result one step off fails.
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
    // The leading 1 makes the text begin like a plain integer list, and the number under test then
    // follows as the second item. Fractions, exponents and very long integers must come out the
    // same there as they do alone. Positions count from 1, hence get(2).
    Value list = decode(std::string("{\"k\":[1,") + c.text + "]}").get("k");
    EXPECT_EQ(list.get(2).asNumber(-1), c.value);
  }
  // Negative zero compares equal to zero, so an equality check would miss a lost sign. The second
  // line asks the same of an item in an integer list.
  EXPECT_TRUE(std::signbit(decode("-0").asNumber()));
  EXPECT_TRUE(std::signbit(decode("{\"k\":[-0]}").get("k").get(1).asNumber()));
  // The DOM reader refuses integers that do not fit in 64 bits; decode takes them.
  EXPECT_TRUE(decodeWithDom("123456789012345678901234567890").isAbsent());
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

// Long lists take the block-at-a-time reader; a space part way hands over to the
// one-by-one reader. Numbers of every length up to 15 digits, signs and zeros.
TEST(JsonDecode, LongIntegerListIsExact) {
  // The expected doubles are built beside the text from the same integers. All stay below 2^53, so
  // the conversion is exact and the items can be compared with plain equality.
  std::vector<double> expected;
  std::string compact = "[", spaced = "[";
  for (int i = 0; i < 5000; ++i) {
    long long n = (i * 7919LL) % 100003;
    // At i = 11 the remainder is 87109, giving 87109000000011, which has 14 digits. The largest
    // possible remainder, 100002, gives 15. The later steps can still turn the number into zero or
    // make it negative, as at i = 14, where 10863 becomes -10863.
    if (i % 11 == 0) n = n * 1000000000LL + i;  // up to 15 digits
    if (i % 13 == 0) n = 0;
    if (i % 7 == 0) n = -n;
    expected.push_back(static_cast<double>(n));
    std::string item = (i ? "," : "") + std::to_string(n);
    compact += item;
    // The space lands before the comma of item 2500, so the list is compact for its first half and
    // the change of reader happens in the middle. No item may be lost or read twice there.
    spaced += (i == 2500 ? " " : "") + item;
  }
  compact += "]";
  spaced += "]";
  for (const std::string& list : {compact, spaced}) {
    Value data = decode("{\"data\":" + list + "}").get("data");
    // The length is asserted first, since a short list would make the item checks below
    // meaningless. Those stop at the first wrong item instead of reporting thousands.
    ASSERT_EQ(data.length(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(data.get(i + 1).asNumber(-1), expected[i]) << i;
  }
}

TEST(JsonDecode, NestingIsBounded) {
  using platform::json::kMaxDepth;
  // The third shape ends in an integer list, so the level read by the fast path has to count
  // towards the limit like any other.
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
    // Far past the limit the answer must still be a plain refusal, with the brackets closed or, in
    // the next line, never closed. A reader that recursed through all the levels before checking
    // could run out of stack.
    EXPECT_TRUE(decode(nested(100000, s.open, s.inner, s.close)).isAbsent());
    EXPECT_TRUE(decode(nested(100000, s.open, "", "")).isAbsent());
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
